// Decoding of the bridge's event texts: every type valid, every required member
// missing, null or of the wrong kind, unknown types, texts that are no event at all,
// and the bridge's own writer read back for every type.

#include "engine/sip_event.h"

#include "events.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kavoro;

// Feeds JSON texts to SipEvent::parse and compares the result with a hand-written record, or with
// an empty optional where the event must be lost. One table of valid objects is turned into many
// broken variants, and single rows add optional members, number limits, unknown types and
// malformed texts. A second data set takes its JSON from the ksip::events writer, so that writer
// and parser are held to the same member names and value kinds. A last test checks the call state
// names in both directions.
Q_DECLARE_METATYPE(std::optional<kavoro::SipEvent>)

namespace {

// One required member and the JSON kind it accepts; the kind selects which wrong values are tried
// on it.
struct Member {
    const char *name;
    // State is a text too and rejects the same kinds as Text, but a text that is no known state
    // name keeps the event and gives CallState::Unknown.
    enum Kind { Integer, Text, Flag, State } kind;
};

// The valid object and the expected record must agree by hand. Each name in the required list has
// to occur in the valid object: removing a name that is not there would leave the object intact,
// and the row would wait for a loss that does not happen.
struct TypeCase {
    const char *type;
    QJsonObject valid;      // without "type"
    QList<Member> required; // every member whose absence or wrong kind loses the event
    SipEvent expected;
};

// One entry for each type that has a record. Members such as expires_s, local_uri, state_code and
// src are present in the valid objects but have no place in the expected record, so the valid rows
// also show that they are ignored. Optional members such as pj_version, ringtone and the two holds
// are left out of the required lists and get rows of their own in decode_data.
QList<TypeCase> typeCases()
{
    return {
        {"engine_state",
         {{"state", "started"}, {"pj_version", "5.1.65"}},
         {{"state", Member::Text}},
         EngineStateEvent{"started", QString("5.1.65")}},
        {"reg_state",
         {{"acc_id", 2},
          {"active", true},
          {"status_code", 200},
          {"reason", "OK"},
          {"expires_s", 600},
          {"uri", "sip:100@example.org"}},
         {{"acc_id", Member::Integer},
          {"active", Member::Flag},
          {"status_code", Member::Integer},
          {"reason", Member::Text},
          {"uri", Member::Text}},
         RegStateEvent{2, true, 200, "OK", "sip:100@example.org"}},
        {"incoming_call",
         {{"call_id", 7},
          {"acc_id", 0},
          {"remote_uri", "\"Anna\" <sip:200@example.org>"},
          {"remote_contact", "<sip:200@10.0.0.2>"},
          {"call_id_header", "abc@host"},
          {"ringtone", "klassisch"}},
         {{"call_id", Member::Integer},
          {"acc_id", Member::Integer},
          {"remote_uri", Member::Text},
          {"remote_contact", Member::Text}},
         IncomingCallEvent{7, 0, "\"Anna\" <sip:200@example.org>", "<sip:200@10.0.0.2>", QString("abc@host"),
                           QString("klassisch")}},
        {"call_state",
         {{"call_id", 3},
          {"acc_id", 1},
          {"state", "CONFIRMED"},
          {"state_code", 5},
          {"last_status", 200},
          {"last_reason", "OK"},
          {"remote_uri", "sip:200@example.org"},
          {"local_uri", "sip:100@example.org"},
          {"incoming", false},
          {"connect_duration_ms", 1500}},
         {{"call_id", Member::Integer},
          {"acc_id", Member::Integer},
          {"state", Member::State},
          {"last_status", Member::Integer},
          {"last_reason", Member::Text},
          {"remote_uri", Member::Text},
          {"incoming", Member::Flag},
          {"connect_duration_ms", Member::Integer}},
         CallStateEvent{3, 1, CallState::Confirmed, 200, "OK", "sip:200@example.org", false, 1500}},
        {"call_media_state",
         {{"call_id", 3}, {"audio_active", true}, {"local_hold", true}, {"remote_hold", false}},
         {{"call_id", Member::Integer}, {"audio_active", Member::Flag}},
         CallMediaStateEvent{3, true, true, false}},
        {"transfer_status",
         {{"call_id", 4}, {"status_code", 202}, {"reason", "Accepted"}, {"final", false}},
         {{"call_id", Member::Integer},
          {"status_code", Member::Integer},
          {"reason", Member::Text},
          {"final", Member::Flag}},
         TransferStatusEvent{4, 202, "Accepted", false}},
        {"transfer_request",
         {{"call_id", 4}, {"dst_uri", "sip:300@example.org"}},
         {{"call_id", Member::Integer}, {"dst_uri", Member::Text}},
         TransferRequestEvent{4, "sip:300@example.org"}},
        {"dtmf",
         {{"call_id", 4}, {"digit", "#"}},
         {{"call_id", Member::Integer}, {"digit", Member::Text}},
         DtmfEvent{4, "#"}},
        {"log",
         {{"level", 3}, {"msg", "message liblinphone: hallo"}},
         {{"level", Member::Integer}, {"msg", Member::Text}},
         LogEvent{3, "message liblinphone: hallo"}},
        {"error",
         {{"title", "libStart"}, {"reason", "Core start failed"}, {"status", -5}, {"src", "engine.cpp:1"}},
         {{"title", Member::Text}, {"reason", Member::Text}, {"status", Member::Integer}},
         ErrorEvent{"libStart", "Core start failed", -5}},
        {"ip_change",
         {{"op", 5}, {"status", 0}, {"acc_id", 0}, {"call_id", 2}, {"done", false}},
         {{"op", Member::Integer},
          {"status", Member::Integer},
          {"acc_id", Member::Integer},
          {"call_id", Member::Integer},
          {"done", Member::Flag}},
         IpChangeEvent{5, 0, 0, 2, false}},
    };
}

// The object is taken by value, so adding the type leaves the caller's table entry unchanged.
QByteArray text(const char *type, QJsonObject object)
{
    object.insert("type", type);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Values of a kind that the member does not accept.
QList<QPair<const char *, QJsonValue>> wrongKinds(Member::Kind kind)
{
    switch (kind) {
    case Member::Integer:
        // JSON has one number type for whole and fractional values, so 1.5 checks that a fraction
        // is refused and not cut to 1. Null is not listed in any of these sets because decode_data
        // adds a null row itself.
        return {{"text", QJsonValue("1")},
                {"flag", QJsonValue(true)},
                {"fraction", QJsonValue(1.5)},
                {"object", QJsonValue(QJsonObject())}};
    case Member::Text:
    case Member::State:
        return {{"number", QJsonValue(1)}, {"flag", QJsonValue(false)}, {"array", QJsonValue(QJsonArray())}};
    // Both 1 and 0 are tried, so that neither is taken for true or false.
    case Member::Flag: return {{"number 1", QJsonValue(1)}, {"number 0", QJsonValue(0)}, {"text", QJsonValue("true")}};
    }
    // Reached by none of the four kinds. A kind added without a case would end here and silently
    // get no wrong-kind rows.
    return {};
}

// Gives the empty result the exact type of the data column. A bare std::nullopt has a type of its
// own, which Qt Test would reject as a mismatch.
std::optional<SipEvent> none()
{
    return std::nullopt;
}

} // namespace

// Qt Test pairs each test with the slot of the same name plus _data, and runs the test once for
// every row that slot adds.
class SipEventTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<SipEvent>>("expected");

