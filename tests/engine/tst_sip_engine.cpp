// The engine wrapper: what it hands the bridge, how it reads the bridge's answers, and
// the hop of every event to the main thread, after the operation that raised it.

#include "engine/sip_engine.h"

#include "ksip_events.h"
#include "scripted_sip_engine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using namespace kavoro;

// SipEngine is run against a table of recording fakes, so a test can choose the bridge's answer
// and read back what it was handed. recording() builds that table; the fakes write their arguments
// to `seen` and their progress to `initRun` and `makeRun`, globals that init() resets before each
// test function and data row. To look inside a running operation, a test sets a gate, waits until
// the run's count rises, checks the state and then releases the gate. Arrivals and Delivery note
// what reaches the handlers once the test's event loop turns. Two tests near the end start the
// real bridge through SipEngine::shared() and shut it down again, and the last one drives the
// scripted engine used by other tests.
Q_DECLARE_METATYPE(kavoro::SipAccountConfig)
Q_DECLARE_METATYPE(std::optional<QList<kavoro::SipAudioDevice>>)

namespace {

// What the recording bridge functions saw last.
struct Seen {
    // Held as copies, so a test can compare them after the call, when the strings behind the
    // record's pointers may be gone.
    QByteArray idUri, registrarUri, proxyUri, realm, username, password, contactParams;
    // Kept beside the texts because copy() turns a null pointer into an empty array, and QCOMPARE
    // treats null and empty arrays as equal.
    bool proxyNull = false, contactNull = false, usernameNull = false;
    // Starts at -1 because 0 is a real value here (UDP is transport 0); a fake that was not
    // reached then fails the comparison.
    int32_t transport = -1, srtp = -1, regTimeout = -1;
    // The answer of fakeInit, fakeAccountAdd and fakeCallMake alike. A test that starts the engine
    // and then places a call sets it after the start, or the start would return the call's result.
    int32_t result = 0;

    QByteArray userAgent, stunServer;
    int32_t logLevel = -1, port = -1, reserved = -1, ecTail = -1;
    bool stunNull = false;
    // Stored by fakeInit and used by fakeCallMake to raise events, so a test that fills
    // makeRun.raise must start the engine first.
    ksip_event_callback callback = nullptr;

    // `dst` is shared: the fakes for calls, DTMF and transfer all write it, so it shows just the
    // latest of them.
    QByteArray dst, headers;
    bool headersNull = false;
    // The account or call id of the latest fake that takes one; check it before the next engine
    // call overwrites it.
    int32_t intArg = -1;

    // Not owned. The text must stay alive until the list is fetched; null stands for a bridge that
    // returns no list.
    const char *deviceList = nullptr;
    int freed = 0;
} seen;

// How ksip_init or ksip_call_make ran, read while it may still run on another thread.
struct OperationRun {
    // Points to a semaphore on the test's stack, which has to outlive the operation waiting on it.
    QSemaphore *gate = nullptr; // set: the operation waits until the test releases it once
    // Fill this before the operation starts, since the fake reads it without a lock, possibly on
    // another thread.
    QList<QByteArray> raise;    // raised inside the operation, before it waits
    // Raised after the arguments are in `seen`, so a test that has waited for the count can read
    // them while the operation is still held.
    std::atomic<int> count = 0;
    std::atomic<bool> onMainThread = false;
    // Set as the last step before the fake returns; it stays true through later runs until
    // reset().
    std::atomic<bool> finished = false;
    std::atomic<bool> shutdownBeforeFinished = false;

