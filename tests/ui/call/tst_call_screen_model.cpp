// The call screen's rules without widgets: the status line per call state, the timer
// against the text, the header, the controls' flags per situation, the menus, the second
// call row, the audio menu's entries and the number entry sheet's suggestions and submit.

#include "ui/call/audio_device_menu_model.h"
#include "ui/call/call_model.h"
#include "ui/call/number_entry_sheet_model.h"
#include "ui/call/zweites_gespraech_model.h"

#include <QTimeZone>
#include <QtTest>

using namespace kavoro;

// Checks the call screen's rules by handing hand-built calls, contacts and devices to the model
// functions and comparing what comes back, without a widget, a SIP engine or a running clock. Most
// checks are tables: a slot ending in "_data" fills named columns, and the slot of the same name
// runs once per row and fetches those columns. Small builders supply the values, and where a
// result has many fields the test flattens it into one string, so a row can state the expected
// look in a line. The types declared here travel through those table columns as QVariant values.
Q_DECLARE_METATYPE(kavoro::ActiveCall)
Q_DECLARE_METATYPE(kavoro::GespraechTon)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Fixed start of each connected call. Timer rows derive "now" from it by adding seconds, so
// nothing depends on when or in which time zone the test runs: 7 seconds later must read "0:07".
const QDateTime kVerbunden(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

// Sets connectedAt for the Confirmed state alone, so a call in another state has no start time
// unless a row adds one. The default URI carries no display name, which is why rows using it
// expect the user part "0301234" as the name.
ActiveCall anruf(CallState state, bool incoming, const QString &remoteUri = "<sip:0301234@sip.example.org>")
{
    ActiveCall call;
    call.id = 7;
    call.remoteUri = remoteUri;
    call.state = state;
    call.incoming = incoming;
    if (state == CallState::Confirmed) call.connectedAt = kVerbunden;
    return call;
}

// Takes the call by value, so a shared base such as "confirmed" stays untouched and can feed many
// rows. The change runs after anruf() has filled the call, so switching the state here leaves an
// already set connectedAt in place.
ActiveCall mit(ActiveCall call, const std::function<void(ActiveCall &)> &change)
{
    change(call);
    return call;
}

// The last field of each number marks the primary one. The isEmpty() check is evaluated before
// append() runs, so it is true for the first number and false for those after it: "030 123456"
// followed by "0171 999" gives true, then false.
Kontakt kontakt(const QString &id, const QString &vorname, const QString &nachname, const std::optional<QString> &firma,
                const QStringList &nummern)
{
    Kontakt k;
    k.id = id;
    k.vorname = vorname;
    k.nachname = nachname;
    k.firma = firma;
    for (const QString &n : nummern) k.rufnummern.append({n, QStringLiteral("Arbeit"), k.rufnummern.isEmpty()});
    return k;
}

// Number and last field are the same for each agent, so the menu tests tell agents apart by id and
// name.
VoiceAgentZiel agent(const QString &id, const QString &name)
{
    return {id, name, QStringLiteral("0309999"), QStringLiteral("veroeffentlicht")};
}

} // namespace

