// The wire format of every event type, byte for byte.

#include "events.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ksip;

// Checks the bridge's text functions by calling them directly, with no engine, network or event
// queue involved. Qt Test runs each slot once per row of the table filled by the slot of the same
// name plus `_data`. One pair compares whole events with literal JSON, one sends awkward bytes
// through a single event builder, and the rest feed log lines to the secret scrubber and to the
// filter for developer-only messages. The slots share no state, so they can run singly and in any
// order.
class EventTextsTest : public QObject {
    Q_OBJECT

private slots:
    // The builders run while the table is being filled, so golden() sees only finished bytes. The
    // expected texts are raw strings compared as they stand, which makes key order and the absence
    // of spaces part of the format.
    void golden_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");

        auto row = [](const char *name, const std::string &actual, const char *expected) {
            QTest::newRow(name) << QByteArray::fromStdString(actual) << QByteArray(expected);
        };
        row("engine_state", events::engineState("5.1.65"),
            R"({"type":"engine_state","state":"started","pj_version":"5.1.65"})");
        row("reg_state inactive", events::regState(3, false, 403, "Forbidden", 0, "sip:100@example.org"),
            R"({"type":"reg_state","acc_id":3,"active":false,"status_code":403,"reason":"Forbidden","expires_s":0,"uri":"sip:100@example.org"})");
        // 4294967295 is the largest unsigned 32-bit value; had it passed through a signed 32-bit
        // integer, the text would read -1.
        row("reg_state expires as unsigned", events::regState(0, true, 200, "OK", 4294967295u, "sip:a@b"),
            R"({"type":"reg_state","acc_id":0,"active":true,"status_code":200,"reason":"OK","expires_s":4294967295,"uri":"sip:a@b"})");
        // An empty ringtone leaves its key out altogether, while the empty remote_contact in the
        // next row is still written as "".
        row("incoming_call without ringtone",
            events::incomingCall(1, 0, "<sip:200@b>", "<sip:200@10.0.0.1>", "abc@host", ""),
            R"({"type":"incoming_call","call_id":1,"acc_id":0,"remote_uri":"<sip:200@b>","remote_contact":"<sip:200@10.0.0.1>","call_id_header":"abc@host"})");
        row("incoming_call with ringtone", events::incomingCall(2, 0, "sip:a@b", "", "x", "klassisch"),
            R"({"type":"incoming_call","call_id":2,"acc_id":0,"remote_uri":"sip:a@b","remote_contact":"","call_id_header":"x","ringtone":"klassisch"})");
        events::CallStateFields f;
        f.callId = 4;
        f.accId = 0;
        f.state = "CONFIRMED";
        f.stateCode = 5;
        f.lastStatus = 200;
        f.lastReason = "OK";
        f.remoteUri = "sip:200@b";
        f.localUri = "sip:100@b";
        f.incoming = true;
        // Too large for 32 bits: truncated, 5000000000 would come out as 705032704, so this row
        // holds the duration to a 64-bit path.
        f.connectDurationMs = 5000000000LL;
        row("call_state", events::callState(f),
            R"({"type":"call_state","call_id":4,"acc_id":0,"state":"CONFIRMED","state_code":5,"last_status":200,"last_reason":"OK","remote_uri":"sip:200@b","local_uri":"sip:100@b","incoming":true,"connect_duration_ms":5000000000})");
        row("call_media_state", events::callMediaState(4, true, false, true),
            R"({"type":"call_media_state","call_id":4,"audio_active":true,"local_hold":false,"remote_hold":true})");
        row("transfer_status", events::transferStatus(4, 180, "Ringing", false),
            R"({"type":"transfer_status","call_id":4,"status_code":180,"reason":"Ringing","final":false})");
        row("transfer_request", events::transferRequest(4, "sip:300@b"),
            R"({"type":"transfer_request","call_id":4,"dst_uri":"sip:300@b"})");
        // Call id 0 is an ordinary id and is written as such, and the digit is a string, not a
        // number.
        row("dtmf", events::dtmf(0, "5"), R"({"type":"dtmf","call_id":0,"digit":"5"})");
        row("log", events::log(2, "warning liblinphone: x"),
            R"({"type":"log","level":2,"msg":"warning liblinphone: x"})");
        row("error", events::error("libStart", "failed", -5, "engine.cpp:12"),
            R"({"type":"error","title":"libStart","reason":"failed","status":-5,"src":"engine.cpp:12"})");
        // The ids passed in are 3 and 4, yet both must be written as -1: which ids an ip_change
        // event shows depends on the step, not on what the caller supplies.
        row("ip_change step 1 hides identifiers", events::ipChange(1, 0, 3, 4),
            R"({"type":"ip_change","op":1,"status":0,"acc_id":-1,"call_id":-1,"done":false})");
        // At step 3 account 2 appears, but call 4 is still replaced by -1.
        row("ip_change step 3 names the account", events::ipChange(3, 0, 2, 4),
            R"({"type":"ip_change","op":3,"status":0,"acc_id":2,"call_id":-1,"done":false})");
        row("ip_change step 6 names both", events::ipChange(6, 70013, 2, 4),
            R"({"type":"ip_change","op":6,"status":70013,"acc_id":2,"call_id":4,"done":false})");
        // Here 0 is passed for both ids and -1 must come out, although 0 is a real id in other
        // events. This is also the one row where done is true.
        row("ip_change done", events::ipChange(7, 0, 0, 0),
            R"({"type":"ip_change","op":7,"status":0,"acc_id":-1,"call_id":-1,"done":true})");
        row("suspend_state", events::suspendState(true), R"({"type":"suspend_state","suspended":true})");
    }

    void golden()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        QCOMPARE(actual, expected);
        // QCOMPARE leaves the function on a mismatch, so parsing is reached only when the bytes
        // agree; it then catches an expected text that is itself malformed JSON.
        QJsonParseError error{};
        QJsonDocument::fromJson(actual, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // `written` is what must stand between the quotes of the JSON string, without the quotes
    // themselves.
    void escaping_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("quote backslash tab 0x01") << QByteArray("a\"b\\c\td\x01") << QByteArray(R"(a\"b\\c\td\u0001)");
        QTest::newRow("line ends") << QByteArray("x\r\ny") << QByteArray(R"(x\r\ny)");
        QTest::newRow("0x1f lower-case hex") << QByteArray("\x1f") << QByteArray(R"(\u001f)");
        // The explicit length 3 is needed because a QByteArray made from a plain literal would end
        // at the NUL and hold only "a".
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QByteArray(R"(a\u0000b)");
        // JSON requires escapes only for the quote, the backslash and bytes below 0x20, so 0x7f
        // stays raw.
        QTest::newRow("DEL unchanged") << QByteArray("\x7f") << QByteArray("\x7f");
        QTest::newRow("umlaut passes") << QByteArray("\xc3\xa4") << QByteArray("\xc3\xa4");
        QTest::newRow("four-byte sequence passes") << QByteArray("\xf0\x9f\x93\x9e") << QByteArray("\xf0\x9f\x93\x9e");
        // EF BF BD is U+FFFD, the replacement character, in UTF-8. Only the bad byte is replaced;
        // its neighbours stay.
        QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << QByteArray("a\xef\xbf\xbdz");
        QTest::newRow("latin-1 byte") << QByteArray("M\xfcller") << QByteArray("M\xef\xbf\xbdller");
        // C3 announces a two-byte sequence but the input stops there, so the encoder must check
        // the remaining length before looking at the next byte.
        QTest::newRow("truncated sequence at end") << QByteArray("ab\xc3") << QByteArray("ab\xef\xbf\xbd");
        // C0 AF is an overlong form of "/", which UTF-8 forbids. Each byte is replaced on its own,
        // hence two replacement characters.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd");
        // ED A0 80 would decode to U+D800, half of a surrogate pair. Three rejected bytes give
        // three replacements.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    }

    void escaping()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, written);
        const auto text = QByteArray::fromStdString(events::dtmf(0, value.toStdString()));
        QCOMPARE(text, QByteArray(R"({"type":"dtmf","call_id":0,"digit":")") + written + "\"}");
        // Whatever the stack hands over, the event must still decode.
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(text, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(doc.isObject());
    }

    // Each row names a `secret` that must vanish and a neighbouring text, `kept`, that must
    // survive, so masking too much fails as well as masking too little.
    void scrubbing_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("kept");
        // clang-format off
        QTest::newRow("Authorization in a REGISTER")
            << "REGISTER sip:b SIP/2.0\r\nVia: SIP/2.0/UDP x\r\nAuthorization: Digest username=\"100\", "
               "realm=\"b\", nonce=\"n\", response=\"0123456789abcdef\"\r\nContent-Length: 0\r\n"
            << "0123456789abcdef" << "Content-Length: 0";
        // Differs from the row above in its lower-case header name and bare \n line ends. The To
        // line shows that masking stops at the end of the header's line.
        QTest::newRow("Proxy-Authorization, other case")
            << "INVITE sip:a SIP/2.0\nproxy-authorization: Digest response=\"feedface\"\nTo: <sip:a>"
            << "feedface" << "To: <sip:a>";
        QTest::newRow("SDES key") << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4"
                                  << "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz" << "AES_CM_128_HMAC_SHA1_80";
        // clang-format on
        // Hostile lengths: a packet the stack could not parse lands in the log whole.
        QTest::newRow("40,000 characters after inline:")
            << "unparsable: a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + QString(40000, 'K') + " tail"
            << QString(64, 'K') << " tail";
        // clang-format off
        QTest::newRow("1 MB line with a key at its end")
            << QString(1 << 20, 'x') + " INLINE:c2VjcmV0a2V5c2VjcmV0a2V5|2^31" << "c2VjcmV0a2V5c2VjcmV0a2V5"
            << "|2^31";
        // Spaces before the header name and before the colon must not hide it. Looking for just
        // eight f's catches a value masked only in part.
        QTest::newRow("1 MB Authorization value")
            << "MESSAGE sip:a SIP/2.0\r\n  Authorization  : Digest response=\"" + QString(1 << 20, 'f') +
                   "\"\r\nCall-ID: 1"
            << "ffffffff" << "Call-ID: 1";
        // clang-format on
    }

    // Texts that must come through unchanged.
    void scrubbingKeepsOtherText_data()
    {
        QTest::addColumn<QString>("line");
        // With nothing after the colon there is no key to mask, so not even *** may be added.
        QTest::newRow("inline: without a key") << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:";
        // The word sits inside a longer header name, so the scrubber has to match the whole name.
        QTest::newRow("header that only ends in Authorization") << "X-Authorization-Hint: none";
        QTest::newRow("Authorization not at a line start") << "Via: x Authorization: y";
        QTest::newRow("1 MB of plain text") << QString(1 << 20, 'a');
    }

    void scrubbingKeepsOtherText()
    {
        QFETCH(QString, line);
        QCOMPARE(QString::fromStdString(scrubSecrets(line.toStdString())), line);
    }

    void scrubbing()
    {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        QFETCH(QString, kept);
        const auto scrubbed = QString::fromStdString(scrubSecrets(line.toStdString()));
        QVERIFY2(!scrubbed.contains(secret), qPrintable(scrubbed));
        // The marker shows that the secret was masked, not that its part of the line was silently
        // dropped.
        QVERIFY(scrubbed.contains("***"));
        QVERIFY(scrubbed.contains(kept));
    }

    // Stack lines about its inner workings stay out of the events; everything that
    // could matter to a user, or merely resembles such a line, stays in.
    void stackLinesForDevelopers_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("forDevelopers");
        QTest::newRow("echo canceller timing") << "Getting reference signal but no echo to synchronize on." << true;
        QTest::newRow("echo canceller start") << "Not enough ref samples, using zeroes" << true;
        QTest::newRow("no capture card") << "No card defined for capture!" << true;
        QTest::newRow("no playback card") << "No card defined for playback!" << true;
        QTest::newRow("sound buffer tuning") << "alsa_set_params: periodsize:256 Using 256" << true;
        // Also about ALSA, like the tuning line above, but a device that cannot be opened matters
        // to the user, so the filter cannot go by topic.
        QTest::newRow("sound card failure") << "Could not open ALSA device default" << false;
        QTest::newRow("a registration failure") << "Registration failed: 403 Forbidden" << false;
        // The same words as a filtered message, but behind a prefix: patterns count only at the
        // start of a line.
        QTest::newRow("the pattern later in a line") << "peer said: No card defined for capture!" << false;
        QTest::newRow("empty") << "" << false;
    }

    void stackLinesForDevelopers()
    {
        QFETCH(QString, message);
        QFETCH(bool, forDevelopers);
        QCOMPARE(stackLineForDevelopers(message.toStdString()), forDevelopers);
    }
};

QTEST_GUILESS_MAIN(EventTextsTest)
#include "tst_event_texts.moc"
