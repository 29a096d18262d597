// Display texts and equality of the call models and the failed-call notice.

#include "domain/active_call.h"
#include "domain/anruf_hinweis.h"
#include "domain/registration_state.h"

#include <QTest>

using namespace kavoro;

// Checks how calls, registration states and failed calls turn into display text, and when two such
// values count as equal. The texts are checked through tables whose rows sit where rules meet:
// which state wins, what replaces a missing part, and how text from the other side is cleaned. The
// slots ending in _data supply rows to the slots of the same name, while the equality tests build
// their values directly. No state passes from one test to the next.
Q_DECLARE_METATYPE(kavoro::CallState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Sets only the identifier and the address. The other fields keep their defaults until a test
// assigns them.
ActiveCall call(const QString &remoteUri)
{
    ActiveCall c;
    c.id = 7;
    c.remoteUri = remoteUri;
    return c;
}

} // namespace

class CallModelsTest : public QObject {
    Q_OBJECT

private slots:
    void remoteParty_data()
    {
        QTest::addColumn<QString>("remoteUri");
        QTest::addColumn<QString>("userPart");
        QTest::addColumn<QString>("displayName");
        // The user part runs from the scheme to the @. The quoted text becomes the display name;
        // in the rows without a usable one, the user part takes its place.
        QTest::newRow("name and URI in brackets")
            << u"\"Anna Berg\" <sip:+49301234567@pbx.example>"_qs << u"+49301234567"_qs << u"Anna Berg"_qs;
        // The colon does not end the user part, as it would if a password were split off there.
        QTest::newRow("colon in user part stays") << u"sip:12:34@pbx"_qs << u"12:34"_qs << u"12:34"_qs;
        QTest::newRow("sips like sip") << u"<sips:0301234567@pbx;transport=tls>"_qs << u"0301234567"_qs
                                       << u"0301234567"_qs;
        // Here the parameter stands before the @, so the user part has to end at the semicolon:
        // 21, not 21;user=phone.
        QTest::newRow("parameters end the user part") << u"sip:21;user=phone@pbx"_qs << u"21"_qs << u"21"_qs;
        // The scheme is matched in lower case only. Without a match the whole input serves as both
        // user part and name.
        QTest::newRow("capital scheme has no match") << u"SIP:21@pbx"_qs << u"SIP:21@pbx"_qs << u"SIP:21@pbx"_qs;
        QTest::newRow("tel URI has no match")
            << u"tel:+49301234567"_qs << u"tel:+49301234567"_qs << u"tel:+49301234567"_qs;
        QTest::newRow("bare number") << u"0301234567"_qs << u"0301234567"_qs << u"0301234567"_qs;
        // With no @ present, what follows the scheme is taken as the user part.
        QTest::newRow("no user part gives the host") << u"sip:pbx.example"_qs << u"pbx.example"_qs << u"pbx.example"_qs;
        // An empty user part counts as no match, so the full text is shown and not an empty one.
        QTest::newRow("empty user part has no match") << u"sip:@pbx"_qs << u"sip:@pbx"_qs << u"sip:@pbx"_qs;
        QTest::newRow("empty quotes fall back to user part") << u"\"\" <sip:21@pbx>"_qs << u"21"_qs << u"21"_qs;
        // A caller's name is cleaned like every name from outside: trimmed, inner spaces kept.
        QTest::newRow("spaces around the name trimmed, inner ones kept")
            << u"\"  Anna  Berg \" <sip:21@pbx>"_qs << u"21"_qs << u"Anna  Berg"_qs;
        // Percent escapes are decoded: %2A gives * and %23 gives #.
        QTest::newRow("escaped hash and star are the number") << u"<sip:%2A31%23@pbx>"_qs << u"*31#"_qs << u"*31#"_qs;
        QTest::newRow("escaped plus") << u"sip:%2B49301234567@pbx"_qs << u"+49301234567"_qs << u"+49301234567"_qs;
        // The override and its end mark can make a name read in another order than it is stored.
        // Both are removed, and the space before Anna stays.
        QTest::newRow("right-to-left override in the name")
            << u"\"\u202Etxt.exe\u202C Anna\" <sip:21@pbx>"_qs << u"21"_qs << u"txt.exe Anna"_qs;
        // Removed characters leave no gap: An and na join to Anna.
        QTest::newRow("bidi isolates and zero-width characters")
            << u"\"\u2067An\u200Dna\u2069\u200B\" <sip:21@pbx>"_qs << u"21"_qs << u"Anna"_qs;
        // Whether a name is empty is decided after cleaning; otherwise an invisible name would be
        // displayed.
        QTest::newRow("name of format characters only falls back to the number")
            << u"\"\u202E\u200F\" <sip:0301234@pbx>"_qs << u"0301234"_qs << u"0301234"_qs;
        // %E2%80%AE is the UTF-8 form of U+202E. Cleaning has to follow decoding, or the character
        // would pass unnoticed in its escaped form.
        QTest::newRow("escaped override in the user part") << u"<sip:%E2%80%AE4321@pbx>"_qs << u"4321"_qs << u"4321"_qs;
        // The decoded line break disappears and the digits close up: 12 and 34 become 1234.
        QTest::newRow("escaped line break in the user part") << u"<sip:12%0D%0A34@pbx>"_qs << u"1234"_qs << u"1234"_qs;
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void remoteParty()
    {
        QFETCH(QString, remoteUri);
        QFETCH(QString, userPart);
        QFETCH(QString, displayName);
        const ActiveCall c = call(remoteUri);
        QCOMPARE(c.userPart(), userPart);
        QCOMPARE(c.displayName(), displayName);
    }

    void callStatus_data()
    {
        QTest::addColumn<CallState>("state");
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("onHold");
        QTest::addColumn<bool>("remoteHold");
        QTest::addColumn<bool>("transferring");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ringingIncoming");
        using S = CallState;
        QTest::newRow("null") << S::Null << false << false << false << false << QString() << false;
        QTest::newRow("calling") << S::Calling << false << false << false << false << u"Waehlen ..."_qs << false;
        QTest::newRow("incoming") << S::Incoming << true << false << false << false << u"Eingehender Anruf"_qs << true;
        // Early alone does not tell the direction. With incoming set it reads and counts as a
        // ringing incoming call; without it, as ringing at the other end.
        QTest::newRow("early incoming") << S::Early << true << false << false << false << u"Eingehender Anruf"_qs
                                        << true;
        QTest::newRow("early outgoing") << S::Early << false << false << false << false << u"Es klingelt ..."_qs
                                        << false;
        // Still an incoming call, but no longer a ringing one, so the direction alone must not
        // decide isRingingIncoming().
        QTest::newRow("connecting") << S::Connecting << true << false << false << false << u"Verbinden ..."_qs << false;
        QTest::newRow("confirmed") << S::Confirmed << true << false << false << false << u"Verbunden"_qs << false;
        QTest::newRow("held by both shows own hold")
            << S::Confirmed << false << true << true << false << u"Gehalten"_qs << false;
        QTest::newRow("remote hold") << S::Confirmed << false << false << true << false << u"Gegenseite haelt"_qs
                                     << false;
        // For a confirmed call the order is transfer, own hold, remote hold, then plain connected.
        // All three flags are set here and the first wins.
        QTest::newRow("transfer outranks holds")
            << S::Confirmed << false << true << true << true << u"Wird weitergeleitet ..."_qs << false;
        QTest::newRow("transfer flag only counts when confirmed")
            << S::Early << false << false << false << true << u"Es klingelt ..."_qs << false;
        // The hold flag is still set but has no effect once the call has ended.
        QTest::newRow("disconnected") << S::Disconnected << true << true << false << false << u"Beendet"_qs << false;
        QTest::newRow("unknown") << S::Unknown << true << false << false << false << QString() << false;
    }

    void callStatus()
    {
        QFETCH(CallState, state);
        QFETCH(bool, incoming);
        QFETCH(bool, onHold);
        QFETCH(bool, remoteHold);
        QFETCH(bool, transferring);
        ActiveCall c = call(u"sip:21@pbx"_qs);
        c.state = state;
        c.incoming = incoming;
        c.onHold = onHold;
        c.remoteHold = remoteHold;
        c.transferring = transferring;
        QTEST(c.statusText(), "text");
        QTEST(c.isRingingIncoming(), "ringingIncoming");
        // Muting never shows in the status line.
        c.muted = true;
        QTEST(c.statusText(), "text");
    }

    void activeCallEquality()
    {
        ActiveCall a = call(u"sip:21@pbx"_qs);
        a.state = CallState::Confirmed;
        a.connectedAt = QDateTime::fromSecsSinceEpoch(1738314900, Qt::UTC);
        // Starting from a copy means that each later comparison differs in a single field.
        ActiveCall b = a;
        QCOMPARE(a, b);
        // The same instant written in another zone is the same point in time.
        b.connectedAt = a.connectedAt->toOffsetFromUtc(3600);
        QCOMPARE(a, b);
        // A call without a connection time differs from one that has it.
        b.connectedAt.reset();
        QVERIFY(a != b);
        // Restores the connection time, so that endedByUser is the only difference in the next
        // check.
        b = a;
        b.endedByUser = true;
        QVERIFY(a != b);
    }

    void callStateTexts()
    {
        const QList<std::pair<CallState, QString>> texts{{CallState::Null, u"NULL"_qs},
                                                         {CallState::Calling, u"CALLING"_qs},
                                                         {CallState::Incoming, u"INCOMING"_qs},
                                                         {CallState::Early, u"EARLY"_qs},
                                                         {CallState::Connecting, u"CONNECTING"_qs},
                                                         {CallState::Confirmed, u"CONFIRMED"_qs},
                                                         {CallState::Disconnected, u"DISCONNECTED"_qs},
                                                         {CallState::Unknown, QString()}};
        // Each pair is checked in both directions. Unknown maps to the empty text and back, so an
        // empty text is a valid input.
        for (const auto &[state, text] : texts) {
            QCOMPARE(callStateText(state), text);
            QCOMPARE(callStateFromText(text), std::optional<CallState>(state));
        }
        // Matching is exact: lower case or a word outside the table gives no value at all, which
        // is not the same as Unknown.
        QCOMPARE(callStateFromText(u"confirmed"_qs), std::nullopt);
        QCOMPARE(callStateFromText(u"RINGING"_qs), std::nullopt);
    }

    void registrationText_data()
    {
        QTest::addColumn<RegistrationState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("initial") << RegistrationState() << u"Nicht registriert"_qs;
        QTest::newRow("unregistered") << RegistrationState::unregistered() << u"Nicht registriert"_qs;
        QTest::newRow("registering") << RegistrationState::registering() << u"Registrierung laeuft ..."_qs;
        QTest::newRow("registered") << RegistrationState::registered() << u"Registriert"_qs;
        QTest::newRow("failed 403") << RegistrationState::failed(403, u"Forbidden"_qs)
                                    << u"Registrierung fehlgeschlagen (403 Forbidden)"_qs;
        // The space between code and reason is always written, so an empty reason leaves "(0 )".
        QTest::newRow("failed 0, empty reason")
            << RegistrationState::failed(0, QString()) << u"Registrierung fehlgeschlagen (0 )"_qs;
        QTest::newRow("negative bridge result") << RegistrationState::failed(-5, u"addAccount fehlgeschlagen"_qs)
                                                << u"Registrierung fehlgeschlagen (-5 addAccount fehlgeschlagen)"_qs;
        // The reason's own leading space adds to the separator, giving two. %1 must stay literal,
        // so the reason must not be treated as a pattern for later arg() calls.
        QTest::newRow("reason not trimmed, placeholders kept") << RegistrationState::failed(503, u" %1 Busy \n"_qs)
                                                               << u"Registrierung fehlgeschlagen (503  %1 Busy \n)"_qs;
    }

    void registrationText()
    {
        QFETCH(RegistrationState, state);
        QTEST(state.statusText(), "text");
    }

    void registrationEquality()
    {
        QCOMPARE(RegistrationState::failed(403, u"Forbidden"_qs), RegistrationState::failed(403, u"Forbidden"_qs));
        QVERIFY(RegistrationState::failed(403, u"Forbidden"_qs) != RegistrationState::failed(403, u"Verboten"_qs));
        QVERIFY(RegistrationState::failed(403, u"Forbidden"_qs) != RegistrationState::failed(401, u"Forbidden"_qs));
        QCOMPARE(RegistrationState::registering(), RegistrationState::registering());
        QVERIFY(RegistrationState::registering() != RegistrationState::registered());
        QVERIFY(RegistrationState::registering() != RegistrationState::unregistered());
        // A failure with code 0 and no reason carries no details, yet remains a different state
        // from not being registered.
        QVERIFY(RegistrationState::failed(0, QString()) != RegistrationState::unregistered());
        QCOMPARE(RegistrationState(), RegistrationState::unregistered());
    }

    void noticeText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<std::optional<QString>>("text");
        const std::optional<QString> none;
        // simplified() removes line breaks from the row's name only; the reason goes into the
        // table unchanged. The optional parameter lets callers pass either a text or none.
        auto row = [](int code, const QString &reason, const std::optional<QString> &text) {
            QTest::addRow("%d %s", code, qPrintable(reason.simplified())) << code << reason << text;
        };
        const QString generic = u"Verbindung fehlgeschlagen ("_qs;
        // For codes with a text of their own the reason is ignored: 401 with a reason and 407
        // without one read the same.
        row(401, u"Unauthorized"_qs, u"Anmeldung am Telefonieserver fehlgeschlagen"_qs);
        row(407, QString(), u"Anmeldung am Telefonieserver fehlgeschlagen"_qs);
        row(403, u"Forbidden"_qs, u"Anruf nicht erlaubt"_qs);
        row(404, u"Not Found"_qs, u"Rufnummer nicht vergeben"_qs);
        row(410, QString(), u"Rufnummer nicht vergeben"_qs);
        row(604, QString(), u"Rufnummer nicht vergeben"_qs);
        // Next to 604, but without a text of its own, so code and reason appear in the generic
        // form.
        row(605, u"x"_qs, generic + u"605 x)"_qs);
        row(408, QString(), u"Keine Antwort"_qs);
        row(480, QString(), u"Nicht erreichbar oder keine Annahme"_qs);
        row(484, QString(), u"Rufnummer ungültig"_qs);
        row(486, u"Busy Here"_qs, u"Besetzt"_qs);
        row(600, QString(), u"Besetzt"_qs);
        // 500, 503 and 599 take both ends and the middle of the range, which shares one text.
        row(500, QString(), u"Verbindung vorübergehend nicht möglich"_qs);
        row(503, u"Service Unavailable"_qs, u"Verbindung vorübergehend nicht möglich"_qs);
        row(599, QString(), u"Verbindung vorübergehend nicht möglich"_qs);
        row(603, u"Decline"_qs, u"Anruf abgelehnt"_qs);
        row(601, QString(), generic + u"601)"_qs);
        // In SIP, 487 answers a request that was cancelled before it was accepted. It yields no
        // notice although it lies above 400.
        row(487, u"Request Terminated"_qs, none);
        // Codes below 400 give no notice, whatever the reason says; 399 is the highest of them,
        // and zero and negative values belong here too.
        row(399, u"x"_qs, none);
        row(200, u"OK"_qs, none);
        row(0, QString(), none);
        row(-5, u"x"_qs, none);
        row(400, u"  Bad Request  "_qs, generic + u"400 Bad Request)"_qs);
        // Without a reason the separating space is dropped as well, giving "488)", unlike the
        // registration text.
        row(488, QString(), generic + u"488)"_qs);
        // A reason of nothing but white space is treated like an empty one, so emptiness is judged
        // after trimming.
        row(488, u" \r\n\t "_qs, generic + u"488)"_qs);
        row(481, u"\nCall Does Not Exist\r\n"_qs, generic + u"481 Call Does Not Exist)"_qs);
        // 699 still gets the generic text, and the placeholder in the reason stays as it is.
        row(699, u"%1"_qs, generic + u"699 %1)"_qs);
    }

    void noticeText()
    {
        QFETCH(int, code);
        QFETCH(QString, reason);
        QTEST(hinweisText(code, reason), "text");
    }

    void everyNoticeIsNew()
    {
        const AnrufHinweis a = AnrufHinweis::neu(u"Besetzt"_qs, u"Anna"_qs);
        const AnrufHinweis b = AnrufHinweis::neu(u"Besetzt"_qs, u"Anna"_qs);
        QVERIFY(!a.id.isNull());
        // Both notices carry the same texts and differ only in their identifier. The same failure
        // happening twice therefore counts as two notices, not as an unchanged one.
        QVERIFY(a != b);
        QCOMPARE(a, a);
        QCOMPARE(b.titel, u"Besetzt"_qs);
        QCOMPARE(b.gegenstelle, u"Anna"_qs);
    }
};

QTEST_GUILESS_MAIN(CallModelsTest)
#include "tst_call_models.moc"