        for (const TypeCase &c : typeCases()) {
            // A type yields one valid row, then for each required member one row without it, one
            // with null and one per wrong kind. For dtmf that is 1 + (2 + 4) for call_id + (2 + 3)
            // for digit = 12 rows.
            QTest::addRow("%s valid", c.type) << text(c.type, c.valid) << std::optional<SipEvent>(c.expected);
            for (const Member &m : c.required) {
                // Each variant starts from a fresh copy of the valid object, so a row differs from
                // it in one member and a wrong result points at that member.
                QJsonObject missing = c.valid;
                missing.remove(m.name);
                QTest::addRow("%s without %s", c.type, m.name) << text(c.type, missing) << none();
                QJsonObject null = c.valid;
                null.insert(m.name, QJsonValue::Null);
                QTest::addRow("%s %s null", c.type, m.name) << text(c.type, null) << none();
                for (const auto &[label, value] : wrongKinds(m.kind)) {
                    QJsonObject wrong = c.valid;
                    wrong.insert(m.name, value);
                    QTest::addRow("%s %s as %s", c.type, m.name, label) << text(c.type, wrong) << none();
                }
            }
        }

        // Optional members.
        QTest::newRow("engine_state without pj_version")
            << QByteArray(R"({"type":"engine_state","state":"started"})")
            << std::optional<SipEvent>(EngineStateEvent{"started", std::nullopt});
        // For an optional member null means the same as absent, whereas null in a required member
        // loses the event.
        QTest::newRow("engine_state pj_version null")
            << QByteArray(R"({"type":"engine_state","state":"started","pj_version":null})")
            << std::optional<SipEvent>(EngineStateEvent{"started", std::nullopt});
        // Optional covers absence only: a value of the wrong kind still loses the whole event.
        QTest::newRow("engine_state pj_version number")
            << QByteArray(R"({"type":"engine_state","state":"started","pj_version":5})") << none();
        QTest::newRow("incoming_call without header and ringtone")
            << QByteArray(R"({"type":"incoming_call","call_id":1,"acc_id":0,"remote_uri":"a","remote_contact":"b"})")
            << std::optional<SipEvent>(IncomingCallEvent{1, 0, "a", "b", std::nullopt, std::nullopt});
        QTest::newRow("incoming_call ringtone null")
            << QByteArray(R"({"type":"incoming_call","call_id":1,"acc_id":0,"remote_uri":"a","remote_contact":"b",)"
                          R"("call_id_header":"h","ringtone":null})")
            << std::optional<SipEvent>(IncomingCallEvent{1, 0, "a", "b", QString("h"), std::nullopt});
        QTest::newRow("incoming_call ringtone number")
            << QByteArray(R"({"type":"incoming_call","call_id":1,"acc_id":0,"remote_uri":"a","remote_contact":"b",)"
                          R"("ringtone":3})")
            << none();
        QTest::newRow("incoming_call call_id_header flag")
            << QByteArray(R"({"type":"incoming_call","call_id":1,"acc_id":0,"remote_uri":"a","remote_contact":"b",)"
                          R"("call_id_header":true})")
            << none();
        // The holds are plain flags in the record, not optionals, so a missing or null one reads
        // as false.
        QTest::newRow("call_media_state without holds")
            << QByteArray(R"({"type":"call_media_state","call_id":1,"audio_active":false})")
            << std::optional<SipEvent>(CallMediaStateEvent{1, false, false, false});
        QTest::newRow("call_media_state holds null")
            << QByteArray(R"({"type":"call_media_state","call_id":1,"audio_active":true,"local_hold":null,)"
                          R"("remote_hold":null})")
            << std::optional<SipEvent>(CallMediaStateEvent{1, true, false, false});
        QTest::newRow("call_media_state remote_hold 1")
            << QByteArray(R"({"type":"call_media_state","call_id":1,"audio_active":true,"remote_hold":1})") << none();
        QTest::newRow("call_media_state local_hold text")
            << QByteArray(R"({"type":"call_media_state","call_id":1,"audio_active":true,"local_hold":"true"})")
            << none();

