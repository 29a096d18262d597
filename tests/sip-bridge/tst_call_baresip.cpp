// Calls with baresip phones on loopback: DTMF both ways, blind and attended transfer
// started here, and transfer requests from the other side (accepted within the
// account's domain, refused outside it).

#include "baresip.h"
#include "call_fixture.h"
#include "pulseaudio.h"

#include <QTemporaryDir>

using namespace callfixture;
using testsupport::Baresip;

class CallBaresipTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::PulseAudio pulse_;
    Engine engine_;

    static Baresip::Options phone(const QString &user, int toneHz)
    {
        Baresip::Options o;
        o.user = user;
        o.toneHz = toneHz;
        return o;
    }

    // A call from this side to `peer`, through an account whose server is the peer.
    int32_t callPeer(Baresip &peer)
    {
        const int32_t account = engine_.addAccount(QString("127.0.0.1:%1").arg(peer.sipPort()));
        if (account < 0) return -1;
        const int32_t id = ksip_call_make_no_headers(account, peer.directUri().toUtf8().constData());
        if (id < 0 || waitState(id, "CONFIRMED").isEmpty()) return -1;
        if (peer.waitEvent("CALL_ESTABLISHED").isEmpty()) return -1;
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        // Media must flow for DTMF events: a sound server without a sound card.
        QVERIFY(pulse_.start(440));
    }

    void init()
    {
        KsipEvents::instance().clear();
        QVERIFY(engine_.start(false));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && qEnvironmentVariableIsSet("KSIP_TEST_DUMP")) {
            for (const auto &r : KsipEvents::instance().raw())
                if (!r.contains("\"log\"") || r.contains("REFER") || r.contains("NOTIFY") || r.contains("refer") || r.contains("ransfer"))
                    qDebug().noquote() << r.left(qEnvironmentVariableIntValue("KSIP_TEST_DUMP") * 400);
        }
        ksip_shutdown();
    }

    void dtmfBothWays()
    {
        Baresip bob;
        QVERIFY(bob.start(phone("bob", 1000)));
        const int32_t id = callPeer(bob);
        QVERIFY(id >= 0);

        // Sent here as RFC 2833 events, seen by the peer digit by digit.
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB").isEmpty());
        QCOMPARE(ksip_call_send_dtmf(id, "5*#9"), 0);
        for (const char *digit : {"5", "*", "#", "9"})
            QCOMPARE(bob.waitEvent("CALL_DTMF_START").value("param").toString(), QString(digit));

        QVERIFY(bob.command("sndcode", "7"));
        const QJsonObject digit = waitEvent("dtmf", [&](const QJsonObject &e) { return e.value("call_id").toInt() == id; });
        QCOMPARE(digit.value("digit").toString(), QString("7"));
        const QByteArray wire = QByteArray("{\"type\":\"dtmf\",\"call_id\":") + QByteArray::number(id) + ",\"digit\":\"7\"}";
        QVERIFY(KsipEvents::instance().raw().contains(wire));

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_CLOSED").isEmpty());
    }

    // WHEN this side transfers its call with bob to carol THEN bob calls carol, the
    // progress arrives as transfer_status up to a final 200, and the call with bob ends.
    void blindTransfer()
    {
        Baresip bob;
        Baresip carol;
        QVERIFY(bob.start(phone("bob", 1000)));
        QVERIFY(carol.start(phone("carol", 600)));
        const int32_t id = callPeer(bob);
        QVERIFY(id >= 0);

        QCOMPARE(ksip_call_transfer(id, carol.directUri().toUtf8().constData()), 0);
        const QJsonObject done = waitEvent("transfer_status", [&](const QJsonObject &e) {
            return e.value("call_id").toInt() == id && e.value("final").toBool();
        });
        QCOMPARE(done.value("status_code").toInt(), 200);
        QVERIFY(!carol.waitEvent("CALL_ESTABLISHED").isEmpty());
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        // Every status once, never going back, the final one last.
        int previous = 0;
        for (const auto &e : callEvents("transfer_status", id)) {
            QVERIFY(e.value("status_code").toInt() > previous);
            previous = e.value("status_code").toInt();
        }
        QCOMPARE(callEvents("transfer_status", id).last().value("final").toBool(), true);
    }

    void attendedTransfer()
    {
        // The Refer-To names carol by her address of record, which only a registrar
        // resolves; this runs once the registrar peer is part of the suite.
        QSKIP("needs a registrar");
        Baresip bob;
        Baresip carol;
        QVERIFY(bob.start(phone("bob", 1000)));
        QVERIFY(carol.start(phone("carol", 600)));
        const int32_t toBob = callPeer(bob);
        QVERIFY(toBob >= 0);
        QCOMPARE(ksip_call_hold(toBob), 0);
        const int32_t toCarol = callPeer(carol);
        QVERIFY(toCarol >= 0);

        QCOMPARE(ksip_call_transfer_attended(toBob, toCarol), 0);
        const QJsonObject done = waitEvent("transfer_status", [&](const QJsonObject &e) {
            return e.value("call_id").toInt() == toBob && e.value("final").toBool();
        });
        QCOMPARE(done.value("status_code").toInt(), 200);
        QVERIFY(!waitState(toBob, "DISCONNECTED").isEmpty());
        // Bob reached carol with the dialog this side had with her.
        QVERIFY(!carol.waitEvent("CALL_INCOMING").isEmpty() || !carol.waitEvent("CALL_ESTABLISHED").isEmpty());
        ksip_call_hangup(toCarol, 0);
    }

    // WHEN bob asks this side to call someone in the account's domain THEN the request
    // is announced and followed; outside the domain it is refused and only logged.
    void transferRequestFromPeer_data()
    {
        QTest::addColumn<bool>("sameDomain");
        QTest::newRow("target in the account's domain") << true;
        QTest::newRow("target on a foreign host") << false;
    }

    void transferRequestFromPeer()
    {
        QFETCH(bool, sameDomain);
        Baresip bob;
        QVERIFY(bob.start(phone("bob", 1000)));
        const int32_t id = callPeer(bob);
        QVERIFY(id >= 0);
        // Without a registrar the only phone in the domain that answers is bob himself.
        const QString target = sameDomain ? bob.directUri() : QString("sip:mallory@foreign.invalid");
        QVERIFY(bob.command("transfer", target));

        if (sameDomain) {
            const QJsonObject request = waitEvent("transfer_request", [&](const QJsonObject &e) {
                return e.value("call_id").toInt() == id;
            });
            QCOMPARE(request.value("dst_uri").toString(), target);
            // The new call enters the table at its first report and connects.
            const QJsonObject next = waitEvent("call_state", [&](const QJsonObject &e) {
                return e.value("call_id").toInt() > id && e.value("state").toString() == "CONFIRMED";
            });
            QVERIFY(!next.isEmpty());
            QVERIFY(next.value("remote_uri").toString().contains("bob@"));
            QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
            ksip_call_hangup(next.value("call_id").toInt(), 0);
        } else {
            const QJsonObject logged = waitEvent("log", [](const QJsonObject &e) {
                return e.value("msg").toString().contains("refused: sip:mallory@foreign.invalid");
            });
            QVERIFY(!logged.isEmpty());
            QTest::qWait(1000);
            QVERIFY(KsipEvents::instance().ofType("transfer_request").isEmpty());
            for (const auto &e : KsipEvents::instance().ofType("call_state"))
                QCOMPARE(e.value("call_id").toInt(), id); // no other call was ever reported
            ksip_call_hangup(id, 0);
        }
    }
};

QTEST_GUILESS_MAIN(CallBaresipTest)
#include "tst_call_baresip.moc"