// Has no data members, so no slot depends on what another left behind. QtTest finds the row source
// by name: renaming a test without its "_data" partner would leave the fetches without columns.
class TestCallScreenModel : public QObject {
    Q_OBJECT

private slots:
    // The hasOtherCall column matters for a ringing incoming call, where it turns "Eingehender
    // Anruf" into "Anklopfen". The outgoing early rows expect the same text with and without
    // another call.
    void statusText_data()
    {
        QTest::addColumn<ActiveCall>("call");
        QTest::addColumn<bool>("hasOtherCall");
        QTest::addColumn<QString>("text");

        const ActiveCall confirmed = anruf(CallState::Confirmed, false);
        QTest::newRow("ringing while another call exists") << anruf(CallState::Incoming, true) << true << "Anklopfen";
        QTest::newRow("ringing in early media while another call exists")
            << anruf(CallState::Early, true) << true << "Anklopfen";
        QTest::newRow("ringing alone") << anruf(CallState::Incoming, true) << false << "Eingehender Anruf";
        QTest::newRow("ringing alone in early media") << anruf(CallState::Early, true) << false << "Eingehender Anruf";
        QTest::newRow("dialling") << anruf(CallState::Calling, false) << false << "Waehlen ...";
        // "Anklopfen" needs the incoming flag as well as the state. Here the state is Incoming and
        // another call exists, but the flag is false, so the plain text must win.
        QTest::newRow("incoming state, call not flagged incoming")
            << anruf(CallState::Incoming, false) << true << "Eingehender Anruf";
        QTest::newRow("outgoing early") << anruf(CallState::Early, false) << false << "Es klingelt ...";
        QTest::newRow("outgoing early beside another call")
            << anruf(CallState::Early, false) << true << "Es klingelt ...";
        QTest::newRow("connecting") << anruf(CallState::Connecting, true) << false << "Verbinden ...";
        // Two flags are set at once to pin the order of the checks: transferring beats a local
        // hold, and the next row shows that a local hold beats a remote one. With one flag per
        // row, swapped checks would go unnoticed.
        QTest::newRow("transferring wins over held") << mit(confirmed, [](ActiveCall &c) {
            c.transferring = true;
            c.onHold = true;
        }) << false << "Wird weitergeleitet ...";
        QTest::newRow("held here wins over held there") << mit(confirmed, [](ActiveCall &c) {
            c.onHold = true;
            c.remoteHold = true;
        }) << false << "Gehalten";
        QTest::newRow("held by the other side")
            << mit(confirmed, [](ActiveCall &c) { c.remoteHold = true; }) << false << "Gegenseite haelt";
        QTest::newRow("connected") << confirmed << true << "Verbunden";
        QTest::newRow("ended") << anruf(CallState::Disconnected, true) << false << "Beendet";
        // Null and Unknown have no wording of their own and must yield an empty string, even when,
        // as in the next row, the call is incoming and another one exists.
        QTest::newRow("null") << anruf(CallState::Null, false) << false << "";
        QTest::newRow("unknown") << anruf(CallState::Unknown, true) << true << "";
    }

    void statusText()
    {
        QFETCH(ActiveCall, call);
        QFETCH(bool, hasOtherCall);
        QFETCH(QString, text);
        QCOMPARE(gespraechStatusText(call, hasOtherCall), text);
    }

    // WHEN the card's status line is drawn
    // THEN a connected call that is neither held here nor being transferred shows the
    // running timer, every other call its status text.
    void timerOrText_data()
    {
        QTest::addColumn<ActiveCall>("call");
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<QString>("timer"); // empty: the status text is shown

        // Base for the rows below; its start time is kVerbunden, so secondsLater is exactly the
        // talk time the row expects to see.
        const ActiveCall confirmed = anruf(CallState::Confirmed, false);
        QTest::newRow("connected, first seconds") << confirmed << 7 << "0:07";
        // 12 * 60 + 5 is 725 seconds and reads "12:05". The leading unit is not padded, while the
        // units after it take two digits, as in "0:07" and "2:03:04".
        QTest::newRow("connected, minutes") << confirmed << 12 * 60 + 5 << "12:05";
        // With the next row this pins the switch of format: 3599 seconds still reads "59:59", and
        // 3600 adds the hour field and pads the minutes, giving "1:00:00".
        QTest::newRow("just under an hour") << confirmed << 3599 << "59:59";
        QTest::newRow("from one hour on with hours") << confirmed << 3600 << "1:00:00";
        QTest::newRow("hours, minutes and seconds padded") << confirmed << 2 * 3600 + 3 * 60 + 4 << "2:03:04";
        // A negative span is clamped to zero instead of hiding the timer or printing a minus sign,
        // so a clock that is set back leaves the line showing "0:00".
        QTest::newRow("a clock behind the start counts from zero") << confirmed << -5 << "0:00";
        // A remote hold does not stop the timer, although statusText() expects "Gegenseite haelt"
        // for the same flag. Only the local hold and a transfer replace the timer of a connected
        // call.
        QTest::newRow("held by the other side keeps the timer")
            << mit(confirmed, [](ActiveCall &c) { c.remoteHold = true; }) << 61 << "1:01";
        QTest::newRow("muted keeps the timer") << mit(confirmed, [](ActiveCall &c) { c.muted = true; }) << 1 << "0:01";
        QTest::newRow("held here shows the text") << mit(confirmed, [](ActiveCall &c) { c.onHold = true; }) << 61 << "";
        QTest::newRow("being transferred shows the text")
            << mit(confirmed, [](ActiveCall &c) { c.transferring = true; }) << 61 << "";
        QTest::newRow("confirmed without a start time shows the text")
            << mit(confirmed, [](ActiveCall &c) { c.connectedAt.reset(); }) << 61 << "";
        // Only the state changes, so connectedAt is still set. The row fails if the timer decision
        // looks at the start time without also checking that the call is Confirmed.
        QTest::newRow("ended after being connected shows the text")
            << mit(confirmed, [](ActiveCall &c) { c.state = CallState::Disconnected; }) << 61 << "";
        QTest::newRow("still dialling") << anruf(CallState::Calling, false) << 3 << "";
    }