        // Call states: the seven names exactly, anything else Unknown.
        const QByteArray callState =
            R"({"type":"call_state","call_id":1,"acc_id":0,"last_status":0,"last_reason":"","remote_uri":"",)"
            R"("incoming":true,"connect_duration_ms":0,"state":%1})";
        // The placeholder stands without quotes in the template, so the caller passes the JSON
        // quotes along with the name: "\"EARLY\"" becomes "state":"EARLY". The template is copied
        // first because replace changes the array in place. The remaining values of the record
        // repeat those fixed in the template.
        auto stateRow = [&](const char *name, const char *state, std::optional<CallState> expected) {
            std::optional<SipEvent> event;
            if (expected) event = CallStateEvent{1, 0, *expected, 0, "", "", true, 0};
            QTest::newRow(name) << QByteArray(callState).replace("%1", state) << event;
        };
        stateRow("state NULL", "\"NULL\"", CallState::Null);
        stateRow("state CALLING", "\"CALLING\"", CallState::Calling);
        stateRow("state INCOMING", "\"INCOMING\"", CallState::Incoming);
        stateRow("state EARLY", "\"EARLY\"", CallState::Early);
        stateRow("state CONNECTING", "\"CONNECTING\"", CallState::Connecting);
        stateRow("state CONFIRMED", "\"CONFIRMED\"", CallState::Confirmed);
        stateRow("state DISCONNECTED", "\"DISCONNECTED\"", CallState::Disconnected);
        // Names are matched with their case. The event survives with state Unknown, so a state
        // name that is not recognised does not hide the call's other data.
        stateRow("state lower case", "\"confirmed\"", CallState::Unknown);
        stateRow("state empty", "\"\"", CallState::Unknown);
        stateRow("state other word", "\"RINGING\"", CallState::Unknown);

