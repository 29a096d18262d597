// Extra-header rules, header trimming and the call-state mapping, without a stack.

#include "call_rules.h"

#include <QTest>

using namespace ksip;
using events::CallStateName;
using S = StackCallState;

// Checks the pure rules behind calls with fixed tables of input and expected result: which
// extra-header texts parse, how header text is trimmed, which transfer targets pass and in what
// form they are dialled, and which reports a run of stack states yields. Each test slot takes its
// rows from the slot of the same name ending in _data. The state rows go through run and describe,
// which turn the mapper's reports into one line of text, so a whole call is compared as a string.
// The metatype declaration lets a vector of headers serve as a table column.
Q_DECLARE_METATYPE(std::vector<ksip::ExtraHeader>)

namespace {

// Writes each report as state, status and reason, joined by " | ". An empty reason still leaves
// the space before it, so CALLING with status 0 becomes "CALLING 0 " and shows two spaces before
// the bar in the expected texts.
QString describe(const std::vector<CallStateReport> &reports)
{
    QStringList parts;
    for (const auto &r : reports)
        parts << QString("%1 %2 %3")
                     .arg(events::callStateText(r.state))
                     .arg(r.status)
                     .arg(QString::fromStdString(r.reason));
    return parts.join(" | ");
}

// One input for the mapper: a stack state and the end details delivered with it.
struct Step {
    StackCallState state;
    CallEndInfo end;
};

// Plays a whole call through one fresh mapper and returns everything it reported. A refusal other
// than 0 stands for a final code chosen on this side, and 0 means there was none.
QString run(bool incoming, const std::vector<Step> &steps, uint32_t refusal = 0)
{
    // One mapper serves all steps, because what it reports depends on the direction and on the
    // states it has already seen.
    CallStateMapper mapper(incoming);
    // The refusal is noted before the first state, so it is already known when the ending state
    // arrives.
    if (refusal) mapper.noteLocalRefusal(refusal, reasonPhrase(refusal));
    std::vector<CallStateReport> all;
    for (const auto &step : steps) {
        // Kept in a variable because both iterators below must come from the same vector, and a
        // second call would feed the state to the mapper twice.
        auto reports = mapper.onStackState(step.state, step.end);
        all.insert(all.end(), reports.begin(), reports.end());
    }
    return describe(all);
}

} // namespace

class CallRulesTest : public QObject {
    Q_OBJECT

private slots:
    void acceptedHeaderTexts_data()
    {
        // Column names and types here must match the QFETCH lines of the test slot, and each row
        // streams its values in column order.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<ExtraHeader>>("expected");

        // A null QByteArray, which the test slot turns into a null pointer. No text is a valid
        // input that yields an empty list, not a refusal.
        QTest::newRow("null-like empty") << QByteArray() << std::vector<ExtraHeader>{};
        QTest::newRow("two lines in order")
            << QByteArray("X-Kavoro-CLI: +4930123\nX-Kavoro-Waehlauftrag: 0f8fad5b-d9cb-469f-a165-70867728950e")
            << std::vector<ExtraHeader>{{"X-Kavoro-CLI", "+4930123"},
                                        {"X-Kavoro-Waehlauftrag", "0f8fad5b-d9cb-469f-a165-70867728950e"}};
        // Splitting at LF gives "X-A: 1\r", "\r", an empty line and "X-B: 2\r". Once the CR is
        // dropped, the second and third are both empty and skipped, leaving two headers.
        QTest::newRow("CR before LF dropped, empty line skipped")
            << QByteArray("X-A: 1\r\n\r\n\nX-B: 2\r\n") << std::vector<ExtraHeader>{{"X-A", "1"}, {"X-B", "2"}};
        QTest::newRow("leading spaces go, trailing stay")
            << QByteArray("X-Pad:  v  ") << std::vector<ExtraHeader>{{"X-Pad", "v  "}};
        // Only the first colon separates name from value, so the value keeps its own colon as
        // "sip:a@b". No space is needed after the separator.
        QTest::newRow("lower-case x, digits, colon in value")
            << QByteArray("x-9a:sip:a@b") << std::vector<ExtraHeader>{{"x-9a", "sip:a@b"}};
        // The longest accepted value. The space after the colon is not counted, and the refused
        // table holds the neighbouring case of 257.
        QTest::newRow("value of 256 characters") << QByteArray("X-Long: " + QByteArray(256, 'a'))
                                                 << std::vector<ExtraHeader>{{"X-Long", std::string(256, 'a')}};
    }