    // Resets field by field because the atomics make the struct non-assignable; `seen` can simply
    // be replaced by a new value.
    void reset()
    {
        gate = nullptr;
        raise.clear();
        count = 0;
        onMainThread = false;
        finished = false;
        shutdownBeforeFinished = false;
    }
} initRun, makeRun;

QByteArray copy(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

// Allocates with strdup because the receiver releases the text through fakeFree, which calls
// std::free; memory from new would not match.
char *duplicate(const char *text)
{
    return text ? strdup(text) : nullptr;
}

// The result becomes the account id when it is 0 or more and an error when it is negative, so one
// field serves both kinds of test.
int32_t fakeAccountAdd(const ksip_account_config *c)
{
    seen.idUri = copy(c->id_uri);
    seen.registrarUri = copy(c->registrar_uri);
    seen.proxyNull = !c->proxy_uri;
    seen.proxyUri = copy(c->proxy_uri);
    seen.realm = copy(c->realm);
    seen.usernameNull = !c->username;
    seen.username = copy(c->username);
    seen.password = copy(c->password);
    seen.transport = c->transport;
    seen.srtp = c->srtp;
    seen.regTimeout = c->reg_timeout_s;
    seen.contactNull = !c->contact_uri_params;
    seen.contactParams = copy(c->contact_uri_params);
    return seen.result;
}

int32_t fakeInit(const ksip_config *c, ksip_event_callback callback)
{
    seen.userAgent = copy(c->user_agent);
    seen.logLevel = c->log_level;
    seen.port = c->port;
    seen.stunNull = !c->stun_server;
    seen.reserved = c->reserved;
    seen.ecTail = c->ec_tail_ms;
    seen.callback = callback;
    // Comes after the recording above and before the gate below: a count of 1 with `finished`
    // still false means the operation is in progress.
    ++initRun.count;
    initRun.onMainThread = QThread::currentThread() == qApp->thread();
    // Like the bridge: events raised inside the operation, on the calling thread.
    for (const QByteArray &text : initRun.raise) callback(duplicate(text.constData()));
    // Blocks the calling thread. With a gate set, the release must come from a different thread
    // than the one running the operation.
    if (initRun.gate) initRun.gate->acquire();
    initRun.finished = true;
    return seen.result;
}

// Notes a shutdown that overlaps a running operation. The make is checked only if one was begun,
// because tests that place no call leave makeRun.finished false.
int32_t fakeShutdown()
{
    if (!initRun.finished) initRun.shutdownBeforeFinished = true;
    if (makeRun.count > 0 && !makeRun.finished) makeRun.shutdownBeforeFinished = true;
    return 0;
}

// Follows the same order as fakeInit: record, count, raise, wait, finish. The events go through
// the callback the start left in `seen`.
int32_t fakeCallMake(int32_t accId, const char *dst, const char *headers)
{
    seen.intArg = accId;
    seen.dst = copy(dst);
    seen.headersNull = !headers;
    seen.headers = copy(headers);
    ++makeRun.count;
    makeRun.onMainThread = QThread::currentThread() == qApp->thread();
    // Like the bridge: the call's first reports are raised inside the make.
    for (const QByteArray &text : makeRun.raise) seen.callback(duplicate(text.constData()));
    if (makeRun.gate) makeRun.gate->acquire();
    makeRun.finished = true;
    return seen.result;
}

// Hands out a fresh copy per call, which the engine must release; with no list set it returns null
// and there is nothing to release.
char *fakeListDevices()
{
    return duplicate(seen.deviceList);
}

void fakeFree(char *text)
{
    // Counts releases of event texts and device lists together, so a test can check that each text
    // handed out came back once.
    ++seen.freed;
    std::free(text);
}

// Only the functions the tests need are replaced; entries not assigned here keep the defaults of
// KsipFunctions.
KsipFunctions recording()
{
    KsipFunctions f;
    f.init = fakeInit;
    f.shutdown = fakeShutdown;
    f.accountAdd = fakeAccountAdd;
    f.callMake = fakeCallMake;
    f.audioListDevices = fakeListDevices;
    f.free = fakeFree;
    // The comma operator stores the id first and then returns the flag itself, so the engine
    // call's result shows how the bool was translated: true gives 1, false gives 0.
    f.accountSetRegistration = [](int32_t id, int32_t on) { return seen.intArg = id, on; };
    f.callSetMute = [](int32_t id, int32_t mute) { return seen.intArg = id, mute; };
    f.setSuspended = [](int32_t on) { return on; };
    // Both assignments run left to right and the trailing 0 is the result, so sending digits
    // reports success.
    f.callSendDtmf = [](int32_t id, const char *digits) { return seen.intArg = id, seen.dst = copy(digits), 0; };
    f.callTransfer = [](int32_t id, const char *dst) { return seen.intArg = id, seen.dst = copy(dst), 0; };
    return f;
}

// What reached the handlers of an operation run off the main thread, in order: the
// events' types and "done", with the results handed to `done`.
struct Arrivals {
    QStringList order;
    QList<int32_t> results;
    // Starts true and can only fall: one arrival on another thread keeps it false for good.
    bool onMainThread = true;

    // The connection ends with `context`, whose thread also decides where a queued event is
    // delivered. The lambda keeps a pointer to this object, so it must not be copied or moved
    // while events can arrive.
    void watch(SipEngine &engine, QObject *context)
    {
        QObject::connect(&engine, &SipEngineInterface::eventReceived, context,
                         [this](const SipEvent &event) { note(event.typeText()); });
    }
    // Returns a handler that enters "done" into the same list as the events, which lets a test
    // compare their relative order as well as the results.
    std::function<void(int32_t)> done()
    {
        return [this](int32_t result) {
            note(QStringLiteral("done"));
            results.append(result);
        };
    }
    void note(const QString &what)
    {
        order.append(what);
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
};

// One delivered event and what held when it arrived.
struct Delivery {
    QString type;
    bool onMainThread = false;
    // Copy of the test's `returned` flag at the moment of delivery; false means the event arrived
    // while the engine call was still on the stack.
    bool afterReturn = false;
};

} // namespace

class SipEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        // Set before any test runs, so it is already in the environment when the later tests start
        // the real bridge. The directory goes away with the test object.
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
    }

    // Qt Test calls this before every test function and again for every data row, so counts and
    // results don't leak from row to row.
    void init()
    {
        seen = Seen();
        initRun.reset();
        makeRun.reset();
    }

