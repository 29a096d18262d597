// Calls between the bridge and sipp on loopback: headers on the wire, the call-state
// sequence, answering and refusing, cancelled calls, hold and resume, and what the
// operations say about calls that are gone.

#include "call_fixture.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

using namespace callfixture;

namespace {

// Holds the stack thread inside the event callback once, at the first call-state event
// after `arm`, until released: the stack thread is then busy, as while it sets up a call.
struct StackHolder {
    std::atomic<bool> armed{false};
    std::promise<void> held;
    std::promise<void> release;

    static StackHolder &instance()
    {
        static StackHolder holder;
        return holder;
    }
    static void callback(char *eventJson)
    {
        StackHolder &h = instance();
        const bool hold = std::strstr(eventJson, "\"type\":\"call_state\"") && h.armed.exchange(false);
        KsipEvents::callback(eventJson);
        if (!hold) return;
        h.held.set_value();
        h.release.get_future().wait();
    }
};

} // namespace

class CallSippTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    Engine engine_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
    }

    void init()
    {
        KsipEvents::instance().clear();
        QVERIFY(engine_.start());
    }

    void cleanup()
    {
        dumpEventsIfFailed();
        ksip_shutdown();
    }

    // WHEN the stack thread is busy THEN the sound-device list is still answered at once:
    // the call screen asks for it as its audio button appears, while the stack sets up
    // the call, and must not wait for it.
    void deviceListAnsweredWhileStackBusy()
    {
        ksip_shutdown();
        QVERIFY(engine_.start(true, &StackHolder::callback));
        const auto listText = [] {
            char *text = ksip_audio_list_devices();
            QByteArray copy(text);
            ksip_free(text);
            return copy;
        };
        const QByteArray idle = listText();

        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_answer.xml")));
        const int32_t account = engine_.addAccount(uas.hostPort());
        QVERIFY(account >= 0);
        StackHolder &holder = StackHolder::instance();
        std::future<void> held = holder.held.get_future();
        // Armed only after the make: its first call-state report comes from inside it,
        // while this thread waits for the identifier.
        const int32_t id = ksip_call_make(account, uas.uri("zelvano").toUtf8().constData(), nullptr);
        QVERIFY(id >= 0);
        holder.armed = true;
        QCOMPARE(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);

        auto listed = std::async(std::launch::async, listText);
        const bool answered = listed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        holder.release.set_value();
        QVERIFY2(answered, "the device list waited for the busy stack thread");
        QCOMPARE(listed.get(), idle);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
    }

    // WHEN a call carries the caller-ID and dial-job headers THEN both reach the wire
    // in that order with their values, on the INVITE only (not on the re-INVITE of a
    // hold nor on the BYE), and the call runs CALLING..DISCONNECTED once each.
    void outgoingCallCarriesHeadersInOrder()
    {
        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_answer.xml")));
        const QByteArray headers = "X-Kavoro-CLI: +493012345678\r\n\r\nX-Kavoro-Waehlauftrag: "
                                   "0f8fad5b-d9cb-469f-a165-70867728950e\nX-Kavoro-Test: a  b;c?d=e&f%25<x>\"q\"";
        const int32_t account = engine_.addAccount(uas.hostPort());
        QVERIFY(account >= 0);
        const int32_t id = ksip_call_make(account, uas.uri("zelvano").toUtf8().constData(), headers);
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());

        const QByteArray invite = uas.message("INVITE ");
        const int cli = invite.indexOf("\nX-Kavoro-CLI: +493012345678\r\n");
        const int job = invite.indexOf("\nX-Kavoro-Waehlauftrag: 0f8fad5b-d9cb-469f-a165-70867728950e\r\n");
        QVERIFY2(cli > 0 && job > cli, invite.constData());
        // Any printable value arrives as written.
        QVERIFY2(invite.contains("\nX-Kavoro-Test: a  b;c?d=e&f%25<x>\"q\"\r\n"), invite.constData());
        // The Request-URI and To carry none of them.
        QVERIFY2(!invite.left(invite.indexOf("\r\n")).contains('?'), invite.constData());
        QVERIFY2(!invite.contains("\nTo: <sip:zelvano@127.0.0.1?") && !invite.contains("\nTo: sip:zelvano@127.0.0.1?"),
                 invite.constData());

        // They belong to the INVITE alone: neither the re-INVITE of a hold nor the BYE repeats them.
        QCOMPARE(ksip_call_hold(id), 0);
        QVERIFY(!waitEvent(
                     "call_media_state",
                     [&](const QJsonObject &e) {
                         return e.value("call_id").toInt() == id && e.value("local_hold").toBool();
                     },
                     20000)
                     .isEmpty());
        const QByteArray reinvite = uas.message("INVITE ", 1);
        QVERIFY(!reinvite.isEmpty());
        QVERIFY2(!reinvite.contains("X-Kavoro"), reinvite.constData());

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        const QJsonObject last = waitState(id, "DISCONNECTED");
        QVERIFY(!last.isEmpty());
        QCOMPARE(uas.finish(), 0);
        const QByteArray bye = uas.message("BYE ");
        QVERIFY(!bye.isEmpty());
        QVERIFY2(!bye.contains("X-Kavoro"), bye.constData());
        QCOMPARE(statesOf(id), (QStringList{"CALLING", "EARLY", "CONNECTING", "CONFIRMED", "DISCONNECTED"}));
        QCOMPARE(last.value("last_status").toInt(), 200);
        QCOMPARE(last.value("incoming").toBool(), false);
        QCOMPARE(last.value("acc_id").toInt(), account);
        QVERIFY(last.value("remote_uri").toString().contains("zelvano@127.0.0.1"));
        QVERIFY(last.value("local_uri").toString().contains("alice@127.0.0.1"));
        QVERIFY(last.value("connect_duration_ms").toInteger() >= 0);
        // The call is gone: every operation on it says so.
        QCOMPARE(ksip_call_hangup(id, 0), -4);
        QCOMPARE(ksip_call_hold(id), -4);
        QCOMPARE(ksip_call_send_dtmf(id, nullptr), -4);
        QCOMPARE(ksip_call_set_mute(id, 1), -4);
    }

    void refusedHeaderTextPlacesNoCall_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("not X-") << QByteArray("Via: SIP/2.0/UDP evil");
        QTest::newRow("underscore") << QByteArray("X-Kavoro_CLI: 1");
        QTest::newRow("empty value") << QByteArray("X-Kavoro-CLI:");
        QTest::newRow("injected line") << QByteArray("X-Kavoro-CLI: 1\rContact: <sip:evil>");
        QTest::newRow("tab") << QByteArray("X-Kavoro-CLI: 1\t2");
        QTest::newRow("257 characters") << QByteArray("X-Kavoro-CLI: " + QByteArray(257, '1'));
    }

    void refusedHeaderTextPlacesNoCall()
    {
        QFETCH(QByteArray, headers);
        const int32_t account = engine_.addAccount("127.0.0.1:9");
        QVERIFY(account >= 0);
        KsipEvents::instance().clear();
        QCOMPARE(ksip_call_make(account, "sip:nobody@127.0.0.1:9", headers.constData()), -3);
        QCOMPARE(ksip_call_make(account, "", nullptr), -3);
        QCOMPARE(ksip_call_make(account, nullptr, nullptr), -3);
        QCOMPARE(ksip_call_make(account + 7, "sip:nobody@127.0.0.1:9", nullptr), -4);
        QTest::qWait(100);
        QVERIFY(KsipEvents::instance().ofType("call_state").isEmpty());
        QVERIFY(KsipEvents::instance().ofType("error").isEmpty());
    }

    void outgoingCallRefused_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("busy") << 486;
        QTest::newRow("declined") << 603;
        QTest::newRow("not found") << 404;
    }

    void outgoingCallRefused()
    {
        QFETCH(int, code);
        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_refuse.xml"), QMap<QString, QString>{{"CODE", QString::number(code)}}));
        const int32_t id =
            ksip_call_make_no_headers(engine_.addAccount(uas.hostPort()), uas.uri("zelvano").toUtf8().constData());
        QVERIFY(id >= 0);
        const QJsonObject last = waitState(id, "DISCONNECTED");
        QCOMPARE(last.value("last_status").toInt(), code);
        QCOMPARE(uas.finish(), 0);
        QTest::qWait(200);
        QCOMPARE(statesOf(id), (QStringList{"CALLING", "EARLY", "DISCONNECTED"}));
    }

    void incomingRingtoneHeader_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("body");
        // clang-format off
        QTest::addColumn<QString>("ringtone"); // empty: no "ringtone" key
        QTest::newRow("plain") << "X-Kavoro-Ringtone: buero" << "" << "buero";
        QTest::newRow("lower case, spaces around") << "x-kavoro-ringtone:   klassisch   " << "" << "klassisch";
        QTest::newRow("empty value") << "X-Kavoro-Ringtone:" << "" << "";
        QTest::newRow("absent") << "X-Other: 1" << "" << "";
        QTest::newRow("only in the body") << "X-Other: 1" << "a=X-Kavoro-Ringtone: buero" << "";
        // clang-format on
    }

    // WHEN a call comes in THEN "incoming_call" comes before any state of that call and
    // carries the ringtone header's value only when the header has one.
    void incomingRingtoneHeader()
    {
        QFETCH(QString, header);
        QFETCH(QString, body);
        QFETCH(QString, ringtone);
        const int32_t account = engine_.addAccount("127.0.0.1:9");
        Sipp uac;
        QStringList extra{"-set", "hdr", header};
        // clang-format off
        extra << "-set" << "body" << (body.isEmpty() ? QString("a=ptime:20") : body);
        // clang-format on
        QVERIFY(uac.startUac(scenario("uac_call.xml"), QString("127.0.0.1:%1").arg(engine_.port), "alice", extra));
        const QJsonObject incoming = KsipEvents::instance().waitForType("incoming_call", 20000);
        QVERIFY(!incoming.isEmpty());
        const int id = incoming.value("call_id").toInt();
        QCOMPARE(incoming.value("acc_id").toInt(), account);
        QVERIFY(incoming.value("remote_uri").toString().contains("carol@127.0.0.1"));
        QVERIFY(!incoming.value("call_id_header").toString().isEmpty());
        QCOMPARE(incoming.contains("ringtone"), !ringtone.isEmpty());
        QCOMPARE(incoming.value("ringtone").toString(), ringtone);
        // Nothing of this call before its announcement.
        const auto all = KsipEvents::instance().all();
        for (const auto &e : all) {
            if (e.value("type") == "incoming_call") break;
            QVERIFY(e.value("type") != "call_state");
        }
        QCOMPARE(waitState(id, "EARLY").value("incoming").toBool(), true);
        QCOMPARE(ksip_call_hangup(id, 486), 0);
        QCOMPARE(waitState(id, "DISCONNECTED").value("last_status").toInt(), 486);
        QCOMPARE(uac.finish(), 0);
        QVERIFY(uac.messages().contains("SIP/2.0 486"));
    }

    // A ringing call rings until someone acts: the stack declines nothing by itself.
    void ringingCallIsNotDeclinedByTheStack()
    {
        QVERIFY(engine_.addAccount("127.0.0.1:9") >= 0);
        Sipp uac;
        QVERIFY(uac.startUac(scenario("uac_call.xml"), QString("127.0.0.1:%1").arg(engine_.port), "alice",
                             {"-set", "hdr", "X-Other: 1", "-set", "body", "a=ptime:20"}));
        const int id = KsipEvents::instance().waitForType("incoming_call", 20000).value("call_id").toInt(-1);
        QVERIFY(id >= 0);
        QVERIFY(waitState(id, "DISCONNECTED", 2500).isEmpty());
        QCOMPARE(ksip_call_answer(id, 200), 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QCOMPARE(waitState(id, "DISCONNECTED").value("last_status").toInt(), 200);
        QCOMPARE(uac.finish(), 0);
    }

    // Without calls the stack thread iterates slowly; a call arriving after a quiet spell
    // is still seen, rings, is answered and ends like any other.
    void incomingCallAfterQuietSpell()
    {
        QVERIFY(engine_.addAccount("127.0.0.1:9") >= 0);
        // Long enough for the engine to settle into its idle pace.
        QTest::qWait(2500);
        Sipp uac;
        QVERIFY(uac.startUac(scenario("uac_call.xml"), QString("127.0.0.1:%1").arg(engine_.port), "alice",
                             {"-set", "hdr", "X-Other: 1", "-set", "body", "a=ptime:20"}));
        const int id = KsipEvents::instance().waitForType("incoming_call", 20000).value("call_id").toInt(-1);
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "EARLY").isEmpty());
        QCOMPARE(ksip_call_answer(id, 200), 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QCOMPARE(waitState(id, "DISCONNECTED").value("last_status").toInt(), 200);
        QCOMPARE(uac.finish(), 0);
    }

    void incomingAnsweredOrRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("wire");     // final status the caller sees
        QTest::addColumn<int>("reported"); // last_status of DISCONNECTED
        QTest::newRow("answer 200") << "answer" << 200 << 200 << 200;
        QTest::newRow("answer with code 0 means 200") << "answer" << 0 << 200 << 200;
        QTest::newRow("answer 486 refuses") << "answer" << 486 << 486 << 486;
        QTest::newRow("hang up with 486") << "hangup" << 486 << 486 << 486;
        QTest::newRow("hang up with 603") << "hangup" << 603 << 603 << 603;
        // A code that would answer declines the unanswered call instead.
        QTest::newRow("hang up with 200 declines") << "hangup" << 200 << 603 << 603;
        QTest::newRow("hang up with 0 declines") << "hangup" << 0 << 603 << 603;
    }

    void incomingAnsweredOrRefused()
    {
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(int, wire);
        QFETCH(int, reported);
        QVERIFY(engine_.addAccount("127.0.0.1:9") >= 0);
        Sipp uac;
        QVERIFY(uac.startUac(scenario("uac_call.xml"), QString("127.0.0.1:%1").arg(engine_.port), "alice",
                             {"-set", "hdr", "X-Other: 1", "-set", "body", "a=ptime:20"}));
        const int id = KsipEvents::instance().waitForType("incoming_call", 20000).value("call_id").toInt(-1);
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "EARLY").isEmpty());
        const int result = operation == "answer" ? ksip_call_answer(id, code) : ksip_call_hangup(id, code);
        QCOMPARE(result, 0);
        if (wire == 200) {
            QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
            QCOMPARE(ksip_call_hangup(id, 0), 0);
        }
        const QJsonObject last = waitState(id, "DISCONNECTED");
        QCOMPARE(last.value("last_status").toInt(), reported);
        QCOMPARE(uac.finish(), 0);
        QVERIFY(uac.messages().contains(QString("SIP/2.0 %1").arg(wire).toUtf8()));
        QTest::qWait(200);
        QCOMPARE(statesOf(id).count("DISCONNECTED"), 1);
        QCOMPARE(statesOf(id).last(), QString("DISCONNECTED"));
    }

    void incomingCancelled_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("status");
        QTest::newRow("caller gave up") << "X-Other: 1" << 487;
        QTest::newRow("answered elsewhere") << "Reason: SIP;cause=200;text=\"Call completed elsewhere\"" << 200;
    }

    void incomingCancelled()
    {
        QFETCH(QString, reason);
        QFETCH(int, status);
        QVERIFY(engine_.addAccount("127.0.0.1:9") >= 0);
        Sipp uac;
        QVERIFY(uac.startUac(scenario("uac_cancel.xml"), QString("127.0.0.1:%1").arg(engine_.port), "alice",
                             {"-set", "reason", reason}));
        const int id = KsipEvents::instance().waitForType("incoming_call", 20000).value("call_id").toInt(-1);
        QVERIFY(id >= 0);
        QCOMPARE(waitState(id, "DISCONNECTED").value("last_status").toInt(), status);
        QCOMPARE(uac.finish(), 0);
        QCOMPARE(ksip_call_answer(id, 200), -4);
    }

    // WHEN a call is held and resumed THEN the re-INVITE offers sendonly on the wire,
    // the media events say so, and the call stays CONFIRMED throughout.
    void holdAndResume()
    {
        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_answer.xml")));
        const int32_t id =
            ksip_call_make_no_headers(engine_.addAccount(uas.hostPort()), uas.uri("zelvano").toUtf8().constData());
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QVERIFY(!waitEvent("call_media_state", [&](const QJsonObject &e) {
                     return e.value("call_id").toInt() == id && e.value("audio_active").toBool();
                 }).isEmpty());

        KsipEvents::instance().clear();
        QCOMPARE(ksip_call_hold(id), 0);
        const QJsonObject held = waitEvent("call_media_state", [&](const QJsonObject &e) {
            return e.value("call_id").toInt() == id && e.value("local_hold").toBool();
        });
        QVERIFY(!held.isEmpty());
        QCOMPARE(held.value("audio_active").toBool(), false);
        const QByteArray holdOffer = uas.message("INVITE ", 1);
        QVERIFY2(holdOffer.contains("a=sendonly"), holdOffer.constData());

        KsipEvents::instance().clear();
        QCOMPARE(ksip_call_unhold(id), 0);
        const QJsonObject resumed = waitEvent("call_media_state", [&](const QJsonObject &e) {
            return e.value("call_id").toInt() == id && !e.value("local_hold").toBool();
        });
        QVERIFY(!resumed.isEmpty());
        QCOMPARE(resumed.value("audio_active").toBool(), true);
        const QByteArray resumeOffer = uas.message("INVITE ", 2);
        QVERIFY2(!resumeOffer.isEmpty() && !resumeOffer.contains("a=sendonly"), resumeOffer.constData());
        QVERIFY(statesOf(id).isEmpty()); // no state change while holding and resuming

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QCOMPARE(uas.finish(), 0);
    }

    // WHEN the account of a running call is removed THEN the call ends with it (one
    // DISCONNECTED) and every later operation on it finds nothing.
    void callEndsWithItsAccount()
    {
        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_answer.xml")));
        const int32_t account = engine_.addAccount(uas.hostPort());
        const int32_t id = ksip_call_make_no_headers(account, uas.uri("zelvano").toUtf8().constData());
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QCOMPARE(ksip_account_remove(account), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QCOMPARE(ksip_call_hold(id), -4);
        QCOMPARE(ksip_call_set_mute(id, 1), -4);
        QCOMPARE(ksip_call_hangup(id, 0), -4);
        QCOMPARE(uas.finish(), 0);
        QCOMPARE(statesOf(id).count("DISCONNECTED"), 1);
    }

    void argumentChecksOnLiveCall()
    {
        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_answer.xml")));
        const int32_t id =
            ksip_call_make_no_headers(engine_.addAccount(uas.hostPort()), uas.uri("zelvano").toUtf8().constData());
        QVERIFY(!waitState(id, "CONFIRMED").isEmpty());
        QCOMPARE(ksip_call_send_dtmf(id, nullptr), -3);
        QCOMPARE(ksip_call_transfer(id, nullptr), -3);
        QCOMPARE(ksip_call_transfer(id, ""), -3);
        QCOMPARE(ksip_call_transfer_attended(id, id), -3);
        QCOMPARE(ksip_call_transfer_attended(id, id + 50), -3);
        QCOMPARE(ksip_call_transfer_attended(id + 50, id), -4);
        QCOMPARE(ksip_call_send_dtmf(id, "12*#"), 0);
        // sipp echoes our RTP, so our own telephone events come back as received digits.
        QTRY_COMPARE_WITH_TIMEOUT(callEvents("dtmf", id).size(), 4, 5000);
        QStringList digits;
        for (const auto &e : callEvents("dtmf", id)) digits << e.value("digit").toString();
        QCOMPARE(digits, (QStringList{"1", "2", "*", "#"}));
        QCOMPARE(ksip_call_set_mute(id, 1), 0);
        QCOMPARE(ksip_call_set_mute(id, 0), 0);
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QCOMPARE(uas.finish(), 0);
        // Identifiers keep ascending: a new call never reuses a spent one.
        Sipp second;
        QVERIFY(second.startUas(scenario("uas_refuse.xml"), QMap<QString, QString>{{"CODE", "486"}}));
        const int32_t next = ksip_call_make_no_headers(engine_.addAccount(second.hostPort()),
                                                       second.uri("zelvano").toUtf8().constData());
        QVERIFY(next > id);
        QVERIFY(!waitState(next, "DISCONNECTED").isEmpty());
        QCOMPARE(second.finish(), 0);
    }
};

QTEST_GUILESS_MAIN(CallSippTest)
#include "tst_call_sipp.moc"
