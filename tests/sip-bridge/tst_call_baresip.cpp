// A call with a baresip phone on loopback, straight to its address: DTMF both ways.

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

    void cleanup() { ksip_shutdown(); }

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
};

QTEST_GUILESS_MAIN(CallBaresipTest)
#include "tst_call_baresip.moc"
