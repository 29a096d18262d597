// The sign-in screen's rules without widgets: which codes may be redeemed, the countdown,
// the button labels and what is enabled per phase and road, the first focus and when the
// sheet closes itself.

#include "ui/signin/sign_in_model.h"

#include <QtTest>

using namespace kavoro;
using namespace kavoro::signin;

// Tests the free functions that turn a sign-in phase and the typed inputs into what the screen
// shows, enables and focuses, without creating a widget. Apart from one plain test they come in
// pairs: a _data slot fills a table and QtTest runs the slot of the same name once per row, so
// column names and types must agree in both. The phases that expire share one fixed instant and
// the current time is passed in, which keeps results independent of the clock. Registering
// ZelvanoPhase as a meta type lets a table column hold it.
Q_DECLARE_METATYPE(kavoro::ZelvanoPhase)

namespace {

// UTC makes this the same instant on a machine in any time zone; countdown counts its remaining
// times back from here.
const QDateTime kBis(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

// Pairs a phase with the text that names its test row. perPhaseAndRoad_data builds the rows of the
// resting phases from this list, so a resting phase that is missing here would go untested without
// any failure.
QList<QPair<const char *, ZelvanoPhase>> allePhasen()
{
    return {{"wartetAufFreigabe", ZelvanoPhase::wartetAufFreigabe(kBis)},
            {"blocked", ZelvanoPhase::blocked("Nebenstelle gesperrt")},
            {"signedOut", ZelvanoPhase::signedOut()},
            {"signingIn", ZelvanoPhase::signingIn()},
            {"provisioning", ZelvanoPhase::provisioning()},
            {"ready", ZelvanoPhase::ready()},
            {"sessionExpired", ZelvanoPhase::sessionExpired()}};
}

} // namespace

class TestSigninModel : public QObject {
    Q_OBJECT

private slots:
    void redeemableCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("enabled");
        // Case, inner blanks and the hyphen do not count: "abcd efgh" stands for the same eight
        // characters as "ABCD-EFGH".
        QTest::newRow("lower case with a blank") << "abcd efgh" << true;
        QTest::newRow("placeholder form with blanks around") << "  ABCD-EFGH  " << true;
        // From a link just the value of "code" matters. The host may differ, and in the next row
        // a=1 stands in front of it without harm.
        QTest::newRow("link with code=") << "https://app.zelvano.de/koppeln?code=abcd-efgh" << true;
        QTest::newRow("link with other items") << "https://x.test/k?a=1&code=wxyz2345" << true;
        QTest::newRow("bare query") << "code=WXYZ-2345" << true;
        // Five rows put one excluded character in fifth place of a code that otherwise has the
        // right length, so the refusal can come from that character alone.
        QTest::newRow("with 0") << "ABCD0FGH" << false;
        QTest::newRow("with 1") << "ABCD1FGH" << false;
        QTest::newRow("with I") << "ABCDIFGH" << false;
        QTest::newRow("with L") << "ABCDLFGH" << false;
        QTest::newRow("with O") << "ABCDOFGH" << false;
        // With its hyphen "ABCD-EFG" is eight characters long, without it seven. The refusal shows
        // that the length is taken without the separator.
        QTest::newRow("seven characters") << "ABCD-EFG" << false;
        QTest::newRow("nine characters") << "ABCD-EFGHJ" << false;
        QTest::newRow("empty") << "" << false;
        // The address is longer than a code, but with an empty value none of it may be taken for
        // one.
        QTest::newRow("link without a value") << "https://x.test/k?code=" << false;
    }