    // Two rules for reading results. For a plain operation any value but 0 is an error, so 1
    // fails. Where the result is an identifier only negative values fail: 0 and 3 are both usable
    // ids.
    void errorText()
    {
        QCOMPARE((SipEngineError{-4, "ksip_call_hangup"}).description(), "ksip_call_hangup fehlgeschlagen (-4)");
        QCOMPARE((SipEngineError{486, "ksip_call_make"}).description(), "ksip_call_make fehlgeschlagen (486)");
        QCOMPARE(sipResultError("ksip_call_hold", 0), std::nullopt);
        QCOMPARE(sipResultError("ksip_call_hold", 1), (SipEngineError{1, "ksip_call_hold"}));
        QCOMPARE(sipResultError("ksip_init", -2), (SipEngineError{-2, "ksip_init"}));
        QCOMPARE(sipIdentifierError("ksip_call_make", 3), std::nullopt);
        QCOMPARE(sipIdentifierError("ksip_call_make", 0), std::nullopt);
        QCOMPARE(sipIdentifierError("ksip_call_make", -1), (SipEngineError{-1, "ksip_call_make"}));
    }

    void transports()
    {
        QCOMPARE(allSipTransports(), (QList<SipTransport>{SipTransport::Udp, SipTransport::Tcp, SipTransport::Tls}));
        // Going to text and back covers each listed transport, including one added to the list
        // later.
        for (SipTransport t : allSipTransports()) QCOMPARE(sipTransportFromText(sipTransportText(t)), t);
        QCOMPARE(sipTransportText(SipTransport::Tls), "tls");
        // Matching is exact: upper case and empty text give no transport instead of falling back
        // to a default.
        QCOMPARE(sipTransportFromText("TLS"), std::nullopt);
        QCOMPARE(sipTransportFromText(""), std::nullopt);
    }

    void addAccountPassesTheBridgeRecord_data()
    {
        QTest::addColumn<SipAccountConfig>("config");
        QTest::addColumn<QByteArray>("registrar");
        QTest::addColumn<QByteArray>("proxy"); // empty: none passed
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("srtp");
        QTest::addColumn<QByteArray>("contactParams"); // empty: none passed

        // The base record; the other rows copy it and change only what they test, so the
        // registration timeout stays 600 throughout.
        SipAccountConfig tls{"sip.example.org", "100", "pw", std::nullopt, SipTransport::Tls, 600, std::nullopt};
        // TLS is transport 2 with SRTP level 2, while the UDP and TCP rows expect level 1, so the
        // level follows from the transport.
        QTest::newRow("tls, mandatory SRTP")
            << tls << QByteArray("sip:sip.example.org;transport=tls") << QByteArray() << 2 << 2 << QByteArray();
        SipAccountConfig udp = tls;
        udp.transport = SipTransport::Udp;
        // The optional is set but holds an empty text. That must count as no proxy, not become a
        // URI without a host.
        udp.proxy = QString();
        QTest::newRow("udp, empty proxy")
            << udp << QByteArray("sip:sip.example.org;transport=udp") << QByteArray() << 0 << 1 << QByteArray();
        SipAccountConfig tcp = tls;
        tcp.transport = SipTransport::Tcp;
        // A bare host name: the engine adds the "sip:" scheme and the account's own transport,
        // giving sip:proxy.example.org;transport=tcp.
        tcp.proxy = QString("proxy.example.org");
        tcp.contactUriParams = QString("ob");
        QTest::newRow("tcp with proxy") << tcp << QByteArray("sip:sip.example.org;transport=tcp")
                                        << QByteArray("sip:proxy.example.org;transport=tcp") << 1 << 1
                                        << QByteArray("ob");
        SipAccountConfig emptyParams = tls;
        // As with the proxy, a set but empty value must reach the bridge as null.
        emptyParams.contactUriParams = QString();
        QTest::newRow("empty contact parameters")
            << emptyParams << QByteArray("sip:sip.example.org;transport=tls") << QByteArray() << 2 << 2 << QByteArray();
    }

    void addAccountPassesTheBridgeRecord()
    {
        QFETCH(SipAccountConfig, config);
        QFETCH(QByteArray, registrar);
        QFETCH(QByteArray, proxy);
        QFETCH(int, transport);
        QFETCH(int, srtp);
        QFETCH(QByteArray, contactParams);

        SipEngine engine(recording());
        // Any non-negative number would do; 5 differs from the default 0, so the id is shown to
        // come from the bridge.
        seen.result = 5;
        const SipAccountAdded added = engine.addAccount(config);
        QVERIFY(added.ok());
        QCOMPARE(added.accId, 5);
        QCOMPARE(seen.idUri, QByteArray("sip:100@sip.example.org"));
        QCOMPARE(seen.registrarUri, registrar);
        // An empty column means the pointer itself must be null; comparing texts alone would also
        // accept an empty string.
        QCOMPARE(seen.proxyNull, proxy.isEmpty());
        QCOMPARE(seen.proxyUri, proxy);
        // In PJSIP a realm of "*" lets the credentials answer a challenge from any realm, so the
        // account needs no realm setting.
        QCOMPARE(seen.realm, QByteArray("*"));
        QCOMPARE(seen.username, QByteArray("100"));
        QCOMPARE(seen.password, QByteArray("pw"));
        QCOMPARE(seen.transport, transport);
        QCOMPARE(seen.srtp, srtp);
        QCOMPARE(seen.regTimeout, 600);
        QCOMPARE(seen.contactNull, contactParams.isEmpty());
        QCOMPARE(seen.contactParams, contactParams);
    }