    // Runs one row through three functions that must agree: the yes/no question, the formatted
    // duration, and the flag in the header. For a call without a timer the duration must be empty,
    // so the expected text doubles as the expected flag.
    void timerOrText()
    {
        QFETCH(ActiveCall, call);
        QFETCH(int, secondsLater);
        QFETCH(QString, timer);
        QCOMPARE(zeigtGespraechsdauer(call), !timer.isEmpty());
        QCOMPARE(gespraechsdauer(call, kVerbunden.addSecs(secondsLater)), timer);
        QCOMPARE(gespraechKopf(call, std::nullopt, std::nullopt, false).zeigtDauer, !timer.isEmpty());
    }

    // An optional column without a value means that the header leaves that part out, which differs
    // from showing an empty line.
    void header_data()
    {
        QTest::addColumn<ActiveCall>("call");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("numberLine");
        QTest::addColumn<std::optional<QString>>("company");
        QTest::addColumn<std::optional<QString>>("initials");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<GespraechTon>("tone");
        QTest::addColumn<bool>("badge");

        // A typed empty optional is needed because QtTest checks each value streamed into a row
        // against its column's type; a bare std::nullopt would not match. For the same reason the
        // filled cells spell out std::optional<QString>.
        const std::optional<QString> none;
        // The URI's "030123456" is shown as "+49 30123456": the leading 0 gives way to the country
        // code, followed by a space. Name, company and initials come from the contact, while the
        // arrow follows the call's direction.
        QTest::newRow("ringing caller from the contact book")
            << anruf(CallState::Incoming, true, "<sip:030123456@sip.example.org>") << true << "Erika Muster"
            << std::optional<QString>("+49 30123456") << std::optional<QString>("Muster GmbH")
            << std::optional<QString>("EM") << "phone.arrow.down.left" << GespraechTon::Klingelt << true;
        // Without a display name the user part becomes the name, and the number line stays empty
        // so that the same digits do not appear twice.
        QTest::newRow("unknown caller whose display name is the user part")
            << anruf(CallState::Incoming, true, "<sip:030999@sip.example.org>") << false << "030999" << none << none
            << none << "phone.arrow.down.left" << GespraechTon::Klingelt << true;
        // Once the call is connected, the badge is gone and the tone is the accent colour, yet the
        // arrow still points down left: it depends on the direction and not on the state.
        QTest::newRow("unknown caller with a quoted name")
            << anruf(CallState::Confirmed, true, "\"Max Mobil\" <sip:+4915112345678@sip.example.org>") << false
            << "Max Mobil" << std::optional<QString>("+49 15112345678") << none << none << "phone.arrow.down.left"
            << GespraechTon::Akzent << false;
        // The leading 00 becomes a plus, so "0041441234567" turns into "+41441234567". The space
        // after the country code is expected for +49 numbers, not for this one.
        QTest::newRow("another country code is shown without a space")
            << anruf(CallState::Early, false, "\"Anne\" <sip:0041441234567@sip.example.org>") << false << "Anne"
            << std::optional<QString>("+41441234567") << none << none << "phone.arrow.up.right" << GespraechTon::Akzent
            << false;
        QTest::newRow("a user part that does not normalise is shown as it is")
            << anruf(CallState::Calling, false, "\"Mailbox\" <sip:voicemail@sip.example.org>") << false << "Mailbox"
            << std::optional<QString>("voicemail") << none << none << "phone.arrow.up.right" << GespraechTon::Akzent
            << false;
        // A hold at either end gives the same tone. This row sets the local flag on an outgoing
        // call, the next one the remote flag on an incoming call, so the arrow differs while the
        // tone does not.
        QTest::newRow("held here is orange")
            << mit(anruf(CallState::Confirmed, false), [](ActiveCall &c) { c.onHold = true; }) << false << "0301234"
            << none << none << none << "phone.arrow.up.right" << GespraechTon::Gehalten << false;
        QTest::newRow("held there is orange")
            << mit(anruf(CallState::Confirmed, true), [](ActiveCall &c) { c.remoteHold = true; }) << false << "0301234"
            << none << none << none << "phone.arrow.down.left" << GespraechTon::Gehalten << false;
    }