        // Integers: whole numbers that fit 64 bits.
        const QByteArray log = R"({"type":"log","msg":"m","level":%1})";
        QTest::newRow("level negative") << QByteArray(log).replace("%1", "-1")
                                        << std::optional<SipEvent>(LogEvent{-1, "m"});
        // 4294967296 is 2^32; cut to 32 bits it would read as 0.
        QTest::newRow("level beyond 32 bits")
            << QByteArray(log).replace("%1", "4294967296") << std::optional<SipEvent>(LogEvent{4294967296LL, "m"});
        // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. The event is
        // expected to be lost, not to carry a clamped or wrapped level.
        QTest::newRow("level beyond 64 bits") << QByteArray(log).replace("%1", "9223372036854775808") << none();
        QTest::newRow("ip_change ids -1")
            << QByteArray(R"({"type":"ip_change","op":1,"status":0,"acc_id":-1,"call_id":-1,"done":false})")
            << std::optional<SipEvent>(IpChangeEvent{1, 0, -1, -1, false});

        // Members the records do not name are ignored; "type" may stand anywhere.
        QTest::newRow("extra members")
            << QByteArray(R"({"type":"dtmf","call_id":1,"digit":"5","src":"x","state_code":3,"extra":[1,{}]})")
            << std::optional<SipEvent>(DtmfEvent{1, "5"});
        QTest::newRow("type last") << QByteArray(R"({"call_id":1,"digit":"5","type":"dtmf"})")
                                   << std::optional<SipEvent>(DtmfEvent{1, "5"});
        QTest::newRow("non-ascii texts")
            << QByteArray(R"({"type":"error","title":"Überweisung","reason":"\u00e4 \ud83d\ude00","status":1})")
            << std::optional<SipEvent>(ErrorEvent{"Überweisung", QString::fromUtf8("ä 😀"), 1});

        // Unknown types always give a value, whatever else the object holds.
        auto unknown = [](const char *type) { return std::optional<SipEvent>(UnknownEvent{type}); };
        QTest::newRow("unknown suspend_state")
            << QByteArray(R"({"type":"suspend_state","suspended":true})") << unknown("suspend_state");
        QTest::newRow("unknown alone") << QByteArray(R"({"type":"something_new"})") << unknown("something_new");
        // An empty type is still a text and gives a value; a missing, null or numeric type gives
        // none.
        QTest::newRow("unknown empty type") << QByteArray(R"({"type":""})") << unknown("");
        QTest::newRow("known name in upper case") << QByteArray(R"({"type":"REG_STATE"})") << unknown("REG_STATE");
        // The text in call_id would lose a dtmf event. Here it does no harm, because the differing
        // case makes the type unknown and its members are not checked.
        QTest::newRow("known name mixed case") << QByteArray(R"({"type":"Dtmf","call_id":"x"})") << unknown("Dtmf");