    void addAccountTextsAndFailures()
    {
        SipEngine engine(recording());
        // Credentials are always passed, also for an empty user; texts stay UTF-8.
        SipAccountConfig config{"bü.example", "", "pässword", std::nullopt, SipTransport::Udp, 60, std::nullopt};
        // 0 is a valid account id, the first one an engine may hand out, and must not be read as a
        // failure or as unset.
        seen.result = 0;
        QCOMPARE(engine.addAccount(config).accId, 0);
        QVERIFY(!seen.usernameNull);
        QCOMPARE(seen.username, QByteArray());
        QCOMPARE(seen.idUri, QStringLiteral("sip:@bü.example").toUtf8());
        QCOMPARE(seen.password, QStringLiteral("pässword").toUtf8());

        // The same configuration now fails, so the error can come only from the result: -3 is kept
        // as the code and paired with the bridge function's name.
        seen.result = -3;
        const SipAccountAdded failed = engine.addAccount(config);
        QVERIFY(!failed.ok());
        QCOMPARE(*failed.error, (SipEngineError{-3, "ksip_account_add"}));
        QCOMPARE(failed.error->description(), "ksip_account_add fehlgeschlagen (-3)");
    }

    void makeCallHeaders()
    {
        SipEngine engine(recording());
        seen.result = 2;
        QCOMPARE(engine.makeCall(1, "sip:0301234@sip.example.org", ""), 2);
        QCOMPARE(seen.intArg, 1);
        QCOMPARE(seen.dst, QByteArray("sip:0301234@sip.example.org"));
        // Empty header text is passed as a null pointer, not as an empty string.
        QVERIFY(seen.headersNull);

        QCOMPARE(engine.makeCall(1, "sip:1@x", "X-Kavoro-CLI: anonym"), 2);
        QVERIFY(!seen.headersNull);
        QCOMPARE(seen.headers, QByteArray("X-Kavoro-CLI: anonym"));
    }

    // WHEN a call is placed while another make runs, THEN it is refused with -2 without
    // reaching the bridge; WHEN the engine is shut down meanwhile, THEN that waits for the
    // make to end first, and the make still reports its result once, before its events.
    void secondMakeRefusedAndShutdownWaits()
    {
        SipEngine engine(recording());
        QCOMPARE(engine.start("ua", 3), 0);
        // Set only after the start, which therefore returned 0; the make alone answers 7.
        seen.result = 7;
        makeRun.raise = {R"({"type":"suspend_state","suspended":false})"};
        QSemaphore gate;
        makeRun.gate = &gate;
        Arrivals first;
        first.watch(engine, this);
        QList<int32_t> second;
        engine.makeCallAsync(1, "sip:1@x", "", first.done());
        // The second call must come while the first is surely inside the bridge, so the test waits
        // for the fake's count first.
        QTRY_COMPARE(makeRun.count.load(), 1);
        // The refusal also comes through `done`, not as a return value, hence the wait below.
        engine.makeCallAsync(1, "sip:2@x", "", [&](int32_t r) { second.append(r); });
        QTRY_COMPARE(second, QList<int32_t>{-2});
        QCOMPARE(makeRun.count.load(), 1);
        QVERIFY(first.results.isEmpty());

        // This thread is about to block in shutdown() and can't open the gate itself. The 100 ms
        // leave time for a shutdown that did not wait to reach the bridge and set
        // shutdownBeforeFinished.
        std::thread releaser([&gate] {
            QThread::msleep(100);
            gate.release();
        });
        QCOMPARE(engine.shutdown(), 0);
        releaser.join();
        QVERIFY(makeRun.finished);
        QVERIFY(!makeRun.shutdownBeforeFinished);
        // Nothing was delivered while this thread was blocked; the result and the event arrive
        // only now that the event loop turns, and they do so although the engine is already shut
        // down.
        QTRY_COMPARE(first.order, (QStringList{"done", "suspend_state"}));
        QCOMPARE(first.results, QList<int32_t>{7});
        QCOMPARE(second.size(), 1);
    }