    // The contact and its display name are passed as two separate optionals. They are filled
    // together or left empty together, so an unknown caller's row takes its name from the URI
    // alone.
    void header()
    {
        QFETCH(ActiveCall, call);
        QFETCH(bool, known);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, numberLine);
        QFETCH(std::optional<QString>, company);
        QFETCH(std::optional<QString>, initials);
        QFETCH(QString, symbol);
        QFETCH(GespraechTon, tone);
        QFETCH(bool, badge);

        std::optional<Kontakt> k;
        std::optional<QString> kName;
        if (known) {
            k = kontakt("k1", "Erika", "Muster", QStringLiteral("Muster GmbH"), {"030 123456"});
            kName = k->anzeigename();
        }
        const GespraechKopf kopf = gespraechKopf(call, k, kName, false);
        QCOMPARE(kopf.name, name);
        QCOMPARE(kopf.nummernZeile, numberLine);
        QCOMPARE(kopf.firmaZeile, company);
        QCOMPARE(kopf.initialen, initials);
        QCOMPARE(kopf.avatarSymbol, symbol);
        QCOMPARE(kopf.ton, tone);
        QCOMPARE(kopf.klingelAbzeichen, badge);
    }

    // The columns after the call follow the field order of the value that controls() hands to
    // gespraechTasten(). Four of them are plain bools, so swapping two would still compile and
    // quietly test another situation.
    void controls_data()
    {
        QTest::addColumn<ActiveCall>("call");
        QTest::addColumn<bool>("other");
        QTest::addColumn<bool>("canPlace");
        QTest::addColumn<bool>("agents");
        QTest::addColumn<bool>("keypad");
        // Ringing: "R", agent menu enabled, "Halten + Annehmen" shown (e.g. "R a h").
        // In call: "I", then hold (enabled, * highlighted), forward, new call, keys, keypad, back.
        QTest::addColumn<QString>("flags");

        const ActiveCall confirmed = anruf(CallState::Confirmed, false);
        const ActiveCall held = mit(confirmed, [](ActiveCall &c) { c.onHold = true; });
        const ActiveCall transferring = mit(confirmed, [](ActiveCall &c) { c.transferring = true; });

        QTest::newRow("single ringing call with agents")
            << anruf(CallState::Incoming, true) << false << false << true << false << "R a -";
        QTest::newRow("ringing call without agents")
            << anruf(CallState::Early, true) << false << false << false << false << "R - -";
        // Compared with the row above, only the agents are missing, and the agent menu goes off.
        // "Halten + Annehmen" depends on another call existing, which the row after this one
        // shows.
        QTest::newRow("ringing while the other call is held")
            << anruf(CallState::Incoming, true) << true << false << true << false << "R a h";
        QTest::newRow("ringing card ignores a keypad left open")
            << anruf(CallState::Incoming, true) << true << false << false << true << "R - h";
        // Forwarding is enabled although there are no agents, since the forward menu also has
        // entries that need none. What it does need is canPlace, as the next row shows: forward
        // and new call go off together there.
        QTest::newRow("connected alone") << confirmed << false << true << false << false << "I hold fwd new keys";
        QTest::newRow("connected while another call rings")
            << confirmed << true << false << true << false << "I hold - - keys";
        QTest::newRow("connected with the keypad open")
            << confirmed << false << true << false << true << "I hold fwd new keys* pad back";
        QTest::newRow("held here") << held << false << true << false << false << "I hold* fwd new keys";
        QTest::newRow("held beside a connected call") << held << true << false << false << false << "I hold* - - keys";
        QTest::newRow("held by the other side") << mit(confirmed, [](ActiveCall &c) { c.remoteHold = true; }) << false
                                                << true << false << false << "I hold fwd new keys";
        // A transfer under way locks hold, forward and new call but leaves the keys usable.
        // Dialling, outgoing ringing and connecting lock the keys too, because the call is not
        // connected yet.
        QTest::newRow("being transferred") << transferring << false << false << true << false << "I - - - keys";
        QTest::newRow("dialling") << anruf(CallState::Calling, false) << false << false << true << false << "I - - - -";
        QTest::newRow("outgoing ringing")
            << anruf(CallState::Early, false) << false << false << true << false << "I - - - -";
        QTest::newRow("connecting") << anruf(CallState::Connecting, false) << false << false << true << false
                                    << "I - - - -";
        QTest::newRow("incoming call answered, still connecting")
            << anruf(CallState::Connecting, true) << false << false << true << false << "I - - - -";
        // Keypad and back button follow the open flag and not the call state. They stay visible
        // although the button that opens the keypad is disabled, so the user can still get back.
        QTest::newRow("keypad left open while the call is not connected")
            << anruf(CallState::Connecting, false) << false << false << false << true << "I - - - - pad back";
    }

    // Builds the short form described at the flags column and compares it as one string, so a
    // failure shows the whole row of buttons at once. A highlight is printed only for an enabled
    // button; a disabled one is always "-".
    void controls()
    {
        QFETCH(ActiveCall, call);
        QFETCH(bool, other);
        QFETCH(bool, canPlace);
        QFETCH(bool, agents);
        QFETCH(bool, keypad);
        QFETCH(QString, flags);

        const GespraechTasten t = gespraechTasten({call, other, canPlace, agents, keypad});
        QStringList got;
        // The two button sets are described separately. On a ringing card just the agent menu and
        // the combined hold-and-answer button are compared; the in-call flags are not looked at.
        if (t.klingelTasten) {
            got << "R" << (t.agentMenueAktiv ? "a" : "-") << (t.haltenUndAnnehmenSichtbar ? "h" : "-");
        } else {
            got << "I" << (t.haltenAktiv ? (t.haltenHervorgehoben ? "hold*" : "hold") : "-");
            got << (t.weiterleitenAktiv ? "fwd" : "-") << (t.neuerAnrufAktiv ? "new" : "-");
            got << (t.tastenAktiv ? (t.tastenHervorgehoben ? "keys*" : "keys") : "-");
            if (t.tastaturSichtbar) got << "pad";
            if (t.zurueckSichtbar) got << "back";
            // Mute and hang-up are always there.
            QVERIFY(t.stummAktiv);
        }
        QCOMPARE(got.join(' '), flags);
    }

    void holdAndMuteLook_data()
    {
        QTest::addColumn<bool>("onHold");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("look");

        // The hold button names the next action, so a held call offers "Fortsetzen" with the play
        // symbol. The microphone shows the present state instead, with a slash while muted. The
        // four rows cover each combination, proving that the two do not affect each other.
        QTest::newRow("plain") << false << false << "Halten pause.fill | mic.fill";
        QTest::newRow("held") << true << false << "Fortsetzen play.fill * | mic.fill";
        QTest::newRow("muted") << false << true << "Halten pause.fill | mic.slash.fill *";
        QTest::newRow("held and muted") << true << true << "Fortsetzen play.fill * | mic.slash.fill *";
    }

    void holdAndMuteLook()
    {
        QFETCH(bool, onHold);
        QFETCH(bool, muted);
        QFETCH(QString, look);
        ActiveCall call = anruf(CallState::Confirmed, false);
        call.onHold = onHold;
        call.muted = muted;
        const GespraechTasten t = gespraechTasten({call, false, true, false, false});
        QString got = t.haltenTitel + ' ' + t.haltenSymbol + (t.haltenHervorgehoben ? " *" : "") + " | " +
                      t.stummSymbol + (t.stummHervorgehoben ? " *" : "");
        QCOMPARE(got, look);
    }

    void menus()
    {
        const QList<VoiceAgentZiel> agenten{agent("va-1", "Empfang"), agent("va-2", "Nachtdienst")};
        // Reduces a menu to strings, with "--" for a separator and "title/symbol" otherwise, so
        // that order and separators can be compared in one go.
        auto titles = [](const QList<WeiterleitenEintrag> &items) {
            QStringList out;
            for (const WeiterleitenEintrag &e : items)
                out << (e.art == WeiterleitenEintrag::Art::Trenner ? QStringLiteral("--") : e.titel + '/' + e.symbol);
            return out;
        };
        // Without agents the menu ends after its two fixed entries. The separator comes only with
        // the agents, so no empty section is left hanging below it.
        QCOMPARE(titles(weiterleitenMenue({})), (QStringList{"An Rufnummer .../number", "An Mailbox/recordingtape"}));
        QCOMPARE(titles(weiterleitenMenue(agenten)), (QStringList{"An Rufnummer .../number", "An Mailbox/recordingtape",
                                                                  "--", "Empfang/sparkles", "Nachtdienst/sparkles"}));
        QCOMPARE(titles(agentMenue(agenten)), (QStringList{"Empfang/sparkles", "Nachtdienst/sparkles"}));
        // An entry carries the complete agent, not just its title, so the choice can be acted on
        // without looking the agent up again by name.
        QCOMPARE(agentMenue(agenten).at(1).agent, std::optional<VoiceAgentZiel>(agenten.at(1)));
        QVERIFY(agentMenue({}).isEmpty());
    }

    void secondCallRow_data()
    {
        QTest::addColumn<ActiveCall>("call");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("twoConnected");
        QTest::addColumn<QString>("expected"); // name | status | initials | symbol | actions

        // The held call used for two rows that differ only in twoConnected: swap and join are
        // offered when that flag is set and are both off while the other call is still being set
        // up.
        const ActiveCall held = mit(anruf(CallState::Confirmed, false), [](ActiveCall &c) { c.onHold = true; });
        QTest::newRow("waiting call from a contact")
            << anruf(CallState::Incoming, true, "<sip:030123456@sip.example.org>") << true << false
            << "Erika Muster | Anklopfen | EM | phone.arrow.down.left | green decline answer";
        QTest::newRow("waiting call from an unknown number with a quoted name")
            << anruf(CallState::Early, true, "\"Max\" <sip:0309876@sip.example.org>") << false << false
            << "Max | Anklopfen | - | phone.arrow.down.left | green decline answer";
        QTest::newRow("held call beside a connected one")
            << held << false << true << "0301234 | Gehalten | - | pause.fill | orange swap join";
        QTest::newRow("held call while the other is still set up")
            << held << false << false << "0301234 | Gehalten | - | pause.fill | orange - -";
        // The row knows two looks. A waiting call is green with an arrow; anything else is orange
        // with the pause symbol, even a call that is dialling or connected and not held. Its
        // status text still names the real state.
        QTest::newRow("second call still dialling") << anruf(CallState::Calling, false) << false << false
                                                    << "0301234 | Waehlen ... | - | pause.fill | orange - -";
        QTest::newRow("second call connected, not held") << anruf(CallState::Confirmed, false) << false << false
                                                         << "0301234 | Verbunden | - | pause.fill | orange - -";
    }

    void secondCallRow()
    {
        QFETCH(ActiveCall, call);
        QFETCH(bool, known);
        QFETCH(bool, twoConnected);
        QFETCH(QString, expected);

        std::optional<Kontakt> k;
        std::optional<QString> kName;
        if (known) {
            k = kontakt("k1", "Erika", "Muster", std::nullopt, {"030 123456"});
            kName = k->anzeigename();
        }
        const ZweitesGespraechZeile z = zweitesGespraechZeile(call, k, kName, twoConnected);
        // Decline and answer take the place of swap and join, so for a waiting call the two enable
        // flags are not part of the comparison.
        const QString actions = z.zeigtAnnahme
                                    ? QStringLiteral("decline answer")
                                    : QString(z.makelnAktiv ? "swap" : "-") + ' ' + (z.verbindenAktiv ? "join" : "-");
        const QString got = QStringList{z.name, z.status, z.initialen.value_or("-"), z.avatarSymbol,
                                        QString(z.klingelt ? "green " : "orange ") + actions}
                                .join(" | ");
        QCOMPARE(got, expected);
    }

    // In the expected entries a leading "*" means marked and "#" precedes the device id.
    // "Systemstandard" has no id because it stands for no particular device.
    void audioMenu_data()
    {
        QTest::addColumn<std::optional<QString>>("playback");
        QTest::addColumn<std::optional<QString>>("capture");
        QTest::addColumn<QStringList>("ausgabe");
        QTest::addColumn<QStringList>("mikrofon");

        const std::optional<QString> none;
        QTest::newRow("nothing chosen marks the system default in both")
            << none << none << QStringList{"*Systemstandard", "Headset#1", "Lautsprecher#2", "Headset#4"}
            << QStringList{"*Systemstandard", "Headset#1", "Mikrofon#3", "Headset#4"};
        QTest::newRow("chosen devices are marked")
            << std::optional<QString>("Lautsprecher") << std::optional<QString>("Mikrofon")
            << QStringList{"Systemstandard", "Headset#1", "*Lautsprecher#2", "Headset#4"}
            << QStringList{"Systemstandard", "Headset#1", "*Mikrofon#3", "Headset#4"};
        // A stored name without a matching device leaves the section without a mark; it does not
        // fall back to "Systemstandard". The microphone list, with nothing stored, still marks the
        // default, so the two sections are judged separately.
        QTest::newRow("a stored name that matches no device marks nothing")
            << std::optional<QString>("USB weg") << none
            << QStringList{"Systemstandard", "Headset#1", "Lautsprecher#2", "Headset#4"}
            << QStringList{"*Systemstandard", "Headset#1", "Mikrofon#3", "Headset#4"};
        // The choice is stored by name and not by id, so "Headset" marks both #1 and #4.
        QTest::newRow("two devices of one name both stand for it")
            << std::optional<QString>("Headset") << std::optional<QString>("Headset")
            << QStringList{"Systemstandard", "*Headset#1", "Lautsprecher#2", "*Headset#4"}
            << QStringList{"Systemstandard", "*Headset#1", "Mikrofon#3", "*Headset#4"};
    }

    void audioMenu()
    {
        QFETCH(std::optional<QString>, playback);
        QFETCH(std::optional<QString>, capture);
        QFETCH(QStringList, ausgabe);
        QFETCH(QStringList, mikrofon);

        // A device with both directions is offered in both sections, one with neither in none.
        const QList<SipAudioDevice> geraete{{1, "Headset", "ALSA", 1, 2},
                                            {2, "Lautsprecher", "ALSA", 0, 2},
                                            {3, "Mikrofon", "ALSA", 1, 0},
                                            {5, "Monitor", "ALSA", 0, 0},
                                            {4, "Headset", "Pulse", 2, 2}};
        const auto abschnitte = audioMenuAbschnitte(geraete, playback, capture);
        // Must come before the at() calls below, which need both sections to exist. A failing
        // QCOMPARE leaves the slot at once.
        QCOMPARE(abschnitte.size(), 2);
        // Renders each entry and also checks its value: value and device id must be both present
        // or both absent, and a present value must equal the title. A breach adds an extra string
        // that no row expects, so the list comparison fails and names the entry.
        auto entries = [](const AudioMenuAbschnitt &a) {
            QStringList out;
            for (const AudioMenuEintrag &e : a.eintraege) {
                // Each device entry stands for its name; "Systemstandard" for no name.
                if (e.wert.has_value() != e.geraetId.has_value() || (e.wert && *e.wert != e.titel))
                    out << "bad value of " + e.titel;
                out << (e.markiert ? "*" : "") + e.titel + (e.geraetId ? "#" + QString::number(*e.geraetId) : "");
            }
            return out;
        };
        QCOMPARE(abschnitte.at(0).titel, QStringLiteral("Ausgabe"));
        QCOMPARE(abschnitte.at(1).titel, QStringLiteral("Mikrofon"));
        QCOMPARE(entries(abschnitte.at(0)), ausgabe);
        QCOMPARE(entries(abschnitte.at(1)), mikrofon);
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown"); // name | number text

        QTest::newRow("one character shows nothing") << "E" << QStringList{};
        // Five contacts in the book start with "Er", so the fifth, Erich, is cut off. A contact
        // without a number is still listed with an empty number text, and the short "4711" is
        // shown as stored.
        QTest::newRow("two characters show up to four")
            << "Er"
            << QStringList{"Erika Muster | +49 30123456", "Erwin Ohne | ", "Erna Intern | 4711",
                           "Ernst Schweiz | +41441234567"};
        // The minimum length counts the raw text, spaces included. Two spaces therefore pass, the
        // search sees a blank text and returns the whole book, and the limit of four applies
        // again.
        QTest::newRow("two spaces list the first four contacts of the book")
            << "  "
            << QStringList{"Erika Muster | +49 30123456", "Erwin Ohne | ", "Erna Intern | 4711",
                           "Ernst Schweiz | +41441234567"};
        QTest::newRow("a name finds the contact") << "Erwin" << QStringList{"Erwin Ohne | "};
        // The stored number is "030 123456", so the digits must match across its space. The other
        // Berlin-style entry, "0305555", does not contain "0301" and stays out.
        QTest::newRow("digits find the contact") << "0301" << QStringList{"Erika Muster | +49 30123456"};
    }

    void suggestions()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);

        // The order matters, because the search keeps it and the limit then drops the last
        // contact. The entries cover a national number, none at all, a short one and one with a
        // foreign country code.
        const QList<Kontakt> buch{kontakt("1", "Erika", "Muster", std::nullopt, {"030 123456"}),
                                  kontakt("2", "Erwin", "Ohne", std::nullopt, {}),
                                  kontakt("3", "Erna", "Intern", std::nullopt, {"4711"}),
                                  kontakt("4", "Ernst", "Schweiz", std::nullopt, {"0041 44 1234567"}),
                                  kontakt("5", "Erich", "Fuenf", std::nullopt, {"0305555"})};
        // The contact book's search: every contact for a blank text, else the matches.
        auto search = [&buch](const QString &text) {
            if (text.trimmed().isEmpty()) return buch;
            QList<Kontakt> hits;
            for (const Kontakt &k : buch)
                if (k.matches(text.trimmed())) hits.append(k);
            return hits;
        };
        QStringList got;
        for (const Kontakt &k : nummernVorschlaege(typed, search)) got << k.anzeigename() + " | " + vorschlagNummer(k);
        QCOMPARE(got, shown);
    }

    void applyAndSubmit()
    {
        const Kontakt mitNummer = kontakt("1", "Erika", "Muster", std::nullopt, {"030 123456", "0171 999"});
        const Kontakt ohne = kontakt("2", "Erwin", "Ohne", std::nullopt, {});
        // The primary number exactly as stored, not normalised; without one the text stays.
        QCOMPARE(vorschlagUebernehmen("Erik", mitNummer), QStringLiteral("030 123456"));
        // Picking a contact without a number must not wipe the field, so what was typed comes back
        // unchanged.
        QCOMPARE(vorschlagUebernehmen("Erw", ohne), QStringLiteral("Erw"));

        // Spaces, brackets and hyphens are dropped and the plus is kept. Star and hash also
        // survive, as the next line shows with "*31# 0711".
        QCOMPARE(nummerZumAbsenden("+49 (30) 123-456"), QStringLiteral("+4930123456"));
        QCOMPARE(nummerZumAbsenden("*31# 0711"), QStringLiteral("*31#0711"));
        // Text without anything to dial gives an empty string, and so does a blank one, so an
        // empty result means there is nothing to submit.
        QCOMPARE(nummerZumAbsenden("Erika"), QString());
        QCOMPARE(nummerZumAbsenden("  "), QString());
    }

    // The card gives way in the order a user accepts: spaces, avatar, optional lines, the
    // name's second line; every step gives up at least as much as the one before.
    void kartenStufen()
    {
        // Step 0 is the default KartenStufe with nothing given up. Indexes outside the range are
        // clamped: a negative one yields the first step, one past the end yields the last.
        QCOMPARE(kartenStufe(0), KartenStufe{});
        QCOMPARE(kartenStufe(-1), KartenStufe{});
        QCOMPARE(kartenStufe(kKartenStufen + 3), kartenStufe(kKartenStufen - 1));
        const KartenStufe letzte = kartenStufe(kKartenStufen - 1);
        QCOMPARE(letzte.avatarGroesse, 0);
        QVERIFY(!letzte.firmaZeile && !letzte.nummernZeile);
        QCOMPARE(letzte.nameZeilen, 1);
        // Compares each step with the one before it. Neighbours must differ, since an equal pair
        // would be a step that frees no space.
        for (int i = 1; i < kKartenStufen; ++i) {
            const KartenStufe a = kartenStufe(i - 1);
            const KartenStufe b = kartenStufe(i);
            QVERIFY2(a != b, qPrintable(QString::number(i)));
            QVERIFY(b.abstandAnteil <= a.abstandAnteil);
            QVERIFY(b.avatarGroesse <= a.avatarGroesse);
            // Reads as "if b shows the line, a showed it too": a line may disappear from one step
            // to the next but must not come back.
            QVERIFY(!b.firmaZeile || a.firmaZeile);
            QVERIFY(!b.nummernZeile || a.nummernZeile);
            // The avatar only once the spaces are at their least; the lines only once the
            // avatar is gone; the company before the number.
            if (b.avatarGroesse < 112) QCOMPARE(b.abstandAnteil, kartenStufe(kKartenStufen - 1).abstandAnteil);
            // Together with the two checks below this forms a chain: a one-line name requires the
            // number line to be gone, which requires the company line to be gone, which requires
            // the avatar to be gone. Each looks at step b alone, so one step may give up several
            // things at once.
            if (!b.firmaZeile) QCOMPARE(b.avatarGroesse, 0);
            if (!b.nummernZeile) QVERIFY(!b.firmaZeile);
            if (b.nameZeilen < 2) QVERIFY(!b.nummernZeile);
        }
    }
};

// The guiless variant creates a QCoreApplication, which is enough because the tests touch no
// widgets, and lets them run without a display. A test that needs a widget would need another main
// macro.
QTEST_GUILESS_MAIN(TestCallScreenModel)
#include "tst_call_screen_model.moc"
