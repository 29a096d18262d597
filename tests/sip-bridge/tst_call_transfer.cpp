// Transfers among three parties through kamailio, with baresip as the other phones:
// blind and attended transfer started here, and transfer requests from the other
// side, followed inside the account's domain and refused outside it.

#include "baresip.h"
#include "call_fixture.h"
#include "kamailio.h"
#include "pulseaudio.h"

#include <QTemporaryDir>

using namespace callfixture;
using testsupport::Baresip;
using testsupport::KamailioPeer;

namespace {
// Three phones, a registrar and the bridge share a machine that CI loads with other
// tests: every wait is on the event itself, with room for a busy machine.
constexpr int kLoadedWaitMs = 30000;
} // namespace

class CallTransferTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::PulseAudio pulse_;
    Engine engine_;
    std::unique_ptr<KamailioPeer> kam_;
    int32_t account_ = -1;

    std::unique_ptr<Baresip> phone(const QString &user, int toneHz)
    {
        auto peer = std::make_unique<Baresip>();
        Baresip::Options o;
        o.user = user;
        o.password = user + "pw";
        o.registrar = QString("localhost:%1").arg(kam_->port());
        o.toneHz = toneHz;
        if (!peer->start(o)) {
            qWarning().noquote() << peer->output();
            return nullptr;
        }
        return peer;
    }

    // A call from alice to `user` through the registrar, answered by the phone.
    int32_t call(const QString &user, Baresip &peer)
    {
        const QByteArray uri = QString("sip:%1@localhost").arg(user).toUtf8();
        const int32_t id = ksip_call_make_no_headers(account_, uri.constData());
        if (id < 0 || waitState(id, "CONFIRMED", kLoadedWaitMs).isEmpty()) return -1;
        if (peer.waitEvent("CALL_ESTABLISHED", kLoadedWaitMs).isEmpty()) return -1;
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        QVERIFY(pulse_.start(440));
    }

    void init()
    {
        KsipEvents::instance().clear();
        kam_ = std::make_unique<KamailioPeer>();
        QVERIFY(kam_->start());
        QVERIFY(engine_.start(false));
        account_ = engine_.addRegisteredAccount("localhost", kam_->uri("udp"), "alice", "alicepw");
        QVERIFY(account_ >= 0);
    }

    void cleanup()
    {
        dumpEventsIfFailed();
        ksip_shutdown();
        kam_.reset();
    }

    // WHEN alice transfers her call with bob to carol THEN bob calls carol, the
    // progress arrives as transfer_status up to a final 200, and the call with bob ends.
    void blindTransfer()
    {
        auto bob = phone("bob", 1000);
        auto carol = phone("carol", 600);
        QVERIFY(bob && carol);
        const int32_t id = call("bob", *bob);
        QVERIFY(id >= 0);

        QCOMPARE(ksip_call_transfer(id, "sip:carol@localhost"), 0);
        const QJsonObject done = waitEvent(
            "transfer_status",
            [&](const QJsonObject &e) { return e.value("call_id").toInt() == id && e.value("final").toBool(); },
            kLoadedWaitMs);
        QCOMPARE(done.value("status_code").toInt(), 200);
        QVERIFY(!carol->waitEvent("CALL_ESTABLISHED", kLoadedWaitMs).isEmpty());
        QVERIFY(!waitState(id, "DISCONNECTED", kLoadedWaitMs).isEmpty());
        // Every status once, rising, the final one last.
        int previous = 0;
        for (const auto &e : callEvents("transfer_status", id)) {
            QVERIFY(e.value("status_code").toInt() > previous);
            previous = e.value("status_code").toInt();
        }
        QCOMPARE(callEvents("transfer_status", id).last().value("final").toBool(), true);
        QCOMPARE(statesOf(id).count("DISCONNECTED"), 1);
    }

    // WHEN alice holds bob, calls carol and joins them THEN bob is asked (REFER) to
    // call carol in place of alice's dialog with her, and the progress is reported.
    // (This baresip ends the transfer subscription without a final status when it is
    // asked to replace a dialog, so the test stops at what alice sends and hears.)
    void attendedTransfer()
    {
        auto bob = phone("bob", 1000);
        auto carol = phone("carol", 600);
        QVERIFY(bob && carol);
        const int32_t toBob = call("bob", *bob);
        QVERIFY(toBob >= 0);
        QCOMPARE(ksip_call_hold(toBob), 0);
        QVERIFY(!waitEvent(
                     "call_media_state",
                     [&](const QJsonObject &e) {
                         return e.value("call_id").toInt() == toBob && e.value("local_hold").toBool();
                     },
                     kLoadedWaitMs)
                     .isEmpty());
        const int32_t toCarol = call("carol", *carol);
        QVERIFY(toCarol >= 0);

        QCOMPARE(ksip_call_transfer_attended(toBob, toCarol), 0);
        const QJsonObject refer = KsipEvents::instance().waitFor(
            [](const QJsonObject &e) {
                const QString msg = e.value("msg").toString();
                return msg.contains("REFER sip:") && msg.contains("Refer-To: <sip:carol@localhost?Replaces=");
            },
            kLoadedWaitMs);
        QVERIFY2(!refer.isEmpty(), "no REFER with Replaces was sent");
        const QJsonObject trying = waitEvent(
            "transfer_status", [&](const QJsonObject &e) { return e.value("call_id").toInt() == toBob; },
            kLoadedWaitMs);
        QCOMPARE(trying.value("status_code").toInt(), 100);
        QCOMPARE(trying.value("final").toBool(), false);
        QVERIFY(callEvents("transfer_status", toCarol).isEmpty());
        ksip_call_hangup(toBob, 0);
        ksip_call_hangup(toCarol, 0);
    }

    // WHEN bob asks alice to call someone THEN inside the account's domain the request
    // is announced and followed; outside it, it is refused and only logged, and no
    // INVITE for the target reaches the registrar.
    void transferRequestFromPeer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        QTest::newRow("target in the account's domain") << "sip:carol@localhost" << true;
        QTest::newRow("target on a foreign host") << "sip:mallory@foreign.invalid" << false;
    }

    void transferRequestFromPeer()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        auto bob = phone("bob", 1000);
        auto carol = phone("carol", 600);
        QVERIFY(bob && carol);
        const int32_t id = call("bob", *bob);
        QVERIFY(id >= 0);
        QVERIFY(bob->command("transfer", target));

        if (followed) {
            const QJsonObject request = waitEvent(
                "transfer_request", [&](const QJsonObject &e) { return e.value("call_id").toInt() == id; },
                kLoadedWaitMs);
            QCOMPARE(request.value("dst_uri").toString(), target);
            const QJsonObject next = waitEvent(
                "call_state",
                [&](const QJsonObject &e) {
                    return e.value("call_id").toInt() > id && e.value("state").toString() == "CONFIRMED";
                },
                kLoadedWaitMs);
            QVERIFY(!next.isEmpty());
            QVERIFY(next.value("remote_uri").toString().contains("carol@localhost"));
            QCOMPARE(next.value("acc_id").toInt(), account_);
            QVERIFY(!carol->waitEvent("CALL_ESTABLISHED", kLoadedWaitMs).isEmpty());
            QVERIFY(!waitState(id, "DISCONNECTED", kLoadedWaitMs).isEmpty());
            QCOMPARE(ksip_call_hangup(next.value("call_id").toInt(), 0), 0);
        } else {
            QVERIFY(!waitEvent(
                         "log",
                         [&](const QJsonObject &e) {
                             const QString msg = e.value("msg").toString();
                             return msg.contains("transfer request refused") && msg.endsWith(": " + target);
                         },
                         kLoadedWaitMs)
                         .isEmpty());
            QTest::qWait(1000);
            // The stack's call to the refused target fails on this host: the registrar
            // never sees an INVITE for it.
            QVERIFY(kam_->logLines(QRegularExpression("KINVITE to=mallory ")).isEmpty());
            QVERIFY(KsipEvents::instance().ofType("transfer_request").isEmpty());
            for (const auto &e : KsipEvents::instance().ofType("call_state"))
                QCOMPARE(e.value("call_id").toInt(), id); // no other call was ever reported
            QCOMPARE(ksip_call_hangup(id, 0), 0);
        }
    }
};

QTEST_GUILESS_MAIN(CallTransferTest)
#include "tst_call_transfer.moc"