    void acceptedHeaderTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<ExtraHeader>, expected);
        // constData() of a null QByteArray points to an empty string, so the null pointer has to
        // be passed explicitly to reach that case.
        const auto parsed = parseExtraHeaders(text.isNull() ? nullptr : text.constData());
        // QVERIFY leaves the slot on failure, so the optional is not dereferenced below when it is
        // empty.
        QVERIFY(parsed.has_value());
        // Equal sizes are required first, which keeps the index in the loop within the parsed
        // list.
        QCOMPARE(parsed->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(QString::fromStdString((*parsed)[i].name), QString::fromStdString(expected[i].name));
            QCOMPARE(QString::fromStdString((*parsed)[i].value), QString::fromStdString(expected[i].value));
        }
    }

    void refusedHeaderTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("name not X-") << QByteArray("Kavoro-CLI: 1");
        // The prefix alone is no name: at least one character must follow "X-".
        QTest::newRow("name only X-") << QByteArray("X-: 1");
        QTest::newRow("underscore in name") << QByteArray("X-Kavoro_CLI: 1");
        QTest::newRow("nothing after colon") << QByteArray("X-Kavoro-CLI:");
        QTest::newRow("only spaces after colon") << QByteArray("X-Kavoro-CLI:   ");
        QTest::newRow("line begins with colon") << QByteArray(": value");
        QTest::newRow("no colon") << QByteArray("X-Kavoro-CLI 1");
        QTest::newRow("value of 257 characters") << QByteArray("X-Long: " + QByteArray(257, 'a'));
        QTest::newRow("tab in value") << QByteArray("X-Tab: a\tb");
        QTest::newRow("space before colon") << QByteArray("X-Kavoro-CLI : 1");
        // A CR is dropped only at the end of a line. Inside a value it refuses the text, so
        // "Injected: yes" can't pass as part of a header.
        QTest::newRow("lone CR inside value") << QByteArray("X-A: 1\rInjected: yes");
        QTest::newRow("non-ASCII byte") << QByteArray("X-A: caf\xc3\xa9");
        QTest::newRow("DEL byte") << QByteArray("X-A: a\x7f");
        // Parsing is all or nothing: the valid first line is not returned when a later one is
        // refused.
        QTest::newRow("one bad line spoils all") << QByteArray("X-Good: 1\nVia: evil");
    }

    void refusedHeaderTexts()
    {
        QFETCH(QByteArray, text);
        // A refusal is an empty optional, distinct from the empty list that stands for a text
        // without headers.
        QVERIFY(!parseExtraHeaders(text.constData()).has_value());
    }

    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("spaces around") << "  buero  " << "buero";
        // Tabs and spaces go at both ends, while CR and LF go at the end only, as the leading CR
        // row below shows.
        QTest::newRow("tabs, CR and LF") << "\t klassisch\t\r\n" << "klassisch";
        QTest::newRow("inner space kept") << " a b " << "a b";
        QTest::newRow("only blanks") << " \t\r\n" << "";
        QTest::newRow("leading CR not removed") << "\rx" << "\rx";
        // clang-format on
    }

    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(trimHeaderText(text.toStdString())), expected);
    }

    // WHEN the stack walks a call through its states THEN the bridge tells each of its
    // own states once, in order, with DISCONNECTED last and the right final status.
    // Transfer targets asked for by the other side: only the account's own host, and
    // nothing in the URI that sends the request elsewhere. An allowed one is dialled in
    // its plain form (never longer than the target, as the stack's text is overwritten).
    void transferTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("dialled");
        QTest::newRow("own domain") << "sip:carol@example.org" << true << "sip:carol@example.org";
        // The host is compared without regard to case but dialled as written. The port stays,
        // while the display name and brackets go.
        QTest::newRow("own domain, other case, port, angle brackets")
            << "\"Carol\" <sip:carol@EXAMPLE.org:5070>" << true << "sip:carol@EXAMPLE.org:5070";
        // The plain form drops both parameters and turns sips into sip.
        QTest::newRow("user and transport parameters")
            << "sips:+4930123@example.org;user=phone;transport=tls" << true << "sip:+4930123@example.org";
        QTest::newRow("unknown transport")
            << "<sip:carol@example.org;transport=sctp>" << true << "sip:carol@example.org";
        // A semicolon before the @ belongs to the user part, so ";ext=1" is kept and not taken for
        // a URI parameter.
        QTest::newRow("semicolon in the user part")
            << "sip:carol;ext=1@example.org" << true << "sip:carol;ext=1@example.org";
        QTest::newRow("no user part") << "sip:example.org;transport=tcp" << true << "sip:example.org";
        QTest::newRow("foreign host") << "sip:carol@evil.example" << false << "";
        // The host must match as a whole, since "example.org.evil" merely starts with the
        // account's host.
        QTest::newRow("own domain as a suffix only") << "sip:carol@example.org.evil" << false << "";
        QTest::newRow("Route header parameter")
            << "<sip:carol@example.org?Route=%3Csip:evil.example;lr%3E>" << false << "";
        QTest::newRow("any header parameter") << "sip:carol@example.org?Subject=x" << false << "";
        QTest::newRow("maddr") << "sip:carol@example.org;maddr=203.0.113.9" << false << "";
        // Parameter names are matched without regard to case, so capitals do not get maddr past
        // the check.
        QTest::newRow("maddr in other case") << "sip:carol@example.org;MADDR=203.0.113.9" << false << "";
        QTest::newRow("lr") << "sip:carol@example.org;lr" << false << "";
        QTest::newRow("own domain in the user part only") << "sip:example.org@evil.example" << false << "";
        QTest::newRow("tel URI") << "tel:+4930123" << false << "";
        QTest::newRow("unclosed bracket") << "<sip:carol@example.org" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }

    void transferTargets()
    {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QFETCH(QString, dialled);
        std::string why;
        QCOMPARE(ksip::transferTargetAllowed(target.toStdString(), "example.org", why), allowed);
        // The explanation must be filled on every refusal and stay empty when the target is
        // allowed.
        QCOMPARE(why.empty(), allowed);
        // The plain form is defined only for allowed targets, so the dialled column of the refused
        // rows is not compared.
        if (!allowed) return;
        const std::string plain = ksip::plainTransferTarget(target.toStdString());
        QCOMPARE(QString::fromStdString(plain), dialled);
        // The two sizes are comparable because the targets are plain ASCII, with one byte for each
        // QString unit.
        QVERIFY(plain.size() <= size_t(target.size()));
    }

    // Each trace is computed by run while the table is being built, so the test slot has only two
    // strings left to compare.
    void stateMapping_data()
    {
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("expected");

        const CallEndInfo none{};
        const CallEndInfo busy{"SIP", 486, "Busy Here"};
        const CallEndInfo elsewhere{"SIP", 200, "Call completed elsewhere"};
        // A cause from another protocol than SIP. Its 16 must not appear as a status: the answered
        // call that ends with it reports 200.
        const CallEndInfo q850{"Q.850", 16, "Normal"};

        // Eleven stack states give five reports. OutgoingProgress, the pause and resume states,
        // the second StreamsRunning and the closing Released add nothing. An answered call that
        // ends without a cause gets 200.
        QTest::newRow("outgoing answered, hung up") << run(false, {{S::OutgoingInit, none},
                                                                   {S::OutgoingProgress, none},
                                                                   {S::OutgoingRinging, none},
                                                                   {S::Connected, none},
                                                                   {S::StreamsRunning, none},
                                                                   {S::Pausing, none},
                                                                   {S::Paused, none},
                                                                   {S::Resuming, none},
                                                                   {S::StreamsRunning, none},
                                                                   {S::End, none},
                                                                   {S::Released, none}})
                                                    << "CALLING 0  | EARLY 180 Ringing | CONNECTING 200 OK | CONFIRMED "
                                                       "200 OK | DISCONNECTED 200 Normal call clearing";
        QTest::newRow("outgoing busy")
            << run(false, {{S::OutgoingInit, none}, {S::OutgoingProgress, none}, {S::Error, busy}, {S::Released, none}})
            << "CALLING 0  | DISCONNECTED 486 Busy Here";
        QTest::newRow("outgoing ringing then early media: EARLY once")
            << run(false,
                   {{S::OutgoingInit, none}, {S::OutgoingRinging, none}, {S::OutgoingEarlyMedia, none}, {S::End, none}})
            << "CALLING 0  | EARLY 180 Ringing | DISCONNECTED 487 Request Terminated";
        // An incoming call starts at EARLY, without CALLING. Ending unanswered and without a cause
        // gives 487.
        QTest::newRow("incoming cancelled by the caller")
            << run(true, {{S::IncomingReceived, none}, {S::End, none}, {S::Released, none}})
            << "EARLY 180 Ringing | DISCONNECTED 487 Request Terminated";
        // A SIP cause from the stack takes precedence over the 487 an unanswered call would
        // otherwise get.
        QTest::newRow("incoming answered elsewhere") << run(true, {{S::IncomingReceived, none}, {S::End, elsewhere}})
                                                     << "EARLY 180 Ringing | DISCONNECTED 200 Call completed elsewhere";
        // The stack gives no cause here, so the 486 noted beforehand replaces the default 487.
        QTest::newRow("incoming refused here with 486") << run(true, {{S::IncomingReceived, none}, {S::End, none}}, 486)
                                                        << "EARLY 180 Ringing | DISCONNECTED 486 Busy Here";
        QTest::newRow("incoming refused, stack reports the code itself")
            << run(true, {{S::IncomingReceived, none}, {S::End, busy}}, 486)
            << "EARLY 180 Ringing | DISCONNECTED 486 Busy Here";
        QTest::newRow("incoming answered, remote holds, hangs up")
            << run(true, {{S::IncomingReceived, none},
                          {S::Connected, none},
                          {S::StreamsRunning, none},
                          {S::PausedByRemote, none},
                          {S::UpdatedByRemote, none},
                          {S::End, q850}})
            << "EARLY 180 Ringing | CONNECTING 200 OK | CONFIRMED 200 OK | DISCONNECTED 200 Normal call clearing";
        // Released ends the call by itself when neither End nor Error came before it.
        QTest::newRow("only Released") << run(false, {{S::OutgoingInit, none}, {S::Released, none}})
                                       << "CALLING 0  | DISCONNECTED 487 Request Terminated";
        QTest::newRow("nothing after DISCONNECTED") << run(false, {{S::OutgoingInit, none},
                                                                   {S::Error, busy},
                                                                   {S::Connected, none},
                                                                   {S::StreamsRunning, none},
                                                                   {S::End, none}})
                                                    << "CALLING 0  | DISCONNECTED 486 Busy Here";
        // An Error after the answer keeps its own code instead of the 200 of a normal hang-up. The
        // empty reason is filled with the standard phrase for 408.
        QTest::newRow("answered call that fails later keeps its failure code")
            << run(false, {{S::OutgoingInit, none},
                           {S::Connected, none},
                           {S::StreamsRunning, none},
                           {S::Error, CallEndInfo{"SIP", 408, ""}}})
            << "CALLING 0  | CONNECTING 200 OK | CONFIRMED 200 OK | DISCONNECTED 408 Request Timeout";
    }

    void stateMapping()
    {
        QFETCH(QString, trace);
        QFETCH(QString, expected);
        QCOMPARE(trace, expected);
    }
};

// Supplies a main function without a GUI application, so the test needs no display. The moc
// include below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CallRulesTest)
#include "tst_call_rules.moc"