    void flagsAndTextsReachTheBridge()
    {
        SipEngine engine(recording());
        // The fake echoes the flag, so 1 and 0 here are the values the bridge received, not
        // success codes.
        QCOMPARE(engine.setRegistration(4, true), 1);
        QCOMPARE(seen.intArg, 4);
        QCOMPARE(engine.setRegistration(4, false), 0);
        QCOMPARE(engine.setMute(6, true), 1);
        QCOMPARE(seen.intArg, 6);
        QCOMPARE(engine.setSuspended(true), 1);
        QCOMPARE(engine.sendDtmf(2, "1#"), 0);
        QCOMPARE(seen.dst, QByteArray("1#"));
        QCOMPARE(engine.transfer(3, "sip:voicemail@x"), 0);
        QCOMPARE(seen.intArg, 3);
        QCOMPARE(seen.dst, QByteArray("sip:voicemail@x"));
    }

    void deviceList_data()
    {
        QTest::addColumn<QByteArray>("text");
        // No value means the text was unreadable, while an empty list is a valid answer;
        // decodeSipAudioDevices keeps the two apart.
        QTest::addColumn<std::optional<QList<SipAudioDevice>>>("expected");
        using Devices = std::optional<QList<SipAudioDevice>>;
        QTest::newRow("one device") << QByteArray(
                                           "[{\"id\":0,\"name\":\"Headset \\\"Pro\\\" "
                                           "äü\",\"driver\":\"PulseAudio\",\"input_count\":1,\"output_count\":2}]")
                                    << Devices(QList<SipAudioDevice>{{0, "Headset \"Pro\" äü", "PulseAudio", 1, 2}});
        QTest::newRow("bridge order kept")
            << QByteArray(R"([{"id":1,"name":"b","driver":"d","input_count":0,"output_count":2},)"
                          R"({"id":0,"name":"a","driver":"d","input_count":1,"output_count":0}])")
            << Devices(QList<SipAudioDevice>{{1, "b", "d", 0, 2}, {0, "a", "d", 1, 0}});
        QTest::newRow("empty array") << QByteArray("[]") << Devices(QList<SipAudioDevice>{});
        // One incomplete entry rejects the whole list; the complete first device is not returned
        // by itself.
        QTest::newRow("one object without driver")
            << QByteArray(R"([{"id":0,"name":"a","driver":"d","input_count":1,"output_count":0},)"
                          R"({"id":1,"name":"b","input_count":0,"output_count":2}])")
            << Devices();
        QTest::newRow("id as text") << QByteArray(
                                           R"([{"id":"0","name":"a","driver":"d","input_count":1,"output_count":0}])")
                                    << Devices();
        // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0 and pass for the
        // first device, so the range must be checked before narrowing.
        QTest::newRow("id beyond 32 bits")
            << QByteArray(R"([{"id":4294967296,"name":"a","driver":"d","input_count":1,"output_count":0}])")
            << Devices();
        QTest::newRow("object instead of array")
            << QByteArray(R"({"id":0,"name":"a","driver":"d","input_count":1,"output_count":0})") << Devices();
        QTest::newRow("not json") << QByteArray("[{") << Devices();
    }

