// The engine started without holding up the main thread, over the real bridge: the stack
// that ksip_init brought up on another thread registers through kamailio and calls a
// baresip phone for the main thread; a second start is refused; a shutdown that comes
// while the start still runs leaves no engine behind, and the next start works.

#include "engine/sip_engine.h"
#include "engine/sip_event.h"
#include "baresip.h"
#include "kamailio.h"
#include "pulseaudio.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace kavoro;

namespace {

const QString kUserAgent = QStringLiteral("kavoro-softphone/1.0 (Linux)");

// What arrived from the engine, in order: "done:<result>" or the event's type.
class Arrivals : public QObject {
public:
    explicit Arrivals(SipEngine &engine)
    {
        connect(&engine, &SipEngineInterface::eventReceived, this, [this](const SipEvent &e) {
            list.append(e.typeText());
            events.append(e);
        });
    }
    std::function<void(int32_t)> done()
    {
        return [this](int32_t result) { list.append(QStringLiteral("done:%1").arg(result)); };
    }
    bool has(const std::function<bool(const SipEvent &)> &match) const
    {
        return std::any_of(events.begin(), events.end(), match);
    }
    QStringList list;
    QList<SipEvent> events;
};

} // namespace

class SipEngineAsyncStartTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::PulseAudio pulse_;

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        QVERIFY(pulse_.start(440));
    }

    void cleanup() { SipEngine::shared().shutdown(); }

    void startedElsewhereServesCallsHere()
    {
        testsupport::KamailioPeer kam;
        QVERIFY(kam.start());
        testsupport::Baresip bob;
        testsupport::Baresip::Options o;
        o.user = "bob";
        o.password = "bobpw";
        o.registrar = QString("localhost:%1").arg(kam.port());
        QVERIFY(bob.start(o));

        SipEngine &engine = SipEngine::shared();
        Arrivals arrivals(engine);
        engine.startAsync(kUserAgent, 2, arrivals.done());
        QVERIFY(arrivals.list.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(arrivals.list.contains("engine_state"), 20000);
        // The result first, then what the bridge raised while starting.
        QCOMPARE(arrivals.list.first(), "done:0");
        QCOMPARE(arrivals.list.count("done:0"), 1);
        engine.setRunning(true);

        QList<int32_t> again;
        engine.startAsync(kUserAgent, 2, [&](int32_t r) { again.append(r); });
        QTRY_COMPARE(again, QList<int32_t>{-2});

        SipAccountConfig account;
        account.domain = "localhost";
        account.user = "alice";
        account.password = "alicepw";
        account.proxy = QString("localhost:%1").arg(kam.port());
        account.transport = SipTransport::Udp;
        const SipAccountAdded added = engine.addAccount(account);
        QVERIFY(added.accId >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(arrivals.has([](const SipEvent &e) {
            const auto *reg = e.get<RegStateEvent>();
            return reg && reg->active;
        }),
                                 20000);
        const int32_t id = engine.makeCallNoHeaders(added.accId, "sip:bob@localhost");
        QVERIFY(id >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(arrivals.has([&](const SipEvent &e) {
            const auto *call = e.get<CallStateEvent>();
            return call && call->callId == id && call->state == CallState::Confirmed;
        }),
                                 20000);
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB", 20000).isEmpty());
        QCOMPARE(engine.hangupCall(id, 0), 0);
        QVERIFY(!bob.waitEvent("CALL_CLOSED", 20000).isEmpty());
        QCOMPARE(engine.shutdown(), 0);
        engine.setRunning(false);
        QCOMPARE(arrivals.list.count("done:0"), 1);
    }

    void shutdownWhileStarting()
    {
        SipEngine &engine = SipEngine::shared();
        QCoreApplication::processEvents(); // what an earlier engine still had queued
        Arrivals arrivals(engine);
        engine.startAsync(kUserAgent, 2, arrivals.done());
        // Waits for the start that runs, then stops the engine it brought up.
        QCOMPARE(engine.shutdown(), 0);
        QCOMPARE(ksip_shutdown(), -1);
        QTRY_COMPARE(arrivals.list.count("done:0"), 1);
        QCOMPARE(arrivals.list.first(), "done:0");

        // Nothing is left over: the next start brings up a new engine. What the stopped
        // engine still had queued (its last log lines) is delivered first: the check above
        // may pass before the loop has turned once.
        QCoreApplication::processEvents();
        Arrivals next(engine);
        engine.startAsync(kUserAgent, 2, next.done());
        QTRY_VERIFY_WITH_TIMEOUT(next.list.contains("engine_state"), 20000);
        QCOMPARE(next.list.first(), "done:0");
        QCOMPARE(engine.shutdown(), 0);
    }
};

QTEST_GUILESS_MAIN(SipEngineAsyncStartTest)
#include "tst_sip_engine_async_start.moc"