        // No event at all.
        QTest::newRow("empty text") << QByteArray() << none();
        QTest::newRow("not json") << QByteArray("type=log") << none();
        QTest::newRow("truncated") << QByteArray("{\"type\":\"log\",\"level\":3,\"msg\":\"a") << none();
        // The element inside is a valid log event, so the row fails to decode only because the
        // outermost value is an array.
        QTest::newRow("array") << QByteArray(R"([{"type":"log","level":3,"msg":"a"}])") << none();
        QTest::newRow("string") << QByteArray(R"("log")") << none();
        QTest::newRow("type missing") << QByteArray(R"({"level":3,"msg":"a"})") << none();
        QTest::newRow("type null") << QByteArray(R"({"type":null})") << none();
        QTest::newRow("type number") << QByteArray(R"({"type":7})") << none();
    }

    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<SipEvent>, expected);
        const std::optional<SipEvent> actual = SipEvent::parse(json);
        // Must come before the dereferences below: on a mismatch QCOMPARE leaves the function.
        // Where both are empty, this is the whole test.
        QCOMPARE(actual.has_value(), expected.has_value());
        if (expected) {
            // Compared separately so that a wrong type is reported by its name; the comparison of
            // the records can only show the JSON.
            QCOMPARE(actual->typeText(), expected->typeText());
            QVERIFY2(*actual == *expected, json.constData());
        }
    }

    void bridgeWriterRoundTrip_data()
    {
        namespace ev = ksip::events;
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<SipEvent>("expected");
        // Taking the record as a SipEvent parameter converts it to the column's type, which the
        // stream operator needs exactly.
        auto row = [](const char *name, const std::string &json, SipEvent expected) {
            QTest::newRow(name) << QByteArray::fromStdString(json) << expected;
        };

        // The writer receives only the version; the state "started" is its own addition.
        row("engine_state", ev::engineState("5.1.65"), EngineStateEvent{"started", QString("5.1.65")});
        row("reg_state", ev::regState(0, true, 200, "OK", 600, "sip:100@example.org"),
            RegStateEvent{0, true, 200, "OK", "sip:100@example.org"});
        // Zero and empty text are values here, not absences: the required status_code and reason
        // must still be written.
        row("reg_state lost connection", ev::regState(1, false, 0, "", 0, "sip:a@b"),
            RegStateEvent{1, false, 0, "", "sip:a@b"});
        // 4294967295 is the largest unsigned 32-bit value; passed through a signed 32-bit integer
        // it would come back as -1. The expiry is given the same value but has no counterpart in
        // the record.
        row("reg_state largest status", ev::regState(1, false, 4294967295u, "x", 4294967295u, "u"),
            RegStateEvent{1, false, 4294967295LL, "x", "u"});
        row("incoming_call with ringtone",
            ev::incomingCall(2, 0, "\"Anna \\\"A\\\"\" <sip:200@b>", "<sip:200@10.0.0.1>", "cid@h", "klassisch"),
            IncomingCallEvent{2, 0, "\"Anna \\\"A\\\"\" <sip:200@b>", "<sip:200@10.0.0.1>", QString("cid@h"),
                              QString("klassisch")});
        // The two empty texts are expected back differently: the header as a present but empty
        // string, the ringtone as no value.
        row("incoming_call without ringtone", ev::incomingCall(3, 1, "sip:a@b", "", "", ""),
            IncomingCallEvent{3, 1, "sip:a@b", "", QString(""), std::nullopt});
        // The same number is cast to the writer's enum and to the parser's, so both must list
        // their states in the same order. A state inserted in only one of them shifts the rest and
        // fails these rows.
        for (int s = 0; s <= int(ev::CallStateName::Disconnected); ++s) {
            const auto name = ev::CallStateName(s);
            ev::CallStateFields f;
            f.callId = s;
            f.accId = 0;
            f.state = ev::callStateText(name);
            f.stateCode = uint32_t(s);
            f.lastStatus = 180;
            f.lastReason = "Ringing";
            f.remoteUri = "sip:200@example.org";
            f.localUri = "sip:100@example.org";
            // Alternates so that both values of the flag pass through the writer: state 2 is
            // incoming, state 3 is not.
            f.incoming = s % 2 == 0;
            // 2592000000 ms is 30 days and exceeds 2147483647, the signed 32-bit maximum, so a
            // narrower duration anywhere on the way would show.
            f.connectDurationMs = 2592000000LL;
            QTest::addRow("call_state %s", ev::callStateText(name))
                << QByteArray::fromStdString(ev::callState(f))
                << SipEvent(CallStateEvent{s, 0, CallState(s), 180, "Ringing", "sip:200@example.org", s % 2 == 0,
                                           2592000000LL});
        }
        // The two holds differ, so exchanging them in the writer or the parser would be noticed.
        row("call_media_state", ev::callMediaState(4, true, false, true), CallMediaStateEvent{4, true, false, true});
        row("transfer_status", ev::transferStatus(4, 200, "OK", true), TransferStatusEvent{4, 200, "OK", true});
        row("transfer_request", ev::transferRequest(4, "sip:300@example.org"),
            TransferRequestEvent{4, "sip:300@example.org"});
        row("dtmf", ev::dtmf(4, "*"), DtmfEvent{4, "*"});
        // Tab, line break, control byte, quote and backslash may not stand bare in a JSON string.
        // The writer has to escape them, and the parser must restore the same text.
        row("log with control characters", ev::log(2, "warning a\tb\r\nc \x01 \"q\" \\"),
            LogEvent{2, "warning a\tb\r\nc \x01 \"q\" \\"});
        // Invalid bytes from the stack become U+FFFD instead of losing the whole event.
        row("log with invalid UTF-8",
            ev::log(1, "Stra\xdf"
                       "e \xc3\xa4"),
            LogEvent{1, QString::fromUtf8("Stra\xef\xbf\xbd"
                                          "e ä")});
        row("error", ev::error("callMake", "Not found", 404, "call.cpp:10"), ErrorEvent{"callMake", "Not found", 404});
        // Accounts and calls are passed in all four rows, but the expected ids depend on the first
        // argument: 1 and 7 give -1 for both, 3 keeps the account 2 alone, and 5 keeps account 2
        // and call 7. Only 7 sets the done flag.
        row("ip_change start", ev::ipChange(1, 0, 7, 7), IpChangeEvent{1, 0, -1, -1, false});
        row("ip_change account", ev::ipChange(3, 0, 2, 7), IpChangeEvent{3, 0, 2, -1, false});
        row("ip_change call", ev::ipChange(5, 70013, 2, 7), IpChangeEvent{5, 70013, 2, 7, false});
        row("ip_change done", ev::ipChange(7, 0, 2, 7), IpChangeEvent{7, 0, -1, -1, true});
        // The bridge writes this type, but there is no record for it, so just its name survives.
        row("suspend_state", ev::suspendState(true), UnknownEvent{"suspend_state"});
    }

    void bridgeWriterRoundTrip()
    {
        QFETCH(QByteArray, json);
        QFETCH(SipEvent, expected);
        const auto actual = SipEvent::parse(json);
        // Every text from the writer must decode, so an empty result is a failure in each row; the
        // JSON is printed to show which text was refused.
        QVERIFY2(actual.has_value(), json.constData());
        QCOMPARE(actual->typeText(), expected.typeText());
        QVERIFY2(*actual == expected, json.constData());
    }

    void callStateTexts()
    {
        // Runs up to and including Unknown, so it covers the whole enum only while Unknown stays
        // last. For Unknown the text is empty, and the empty text leads back to Unknown.
        for (int s = 0; s <= int(CallState::Unknown); ++s) {
            const auto state = CallState(s);
            QCOMPARE(callStateFromText(callStateText(state)), std::optional<CallState>(state));
        }
        QCOMPARE(callStateText(CallState::Unknown), QString());
        // The lookup reports an unmatched name as no value, while decoding the same text within a
        // call_state event yields Unknown.
        QCOMPARE(callStateFromText("confirmed"), std::nullopt);
        QCOMPARE(callStateFromText("RINGING"), std::nullopt);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(SipEventTest)
#include "tst_sip_event.moc"