    void redeemableCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, enabled);
        QCOMPARE(canRedeemCode(ZelvanoPhase::signedOut(), code), enabled);
        // A valid code never counts while the account is busy.
        QVERIFY(!canRedeemCode(ZelvanoPhase::signingIn(), code));
        QVERIFY(!canRedeemCode(ZelvanoPhase::provisioning(), code));
        // While one code waits for approval a second one is refused too, even if it is well
        // formed.
        QVERIFY(!canRedeemCode(ZelvanoPhase::wartetAufFreigabe(kBis), code));
    }

    void passwordRoad_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        // clang-format off
        QTest::newRow("complete") << "anna@example.de" << "x" << true;
        // The e-mail address is judged without the blanks around it, whereas a password is taken
        // as typed: further down a single blank is enough for one.
        QTest::newRow("surrounding blanks") << "  anna@example.de " << "x" << true;
        QTest::newRow("no @") << "anna.example.de" << "x" << false;
        QTest::newRow("empty password") << "anna@example.de" << "" << false;
        QTest::newRow("blank password counts") << "anna@example.de" << " " << true;
        // clang-format on
    }

    void passwordRoad()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        QCOMPARE(canSignInWithPassword(ZelvanoPhase::signedOut(), email, password), enabled);
        // A block does not shut the form. The same inputs are accepted as when signed out, so that
        // another sign-in can be tried.
        QCOMPARE(canSignInWithPassword(ZelvanoPhase::blocked("x"), email, password), enabled);
        QVERIFY(!canSignInWithPassword(ZelvanoPhase::signingIn(), email, password));
        QVERIFY(!canSignInWithPassword(ZelvanoPhase::wartetAufFreigabe(kBis), email, password));
    }

    void countdown_data()
    {
        QTest::addColumn<qint64>("restMs");
        QTest::addColumn<QString>("text");
        // 125000 ms are 125 s, or 2 minutes and 5 seconds; seconds are padded to two digits,
        // minutes are not.
        QTest::newRow("125 s") << qint64(125000) << "Der Code gilt noch 2:05 Minuten.";
        QTest::newRow("60 s") << qint64(60000) << "Der Code gilt noch 1:00 Minuten.";
        // Parts of a second are cut off, not rounded: 59900 ms show as 0:59.
        QTest::newRow("59.9 s") << qint64(59900) << "Der Code gilt noch 0:59 Minuten.";
        QTest::newRow("1.0 s") << qint64(1000) << "Der Code gilt noch 0:01 Minuten.";
        // Less than one whole second already reads as expired, so 900 ms do not give 0:00.
        QTest::newRow("0.9 s") << qint64(900) << "Der Code ist abgelaufen.";
        QTest::newRow("0 s") << qint64(0) << "Der Code ist abgelaufen.";
        QTest::newRow("passed") << qint64(-30000) << "Der Code ist abgelaufen.";
        QTest::newRow("just passed") << qint64(-100) << "Der Code ist abgelaufen.";
        QTest::newRow("15 min") << qint64(900000) << "Der Code gilt noch 15:00 Minuten.";
    }

    void countdown()
    {
        QFETCH(qint64, restMs);
        QFETCH(QString, text);
        // The current time is derived from the expiry: 125000 ms left means 09:57:55, and -30000
        // ms means 10:00:30, half a minute too late.
        QCOMPARE(countdownText(kBis, kBis.addMSecs(-restMs)), text);
    }

    // The table of the screen: what each phase shows for each road.
    void perPhaseAndRoad_data()
    {
        // Rows are filled by position, so their values must follow the order of these columns.
        // QtTest checks the type of a value, but it cannot notice two bools that were swapped.
        QTest::addColumn<ZelvanoPhase>("phase");
        QTest::addColumn<bool>("codeFlow");
        QTest::addColumn<bool>("wartet");
        QTest::addColumn<QString>("codeLabel");
        QTest::addColumn<bool>("codeLaeuft");
        QTest::addColumn<QString>("anmeldenLabel");
        QTest::addColumn<bool>("anmeldenLaeuft");
        QTest::addColumn<bool>("foldOut");
        QTest::addColumn<bool>("schliessen");

        const QString mitCode = "Mit Code anmelden";
        const QString einrichten = "Nebenstelle wird eingerichtet ...";
        // On the code road the waiting state is shown by "wartet", and the code button keeps its
        // resting label without a busy mark.
        QTest::newRow("waiting, code road") << ZelvanoPhase::wartetAufFreigabe(kBis) << true << true << mitCode << false
                                            << "Anmelden" << false << false << false;
        // The same phase on the e-mail road is not shown as waiting. It looks like provisioning,
        // with the busy mark on the sign-in button.
        QTest::newRow("waiting, e-mail road") << ZelvanoPhase::wartetAufFreigabe(kBis) << false << true << mitCode
                                              << false << einrichten << true << true << false;
        QTest::newRow("signing in, code road") << ZelvanoPhase::signingIn() << true << false << "Code wird geprueft ..."
                                               << true << "Anmelden" << false << false << false;
        QTest::newRow("signing in, e-mail road") << ZelvanoPhase::signingIn() << false << false << mitCode << false
                                                 << "Anmeldung ..." << true << true << false;
        // In the busy phases the fold-out follows the road: locked on the code road, usable on the
        // e-mail road, where the form in use sits inside it.
        QTest::newRow("provisioning, code road") << ZelvanoPhase::provisioning() << true << false << einrichten << true
                                                 << "Anmelden" << false << false << false;
        QTest::newRow("provisioning, e-mail road") << ZelvanoPhase::provisioning() << false << false << mitCode << false
                                                   << einrichten << true << true << false;
        // Leaving out the three busy phases, four remain, which gives eight rows over both roads.
        // They share one expectation: resting labels, nothing running, fold-out and close enabled.
        for (bool codeFlow : {true, false}) {
            for (const auto &[name, phase] : allePhasen()) {
                if (phase.kind() == ZelvanoPhase::Kind::WartetAufFreigabe ||
                    phase.kind() == ZelvanoPhase::Kind::SigningIn || phase.kind() == ZelvanoPhase::Kind::Provisioning)
                    continue;
                QTest::addRow("%s, %s road", name, codeFlow ? "code" : "e-mail")
                    << phase << codeFlow << false << mitCode << false << "Anmelden" << false << true << true;
            }
        }
    }

    void perPhaseAndRoad()
    {
        QFETCH(ZelvanoPhase, phase);
        QFETCH(bool, codeFlow);
        QFETCH(bool, wartet);
        QFETCH(QString, codeLabel);
        QFETCH(bool, codeLaeuft);
        QFETCH(QString, anmeldenLabel);
        QFETCH(bool, anmeldenLaeuft);
        QFETCH(bool, foldOut);
        QFETCH(bool, schliessen);

        // Inputs that would be valid, so that only the phase decides.
        const Stand stand{phase, codeFlow, "ABCD-EFGH", "anna@example.de", "geheim", std::nullopt};
        const Anzeige out = anzeige(stand);
        QCOMPARE(out.wartet, wartet);
        QCOMPARE(out.codeButton, (Beschriftung{codeLabel, codeLaeuft}));
        QCOMPARE(out.anmeldenButton, (Beschriftung{anmeldenLabel, anmeldenLaeuft}));
        QCOMPARE(out.aufklappbarEnabled, foldOut);
        QCOMPARE(out.schliessenEnabled, schliessen);
        // Busy (no close) and the road buttons go together.
        QCOMPARE(out.codeButtonEnabled, schliessen);
        QCOMPARE(out.anmeldenButtonEnabled, schliessen);
        // A reason is present exactly when the phase is blocked; any other phase must leave the
        // optional empty.
        QCOMPARE(out.sperrgrund.has_value(), phase.kind() == ZelvanoPhase::Kind::Blocked);
        QVERIFY(!out.fehler);
    }

    void errorAndBlockedReason()
    {
        Stand stand;
        stand.signInError = QString("E-Mail oder Passwort falsch.");
        QCOMPARE(anzeige(stand).fehler, stand.signInError);
        stand.phase = ZelvanoPhase::wartetAufFreigabe(kBis);
        // The error does not depend on the phase: it stays in place when the state turns to
        // waiting.
        QCOMPARE(anzeige(stand).fehler, stand.signInError);
        stand.phase = ZelvanoPhase::blocked("");
        // A block without a text still yields a value, the empty string. Turning it into nullopt
        // would make a blocked account look like one that is not blocked.
        QCOMPARE(anzeige(stand).sperrgrund, std::optional<QString>(""));
    }

    void startFocus_data()
    {
        QTest::addColumn<bool>("aufgeklappt");
        QTest::addColumn<QString>("email");
        // The enumerator travels as an int, so Feld needs no meta type registration.
        QTest::addColumn<int>("feld");
        QTest::newRow("folded") << false << "" << int(Feld::Code);
        // While the form is folded a known e-mail address changes nothing; once it is open, the
        // focus goes to the first field still to be filled.
        QTest::newRow("folded with e-mail") << false << "anna@example.de" << int(Feld::Code);
        QTest::newRow("open, no e-mail") << true << "" << int(Feld::Email);
        QTest::newRow("open with e-mail") << true << "anna@example.de" << int(Feld::Passwort);
    }

    void startFocus()
    {
        QFETCH(bool, aufgeklappt);
        QFETCH(QString, email);
        QFETCH(int, feld);
        QCOMPARE(int(startFokus(aufgeklappt, email)), feld);
    }

    void dismissal_data()
    {
        QTest::addColumn<bool>("alsSperre");
        QTest::addColumn<ZelvanoPhase>("phase");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("onPhase");
        QTest::addColumn<bool>("onSettings");
        QTest::newRow("sheet, ready, complete") << false << ZelvanoPhase::ready() << true << true << true;
        QTest::newRow("sheet, ready, incomplete") << false << ZelvanoPhase::ready() << false << false << false;
        // Complete settings close the sheet through the settings check, which is not given the
        // phase. The phase check also wants "ready" and says no here.
        QTest::newRow("sheet, provisioning, complete")
            << false << ZelvanoPhase::provisioning() << true << false << true;
        // The lock does not close itself even when both conditions hold.
        QTest::newRow("lock, ready, complete") << true << ZelvanoPhase::ready() << true << false << false;
    }

    void dismissal()
    {
        QFETCH(bool, alsSperre);
        QFETCH(ZelvanoPhase, phase);
        QFETCH(bool, complete);
        QFETCH(bool, onPhase);
        QFETCH(bool, onSettings);
        // Default settings serve as the incomplete case. In the complete ones the second value is
        // empty, which does not make them incomplete.
        SipSettings settings;
        if (complete)
            settings =
                SipSettings{"sip.zelvano.test", "", "anna21", "pw", SipTransport::Tls, SipSettingsSource::Zelvano};
        QCOMPARE(schliesstBeiPhase(alsSperre, phase, settings), onPhase);
        QCOMPARE(schliesstBeiSettings(alsSperre, settings), onSettings);
    }
};

QTEST_GUILESS_MAIN(TestSigninModel)
#include "tst_signin_model.moc"
