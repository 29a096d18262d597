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
        const QJsonObject digit =
            waitEvent("dtmf", [&](const QJsonObject &e) { return e.value("call_id").toInt() == id; });
        QCOMPARE(digit.value("digit").toString(), QString("7"));
        const QByteArray wire =
            QByteArray("{\"type\":\"dtmf\",\"call_id\":") + QByteArray::number(id) + ",\"digit\":\"7\"}";
        QVERIFY(KsipEvents::instance().raw().contains(wire));

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_CLOSED").isEmpty());
    }

    // The digits the phone reported as received so far, in order.
    static QString receivedDigits(Baresip &peer)
    {
        QString digits;
        for (const auto &e : peer.events())
            if (e.value("type").toString() == "CALL_DTMF_START") digits += e.value("param").toString();
        return digits;
    }

    // WHEN digits are given at typing speed, one call each, and then a whole string at
    // once THEN the phone receives every digit once, in the order given.
    void dtmfAtTypingSpeed()
    {
        Baresip bob;
        QVERIFY(bob.start(phone("bob", 1000)));
        const int32_t id = callPeer(bob);
        QVERIFY(id >= 0);
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB").isEmpty());

        const QString typed = "0123456789*#98765432";
        for (const QChar digit : typed) {
            QCOMPARE(ksip_call_send_dtmf(id, QString(digit).toLatin1().constData()), 0);
            QTest::qWait(60);
        }
        const QString whole = "147*258#369";
        QCOMPARE(ksip_call_send_dtmf(id, whole.toLatin1().constData()), 0);
        const QString expected = typed + whole;
        QTRY_COMPARE_WITH_TIMEOUT(receivedDigits(bob).size(), expected.size(), 30000);
        QTest::qWait(500); // nothing more follows
        QCOMPARE(receivedDigits(bob), expected);
        for (const auto &e : KsipEvents::instance().ofType("error"))
            QVERIFY2(e.value("title").toString() != "dialDtmf", "a digit was refused");

        // The documented refusals stay.
        QCOMPARE(ksip_call_send_dtmf(id, nullptr), -3);
        QCOMPARE(ksip_call_send_dtmf(id + 1000, "1"), -4);

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
    }

    // WHEN a call ends while digits still wait THEN they are dropped with it: the next
    // call to the same phone receives none of them.
    void dtmfQueueEndsWithTheCall()
    {
        Baresip bob;
        QVERIFY(bob.start(phone("bob", 1000)));
        const int32_t first = callPeer(bob);
        QVERIFY(first >= 0);
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB").isEmpty());
        QCOMPARE(ksip_call_send_dtmf(first, "123456789"), 0);
        QCOMPARE(ksip_call_hangup(first, 0), 0);
        QVERIFY(!waitState(first, "DISCONNECTED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_CLOSED").isEmpty());
        const int sentBefore = receivedDigits(bob).size();
        QVERIFY(sentBefore < 9);

        const int32_t account = engine_.addAccount(QString("127.0.0.1:%1").arg(bob.sipPort()), "carl");
        QVERIFY(account >= 0);
        const int32_t second = ksip_call_make_no_headers(account, bob.directUri().toUtf8().constData());
        QVERIFY(second > first);
        QVERIFY(!waitState(second, "CONFIRMED").isEmpty());
        QVERIFY(!bob.waitEvent("CALL_RTPESTAB").isEmpty());
        QTest::qWait(2500); // longer than the rest of the first call's digits would take
        QCOMPARE(receivedDigits(bob).size(), sentBefore);
        QCOMPARE(ksip_call_hangup(second, 0), 0);
        QVERIFY(!waitState(second, "DISCONNECTED").isEmpty());
    }
};

QTEST_GUILESS_MAIN(CallBaresipTest)
#include "tst_call_baresip.moc"