    void deviceList()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<QList<SipAudioDevice>>, expected);
        QCOMPARE(decodeSipAudioDevices(text), expected);

        // Through the engine: an unreadable list is empty, and the text is released either way.
        SipEngine engine(recording());
        // Points into the fetched array, which lives until the end of this function and is not
        // modified.
        seen.deviceList = text.constData();
        QCOMPARE(engine.listAudioDevices(), expected.value_or(QList<SipAudioDevice>()));
        QCOMPARE(seen.freed, 1);
    }

    void deviceJsonRoundTrip()
    {
        const SipAudioDevice device{3, "Mikrofon \"USB\"", "ALSA", 2, 0};
        QCOMPARE(SipAudioDevice::fromJson(device.toJson()), device);
        // QJsonObject keeps its keys sorted, so the output is alphabetical whatever order toJson()
        // inserts them in.
        QCOMPARE(QJsonDocument(device.toJson()).toJson(QJsonDocument::Compact),
                 QByteArray("{\"driver\":\"ALSA\",\"id\":3,\"input_count\":2,\"name\":\"Mikrofon "
                            "\\\"USB\\\"\",\"output_count\":0}"));
    }

    void noDeviceListIsEmpty()
    {
        SipEngine engine(recording());
        seen.deviceList = nullptr;
        QVERIFY(engine.listAudioDevices().isEmpty());
        // A null list must not be passed to the release function.
        QCOMPARE(seen.freed, 0);
    }

    // WHEN the bridge raises events inside ksip_init, THEN the wrapper passes the
    // configuration, releases each text, and the events reach the handler on the main
    // thread only after start() returned; undecodable texts never do.
    void startConfigAndEventsAfterReturn()
    {
        SipEngine engine(recording());
        // Two of the four can't be decoded: one is not JSON, and the "reg_state" event carries
        // nothing but an account id. That leaves two deliveries.
        initRun.raise = {R"({"type":"engine_state","state":"started","pj_version":"5.1.65"})", "not json",
                         R"({"type":"reg_state","acc_id":0})", R"({"type":"suspend_state","suspended":false})"};
        bool returned = false;
        QList<Delivery> deliveries;
        connect(&engine, &SipEngineInterface::eventReceived, this, [&](const SipEvent &event) {
            deliveries.append({event.typeText(), QThread::currentThread() == qApp->thread(), returned});
        });
        QCOMPARE(engine.start("kavoro-softphone/1.0.0 (Linux)", 3), 0);
        returned = true;
        QCOMPARE(seen.userAgent, QByteArray("kavoro-softphone/1.0.0 (Linux)"));
        QCOMPARE(seen.logLevel, 3);
        // Port, STUN server, reserved field and echo tail are not arguments of start(); these are
        // the values the wrapper fills in by itself.
        QCOMPARE(seen.port, 0);
        QVERIFY(seen.stunNull);
        QCOMPARE(seen.reserved, 0);
        QCOMPARE(seen.ecTail, 200);
        // All four texts are released by now, the undecodable ones too, although no event has been
        // delivered: release does not wait for delivery.
        QCOMPARE(seen.freed, 4);
        // The event loop has not turned since start(), so anything in the list would have been
        // delivered from inside the call.
        QVERIFY(deliveries.isEmpty());

        QTRY_COMPARE(deliveries.size(), 2);
        QCOMPARE(deliveries[0].type, "engine_state");
        QCOMPARE(deliveries[1].type, "suspend_state");
        for (const Delivery &d : deliveries) {
            QVERIFY(d.onMainThread);
            QVERIFY(d.afterReturn);
        }
    }

    // WHEN the engine starts, or a call is placed, without holding up the caller, THEN
    // ksip_init or ksip_call_make runs on another thread with the operation's texts and
    // the call returns before it ends; `done` arrives once, on the main thread, with the
    // operation's result; the events raised inside it follow `done` in their order, and
    // later events are not held back. The step after a start runs once, on the start's
    // thread, after ksip_init and before `done`, and only when the start succeeded.
    void offThreadOperationReportsOnceThenTheEvents_data()
    {
        QTest::addColumn<bool>("make");
        QTest::addColumn<int>("result");
        QTest::newRow("start: started") << false << 0;
        QTest::newRow("start: stack error") << false << -5;
        // A positive result is a failure for a start, whereas the positive 3 of a make is a call
        // id; both kinds of number must reach `done` unchanged.
        QTest::newRow("start: port taken") << false << 120098;
        QTest::newRow("make: placed") << true << 3;
        QTest::newRow("make: stack error") << true << -5;
    }

    void offThreadOperationReportsOnceThenTheEvents()
    {
        QFETCH(bool, make);
        QFETCH(int, result);
        SipEngine engine(recording());
        // Gives the fake its callback. This start has no gate and nothing to raise, so it finishes
        // at once and leaves makeRun untouched.
        if (make) QCOMPARE(engine.start("ua", 3), 0);
        seen.result = result;
        const QList<QByteArray> raised = {R"({"type":"engine_state","state":"started","pj_version":"5.1.65"})",
                                          "not json", R"({"type":"suspend_state","suspended":false})"};
        QSemaphore gate;
        // From here on the test handles both operations alike through this reference; the gate and
        // events go to the chosen one only.
        OperationRun &run = make ? makeRun : initRun;
        run.raise = raised;
        run.gate = &gate;
        Arrivals arrived;
        arrived.watch(engine, this);
        struct AfterStart {
            int runs = 0;
            bool onMainThread = false;
            bool afterInit = false;
            bool beforeDone = false;
        };
        // Shared with the step below, which runs on the start's thread and may still hold it if a
        // failed check leaves this function early.
        auto after = std::make_shared<AfterStart>();
        if (make)
            engine.makeCallAsync(1, "sip:0301234@sip.example.org", "X-Kavoro-CLI: anonym", arrived.done());
        else
            engine.startAsync("kavoro-softphone/1.0.0 (Linux)", 3, arrived.done(), [after, &arrived] {
                ++after->runs;
                after->onMainThread = QThread::currentThread() == qApp->thread();
                after->afterInit = initRun.finished;
                after->beforeDone = arrived.order.isEmpty();
            });
        // The operation is held inside, after raising its events: the call did not wait for it.
        QTRY_COMPARE(run.count.load(), 1);
        QVERIFY(!run.finished);
        QVERIFY(!run.onMainThread);
        // Gives anything already posted to this thread the chance to arrive; the list must stay
        // empty because the events are held back until the result is known.
        QCoreApplication::processEvents();
        QVERIFY(arrived.order.isEmpty());

        gate.release();
        // Three entries: the result and the two readable events. The text "not json" adds none.
        QTRY_COMPARE(arrived.order.size(), 3);
        QCOMPARE(arrived.order, (QStringList{"done", "engine_state", "suspend_state"}));
        QCOMPARE(arrived.results, QList<int32_t>{result});
        QVERIFY(arrived.onMainThread);
        if (make) {
            QCOMPARE(seen.intArg, 1);
            QCOMPARE(seen.dst, QByteArray("sip:0301234@sip.example.org"));
            QCOMPARE(seen.headers, QByteArray("X-Kavoro-CLI: anonym"));
        } else {
            QCOMPARE(seen.userAgent, QByteArray("kavoro-softphone/1.0.0 (Linux)"));
            QCOMPARE(seen.logLevel, 3);
            QCOMPARE(seen.ecTail, 200);
            QCOMPARE(seen.freed, 3);
            // Both failing results, the negative -5 and the positive 120098, must skip the step;
            // only 0 runs it.
            QCOMPARE(after->runs, result == 0 ? 1 : 0);
            if (result == 0) {
                QVERIFY(!after->onMainThread);
                QVERIFY(after->afterInit);
                QVERIFY(after->beforeDone);
            }
        }

        // An event the bridge raises afterwards, from any thread, arrives as usual.
        std::thread([] { seen.callback(duplicate(R"({"type":"suspend_state","suspended":true})")); }).join();
        // The fourth entry is the event raised just now. The hold on events ended with the
        // operation, so it needs no further `done`.
        QTRY_COMPARE(arrived.order.size(), 4);
        QCOMPARE(arrived.results.size(), 1);
    }

    // WHEN a start is asked for while one runs, THEN it is refused with -2 at once, by
    // either start, without reaching the bridge; once the first start reported, the
    // next one reaches the bridge again.
    void secondStartWhileStartingIsRefused()
    {
        SipEngine engine(recording());
        QSemaphore gate;
        initRun.gate = &gate;
        QList<int32_t> first, second, third;
        engine.startAsync("ua", 3, [&](int32_t r) { first.append(r); });
        QTRY_COMPARE(initRun.count.load(), 1);
        engine.startAsync("ua", 3, [&](int32_t r) { second.append(r); });
        // The blocking start must return instead of queuing behind the first: the gate is opened
        // further down on this same thread, so waiting here would never end.
        QCOMPARE(engine.start("ua", 3), -2);
        QTRY_COMPARE(second, QList<int32_t>{-2});
        QVERIFY(first.isEmpty());
        // Still 1, so both refusals came from the wrapper without a call into the bridge.
        QCOMPARE(initRun.count.load(), 1);

        gate.release();
        QTRY_COMPARE(first, QList<int32_t>{0});
        // The single release was used up by the first start; with the gate still set the third one
        // would wait forever.
        initRun.gate = nullptr;
        seen.result = -2; // what the running bridge answers
        engine.startAsync("ua", 3, [&](int32_t r) { third.append(r); });
        QTRY_COMPARE(third, QList<int32_t>{-2});
        // The wrapper's refusal and the bridge's answer are both -2, so only the count of 2 proves
        // that the third start got through.
        QCOMPARE(initRun.count.load(), 2);
        QCOMPARE(second.size(), 1);
    }

    // WHEN the engine is shut down or destroyed while its start still runs, THEN that
    // waits for ksip_init to end first (the bridge never sees a shutdown inside a start),
    // and a shut-down engine still reports the start's result once.
    void shutdownOrDestructionWhileStarting_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("shutdown") << false;
        QTest::newRow("destroyed") << true;
    }

    void shutdownOrDestructionWhileStarting()
    {
        QFETCH(bool, destroy);
        // On the heap so that a row can destroy the engine in the middle of its start.
        auto engine = std::make_unique<SipEngine>(recording());
        QSemaphore gate;
        initRun.gate = &gate;
        QList<int32_t> results;
        engine->startAsync("ua", 3, [&](int32_t r) { results.append(r); });
        QTRY_COMPARE(initRun.count.load(), 1);
        // Released from elsewhere while this thread waits in shutdown or the destructor.
        std::thread releaser([&gate] {
            QThread::msleep(100);
            gate.release();
        });
        if (destroy) {
            engine.reset();
        } else {
            QCOMPARE(engine->shutdown(), 0);
        }
        releaser.join();
        QVERIFY(initRun.finished);
        QVERIFY(!initRun.shutdownBeforeFinished);
        // Destruction drops the pending report: `results` stays empty even after the event loop
        // turns, so a handler is not called on behalf of an engine that is gone. After a plain
        // shutdown the engine still exists and reports 0.
        if (destroy) {
            QCoreApplication::processEvents();
            QVERIFY(results.isEmpty());
        } else {
            QTRY_COMPARE(results, QList<int32_t>{0});
        }
    }

    void realBridgeEngineStateAfterStartReturns()
    {
        SipEngine &engine = SipEngine::shared();
        QVERIFY(!engine.isRunning());
        QCOMPARE(engine.version(), QString::fromUtf8(ksip_version()));

        bool returned = false;
        QList<Delivery> deliveries;
        QList<SipEvent> events;
        // The shared engine outlives this function. Tying the connection to a local object ends it
        // on return; otherwise later events would write into variables that no longer exist.
        QObject context;
        connect(&engine, &SipEngineInterface::eventReceived, &context, [&](const SipEvent &event) {
            deliveries.append({event.typeText(), QThread::currentThread() == qApp->thread(), returned});
            events.append(event);
        });
        const int32_t result = engine.start("kavoro-softphone/1.0.0 (Linux)", 3);
        returned = true;
        QCOMPARE(result, 0);
        engine.setRunning(true);

        // Other events may come first, so the test waits for this type instead of a fixed number
        // of deliveries.
        QTRY_VERIFY(std::any_of(deliveries.begin(), deliveries.end(),
                                [](const Delivery &d) { return d.type == "engine_state"; }));
        for (const Delivery &d : deliveries) {
            QVERIFY2(d.onMainThread, qPrintable(d.type));
            QVERIFY2(d.afterReturn, qPrintable(d.type));
        }
        // The wait above has already seen an engine_state event, so the search finds one.
        const auto started = std::find_if(events.begin(), events.end(),
                                          [](const SipEvent &e) { return e.get<EngineStateEvent>() != nullptr; });
        QCOMPARE(started->get<EngineStateEvent>()->state, "started");
        QCOMPARE(started->get<EngineStateEvent>()->pjVersion, std::optional<QString>(engine.version()));

        // A second start is refused by the bridge; its error text is the wrapper's rule.
        const int32_t again = engine.start("kavoro-softphone/1.0.0 (Linux)", 3);
        QCOMPARE(sipResultError("ksip_init", again)->description(), "ksip_init fehlgeschlagen (-2)");

        // The wrapper decodes every device the running bridge lists.
        char *listed = ksip_audio_list_devices();
        const auto bridgeList = QJsonDocument::fromJson(QByteArray(listed)).array();
        // QByteArray made its own copy of the text, and the list came from the bridge, so it goes
        // back through the bridge's own release function.
        ksip_free(listed);
        // An unreadable list would come back empty, so equal sizes show that no entry broke the
        // decoding. With no audio devices both are 0.
        QCOMPARE(engine.listAudioDevices().size(), bridgeList.size());
        QCOMPARE(engine.shutdown(), 0);
        engine.setRunning(false);
        // With the bridge already down, its refusal of a second shutdown is passed on as -1
        // instead of being turned into success.
        QCOMPARE(engine.shutdown(), -1);
    }

    // WHEN the handler is removed while events are still queued, THEN they are dropped.
    void eventsQueuedForARemovedHandlerAreDropped()
    {
        SipEngine &engine = SipEngine::shared();
        int delivered = 0;
        auto context = std::make_unique<QObject>();
        connect(&engine, &SipEngineInterface::eventReceived, context.get(), [&] { ++delivered; });
        QCOMPARE(engine.start("kavoro-softphone/1.0.0 (Linux)", 3), 0);
        // Happens before the event loop turns, so events raised during the start are still queued;
        // Qt discards queued calls whose receiver has been destroyed.
        context.reset();
        QCOMPARE(engine.shutdown(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    void scriptedEngineHopsLikeTheRealOne()
    {
        testsupport::ScriptedSipEngine engine;
        engine.raiseDuring("ksip_call_hangup", R"({"type":"call_state","call_id":1,"acc_id":0,"state":"DISCONNECTED",)"
                                               R"("last_status":200,"last_reason":"OK","remote_uri":"sip:a@b",)"
                                               R"("incoming":false,"connect_duration_ms":10})");
        // Here the call id is text and the other fields are absent, so this event can't be
        // decoded. Two events are raised but only one is delivered.
        engine.raiseDuring("ksip_call_hangup", R"({"type":"call_state","call_id":"1"})");
        bool returned = false;
        QList<Delivery> deliveries;
        connect(&engine, &SipEngineInterface::eventReceived, this, [&](const SipEvent &event) {
            deliveries.append({event.typeText(), QThread::currentThread() == qApp->thread(), returned});
        });
        // A queued result serves one call: the first hangup returns -4, and the second falls back
        // to 0.
        engine.queueResult("ksip_call_hangup", -4);
        QCOMPARE(engine.hangupCall(1, 0), -4);
        returned = true;
        QCOMPARE(engine.hangupCall(1, 0), 0);
        QTRY_COMPARE(deliveries.size(), 1);
        QVERIFY(deliveries[0].afterReturn);
        QCOMPARE(engine.count("ksip_call_hangup"), 2);
        // With nothing queued, placed calls are numbered from 0, so the next one returns 1.
        QCOMPARE(engine.makeCall(0, "sip:1@x", ""), 0);
        QCOMPARE(engine.makeCall(0, "sip:2@x", ""), 1);
        QCOMPARE(engine.callsOf("ksip_call_make").last().arguments, (QVariantList{0, "sip:2@x", ""}));
    }
};

// Creates a QCoreApplication only, which is enough here: it supplies the event loop and the main
// thread the tests compare against, without needing a display.
QTEST_GUILESS_MAIN(SipEngineTest)
#include "tst_sip_engine.moc"
