// The decisions of call handling, asked with tables of calls. A call is written as a letter
// and its identifier: C connected, H connected and held, O outgoing and not yet answered,
// R ringing in; a trailing "t" marks a call being handed on.

#include "core/anrufregeln.h"

#include <QtTest>

using namespace kavoro;
using namespace kavoro::anrufregeln;

namespace {

// Turns the short notation of the tables into calls, in the order written, so "H1 C2" gives call 1
// held and call 2 connected. Empty text gives an empty list because empty parts are skipped. The
// letter is not checked: whatever is not R, H or O comes out as a connected call.
QList<ActiveCall> calls(const QString &text)
{
    QList<ActiveCall> result;
    for (const QString &token : text.split(u' ', Qt::SkipEmptyParts)) {
        ActiveCall call;
        const QChar kind = token.front();
        call.transferring = token.endsWith(u't');
        // The trailing "t" has to be cut off before the number is read, as toInt() gives 0 for
        // "1t". For "H1t" the length is 3 - 2 = 1, which leaves "1"; for "C2" the length -1 takes
        // the rest, "2".
        call.id = token.mid(1, call.transferring ? token.size() - 2 : -1).toInt();
        call.incoming = kind == u'R';
        call.onHold = kind == u'H';
        // A held call is Confirmed as well and differs from a connected one only by onHold. This
        // is why "H1 C2" can count as two connected calls.
        call.state = kind == u'O' ? CallState::Calling : kind == u'R' ? CallState::Incoming : CallState::Confirmed;
        result.append(call);
    }
    return result;
}

// The call's identifier, 0 for none.
int idOf(const std::optional<ActiveCall> &call)
{
    // 0 can stand for "none" because the tables number their calls from 1.
    return call ? call->id : 0;
}

// Two results for the same user are equal, so a table can express "same" and "new" settings by the
// name alone. An empty user also gets no password, which makes the settings incomplete although
// the domain is set.
SipSettings settingsFor(const QString &user)
{
    SipSettings settings;
    settings.domain = "sip.zelvano.test";
    settings.user = user;
    settings.password = user.isEmpty() ? QString() : "geheim";
    return settings;
}

} // namespace

// Lets the enum be a column type for addColumn() and QFETCH. The macro has to stand outside any
// namespace, hence the full names.
Q_DECLARE_METATYPE(kavoro::anrufregeln::Eingang)
Q_DECLARE_METATYPE(kavoro::anrufregeln::SettingsSchritt)

class CallRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Each number is the identifier expected for that role, 0 for none. The rows fix the
    // precedence for the current call: an active call comes before a ringing one, and a ringing
    // one before a held one. With "C1 R2" call 1 is current and call 2 is both the other and the
    // waiting call; with "H1 R2" call 2 is current and call 1 the other.
    void whichCallIsWhich_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("ringing");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("other");
        QTest::addColumn<int>("waiting");
        QTest::newRow("no call") << "" << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("one connected") << "C1" << 1 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("one outgoing") << "O1" << 1 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("one ringing: not waiting") << "R1" << 0 << 0 << 1 << 1 << 0 << 0;
        QTest::newRow("one held") << "H1" << 0 << 1 << 0 << 1 << 0 << 0;
        QTest::newRow("held and connected") << "H1 C2" << 2 << 1 << 0 << 2 << 1 << 0;
        QTest::newRow("connected and waiting") << "C1 R2" << 1 << 0 << 2 << 1 << 2 << 2;
        // Beside a held call only, the ringing call is the current one, so none waits.
        QTest::newRow("held and ringing") << "H1 R2" << 0 << 1 << 2 << 2 << 1 << 0;
    }

    // Qt Test finds the table by the name with "_data" and runs this slot once per row.
    void whichCallIsWhich()
    {
        QFETCH(QString, calls);
        // The fetched string hides the helper of the same name, so the helper needs the leading
        // "::".
        const QList<ActiveCall> list = ::calls(calls);
        // QTEST compares with the named column of the current row and leaves the slot at the first
        // mismatch, so the roles below are then not compared for that row.
        QTEST(idOf(activeCall(list)), "active");
        QTEST(idOf(heldCall(list)), "held");
        QTEST(idOf(ringingCall(list)), "ringing");
        QTEST(idOf(currentCall(list)), "current");
        QTEST(idOf(otherCall(list)), "other");
        QTEST(idOf(waitingCall(list)), "waiting");
    }

    // A single call leaves room for another only when it is connected or held; "O1" and "R1" are
    // not settled yet. Two calls leave no room, whatever their state. Joining needs both to be
    // answered: "H1 C2" qualifies, "H1 O2" does not.
    void placingAndJoining_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("canPlace");
        QTest::addColumn<bool>("canJoin");
        QTest::newRow("idle") << "" << true << true << false;
        QTest::newRow("idle, not registered") << "" << false << false << false;
        QTest::newRow("one connected") << "C1" << true << true << false;
        QTest::newRow("one connected, not registered") << "C1" << false << false << false;
        QTest::newRow("one held") << "H1" << true << true << false;
        QTest::newRow("one outgoing, not answered") << "O1" << true << false << false;
        QTest::newRow("one ringing") << "R1" << true << false << false;
        QTest::newRow("held and connected") << "H1 C2" << true << false << true;
        QTest::newRow("held and connected, one handed on") << "H1t C2" << true << false << false;
        QTest::newRow("held and outgoing") << "H1 O2" << true << false << false;
    }

    // A further call needs the registration and a free, settled line; two connected calls
    // can be joined unless one is being handed on.
    void placingAndJoining()
    {
        QFETCH(QString, calls);
        QFETCH(bool, registered);
        const QList<ActiveCall> list = ::calls(calls);
        // The unregistered rows use the state of a registration still under way. Only
        // canPlaceCall() receives it; joining is decided from the calls alone.
        const RegistrationState state = registered ? RegistrationState::registered() : RegistrationState::registering();
        QTEST(canPlaceCall(list, state), "canPlace");
        QTEST(hasTwoConnectedCalls(list), "canJoin");
    }

    // The column "others" holds the calls already there, without the new one. Do not disturb
    // outranks the busy check: "H1 C2" gives AbgewiesenBesetzt with the switch off, but
    // AbgewiesenNichtStoeren with it on. A single connected or held call lets the new one knock,
    // while a ringing one makes the line busy.
    void incomingCall_data()
    {
        QTest::addColumn<QString>("others");
        QTest::addColumn<bool>("nichtStoeren");
        QTest::addColumn<Eingang>("expected");
        QTest::newRow("alone") << "" << false << Eingang::Klingeln;
        QTest::newRow("beside a connected call") << "C1" << false << Eingang::Anklopfen;
        QTest::newRow("beside a held call") << "H1" << false << Eingang::Anklopfen;
        QTest::newRow("while another rings") << "R1" << false << Eingang::AbgewiesenBesetzt;
        QTest::newRow("beside two calls") << "H1 C2" << false << Eingang::AbgewiesenBesetzt;
        QTest::newRow("do not disturb, alone") << "" << true << Eingang::AbgewiesenNichtStoeren;
        QTest::newRow("do not disturb, beside two calls") << "H1 C2" << true << Eingang::AbgewiesenNichtStoeren;
    }

    void incomingCall()
    {
        QFETCH(QString, others);
        QFETCH(bool, nichtStoeren);
        QTEST(eingang(calls(others), nichtStoeren), "expected");
    }

    // The local switch is enough on its own, even when the presence says available. Otherwise the
    // presence decides, and its end is inclusive: an end at exactly now (0) still counts, one
    // second ago (-1) no longer does.
    void doNotDisturb_data()
    {
        QTest::addColumn<bool>("lokal");
        QTest::addColumn<int>("status");        // -1: the service has no presence
        QTest::addColumn<int>("endsInSeconds"); // INT_MIN: open-ended
        QTest::addColumn<bool>("expected");
        // Zero and negative offsets are real cases here, so "open-ended" needs a value that no row
        // uses as an offset.
        const int open = std::numeric_limits<int>::min();
        const int busy = int(PraesenzStatus::beschaeftigt);
        QTest::newRow("local switch on") << true << int(PraesenzStatus::verfuegbar) << open << true;
        QTest::newRow("no presence") << false << -1 << open << false;
        QTest::newRow("available") << false << int(PraesenzStatus::verfuegbar) << open << false;
        QTest::newRow("busy, open-ended") << false << busy << open << true;
        QTest::newRow("unreachable until later") << false << int(PraesenzStatus::nichtErreichbar) << 60 << true;
        QTest::newRow("busy, ending now") << false << busy << 0 << true;
        QTest::newRow("busy, ended") << false << busy << -1 << false;
    }

    void doNotDisturb()
    {
        QFETCH(bool, lokal);
        QFETCH(int, status);
        QFETCH(int, endsInSeconds);
        // A fixed time keeps the offsets exact; with the real clock, the row that ends now could
        // already have passed.
        const QDateTime now(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());
        std::optional<Praesenz> praesenz;
        // A status of -1 leaves the optional empty, which is a different case from a presence
        // without an end.
        if (status >= 0) {
            praesenz = Praesenz{};
            praesenz->status = PraesenzStatus(status);
            if (endsInSeconds != std::numeric_limits<int>::min()) praesenz->bis = now.addSecs(endsInSeconds);
        }
        QTEST(istNichtStoeren(lokal, praesenz, now), "expected");
    }

    void heldCallLeftAlone_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<int>("resumed");
        QTest::newRow("held, alone") << "H1" << 1;
        QTest::newRow("held, being handed on") << "H1t" << 0;
        QTest::newRow("held beside another call") << "H1 C2" << 0;
        QTest::newRow("connected") << "C1" << 0;
        QTest::newRow("no call") << "" << 0;
    }

    // A held call is resumed once it is the only call, unless it is being handed on.
    void heldCallLeftAlone()
    {
        QFETCH(QString, calls);
        // No call to resume becomes 0, as in idOf(). The cast is needed because QTEST wants the
        // same type as the column, int.
        QTEST(int(heldCallToResume(::calls(calls)).value_or(0)), "resumed");
    }

    // The first two columns are user names for settingsFor(). Equal settings are kept only if an
    // account exists or they are incomplete; without an account, complete ones still have to be
    // applied. Whatever has to be applied waits while there are calls, and so does a removal.
    void provisionedSettings_data()
    {
        QTest::addColumn<QString>("neu");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<bool>("hasAccount");
        QTest::addColumn<bool>("hasCalls");
        QTest::addColumn<SettingsSchritt>("expected");
        // clang-format off
        QTest::newRow("same, registered, during a call") << "anna" << "anna" << true << true << SettingsSchritt::Behalten;
        QTest::newRow("same, but no account yet") << "anna" << "anna" << false << false << SettingsSchritt::Anwenden;
        QTest::newRow("same, no account, during a call") << "anna" << "anna" << false << true << SettingsSchritt::Warten;
        QTest::newRow("both incomplete") << "" << "" << false << false << SettingsSchritt::Behalten;
        QTest::newRow("new, during a call") << "bert" << "anna" << true << true << SettingsSchritt::Warten;
        QTest::newRow("new, no call") << "bert" << "anna" << true << false << SettingsSchritt::Anwenden;
        QTest::newRow("removed, during a call") << "" << "anna" << true << true << SettingsSchritt::Warten;
        // clang-format on
    }

    // New settings never cut a live call off: they wait for the end of the calls.
    void provisionedSettings()
    {
        QFETCH(QString, neu);
        QFETCH(QString, inUse);
        QFETCH(bool, hasAccount);
        QFETCH(bool, hasCalls);
        QTEST(settingsSchritt(settingsFor(neu), settingsFor(inUse), hasAccount, hasCalls), "expected");
    }

    // Outgoing calls stay Ausgehend whether answered or not. For an incoming call that was never
    // connected, the user's own ending or a final 200 (answered elsewhere) gives Abgewiesen, while
    // 487 without the user's doing gives Verpasst.
    void callListEntry_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("endedByUser");
        QTest::addColumn<int>("lastStatus");
        QTest::addColumn<int>("expected");
        const auto art = [](Anruflisteneintrag::Art a) { return int(a); };
        QTest::newRow("outgoing, answered") << false << true << false << 200 << art(Anruflisteneintrag::Art::Ausgehend);
        QTest::newRow("outgoing, busy") << false << false << false << 486 << art(Anruflisteneintrag::Art::Ausgehend);
        QTest::newRow("incoming, answered") << true << true << false << 200 << art(Anruflisteneintrag::Art::Eingehend);
        QTest::newRow("incoming, declined") << true << false << true << 486 << art(Anruflisteneintrag::Art::Abgewiesen);
        QTest::newRow("incoming, answered elsewhere")
            << true << false << false << 200 << art(Anruflisteneintrag::Art::Abgewiesen);
        QTest::newRow("incoming, caller gave up")
            << true << false << false << 487 << art(Anruflisteneintrag::Art::Verpasst);
    }

    void callListEntry()
    {
        QFETCH(bool, incoming);
        QFETCH(bool, connected);
        QFETCH(bool, endedByUser);
        QFETCH(int, lastStatus);
        ActiveCall call;
        call.id = 1;
        call.incoming = incoming;
        call.endedByUser = endedByUser;
        // The time of connection is the only mark of an answered call set here; its value does not
        // matter, only that it is there.
        if (connected) call.connectedAt = QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());
        QTEST(int(eintragArt(call, lastStatus)), "expected");
    }

    // WHEN a call is placed with a caller-ID value and/or for a dial job
    // THEN the header lines go with it in their order, checked, and the log notes them.
    // (A dial job's call carries no caller ID of the user's; the rule allows both.)
    void headers_data()
    {
        // A "-" in expectedHeaders means the call is refused; expectedLog then holds the reason
        // instead of the log line.
        QTest::addColumn<bool>("forJob");
        QTest::addColumn<QString>("callerId"); // empty: none
        QTest::addColumn<QString>("expectedHeaders");
        QTest::addColumn<QString>("expectedLog");

        const QString job = "X-Kavoro-Waehlauftrag: 6f1c2a9e-3b4d-4e5f-8a7b-0c1d2e3f4a5b";
        // clang-format off
        QTest::newRow("none") << false << "" << "" << "Rufe 0301234 an";
        QTest::newRow("caller id") << false << "anonym" << "X-Kavoro-CLI: anonym"
                                   << "Rufe 0301234 an (ausgehende Rufnummer gewaehlt)";
        QTest::newRow("dial job") << true << "" << job << "Rufe 0301234 an (Waehlauftrag)";
        // The job's line comes first; a line feed separates the two, and none follows the last.
        QTest::newRow("dial job and caller id") << true << "pn-17" << job + "\nX-Kavoro-CLI: pn-17"
                                                << "Rufe 0301234 an (Waehlauftrag, ausgehende Rufnummer gewaehlt)";
        // The value is placed in a header line, where a break would begin another one. It is
        // refused as a whole, not shortened to "pn-17".
        QTest::newRow("caller id with a line break refused")
            << false << "pn-17\r\nX-Evil: 1" << "-" << "ausgehende Rufnummer ungueltig";
        QTest::newRow("caller id with non-ascii refused")
            << false << "pn-\u00e417" << "-" << "ausgehende Rufnummer ungueltig";
        // clang-format on
    }

    void headers()
    {
        QFETCH(bool, forJob);
        QFETCH(QString, callerId);
        QFETCH(QString, expectedHeaders);
        QFETCH(QString, expectedLog);

        // Given in capitals and braces, while the expected header has lower case and no braces, so
        // the rows also fix the written form of the identifier.
        const QUuid jobId("{6F1C2A9E-3B4D-4E5F-8A7B-0C1D2E3F4A5B}");
        const std::optional<QString> cli = callerId.isEmpty() ? std::nullopt : std::optional<QString>(callerId);
        QString why;
        const std::optional<QString> headers =
            kopfzeilen(forJob ? std::optional<QUuid>(jobId) : std::nullopt, cli, &why);
        // A refused value yields no headers to dereference and no call to log, so the row ends
        // here.
        if (expectedHeaders == "-") {
            QVERIFY(!headers);
            QCOMPARE(why, expectedLog);
            return;
        }
        QVERIFY(headers);
        // QString treats null and empty as equal, so this comparison cannot tell them apart; the
        // isNull() check below does.
        QCOMPARE(*headers, expectedHeaders);
        // No lines: no header text at all, not an empty one.
        QCOMPARE(headers->isNull(), expectedHeaders.isEmpty());
        QCOMPARE(rufZeile("0301234", forJob, cli.has_value()), expectedLog);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CallRulesTest)
#include "tst_anrufregeln.moc"
