// Media security on the wire against sipp: SRTP off, optional and mandatory, with a
// peer that speaks plain RTP only or SRTP only, for calls placed and calls received.
// Each case checks what the bridge put into its SDP and how the call came out.

#include "call_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace callfixture;

namespace {

const QString kKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";

// The profile of the first audio line of an SDP inside a logged message.
QString audioProfile(const QByteArray &message)
{
    const auto match = QRegularExpression(R"(\nm=audio \d+ (\S+))").match(QString::fromUtf8(message));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

class MediaSecurityTest : public QObject {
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

    void srtpTable_data()
    {
        QTest::addColumn<int>("srtp");        // the account's setting: 0 off, 1 optional, 2 mandatory
        QTest::addColumn<bool>("peerSrtp");   // the peer speaks SRTP only, else plain RTP only
        QTest::addColumn<bool>("outgoing");   // the bridge places the call, else receives it
        QTest::addColumn<int>("outcome");     // 200 connected, else the status the call ends with
        QTest::addColumn<QString>("profile"); // the profile in the bridge's SDP (offer or answer)
        QTest::addColumn<bool>("crypto");     // the bridge's SDP carries an SDES key

        // Placed calls: the bridge's offer; a peer that cannot use it answers 488.
        QTest::newRow("off, plain peer, placed") << 0 << false << true << 200 << "RTP/AVP" << false;
        QTest::newRow("off, SRTP peer, placed") << 0 << true << true << 488 << "RTP/AVP" << false;
        QTest::newRow("optional, plain peer, placed") << 1 << false << true << 200 << "RTP/AVP" << true;
        QTest::newRow("optional, SRTP peer, placed") << 1 << true << true << 200 << "RTP/AVP" << true;
        QTest::newRow("mandatory, plain peer, placed") << 2 << false << true << 488 << "RTP/SAVP" << true;
        QTest::newRow("mandatory, SRTP peer, placed") << 2 << true << true << 200 << "RTP/SAVP" << true;
        // Received calls: the bridge's answer, or its refusal.
        QTest::newRow("off, plain peer, received") << 0 << false << false << 200 << "RTP/AVP" << false;
        QTest::newRow("off, SRTP peer, received") << 0 << true << false << 488 << "" << false;
        QTest::newRow("optional, plain peer, received") << 1 << false << false << 200 << "RTP/AVP" << false;
        QTest::newRow("optional, SRTP peer, received") << 1 << true << false << 200 << "RTP/SAVP" << true;
        QTest::newRow("mandatory, plain peer, received") << 2 << false << false << 488 << "" << false;
        QTest::newRow("mandatory, SRTP peer, received") << 2 << true << false << 200 << "RTP/SAVP" << true;
    }

    void srtpTable()
    {
        QFETCH(int, srtp);
        QFETCH(bool, peerSrtp);
        QFETCH(bool, outgoing);
        QFETCH(int, outcome);
        QFETCH(QString, profile);
        QFETCH(bool, crypto);
        QString cryptoLine = peerSrtp ? "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey : "a=ptime:20";
        // Optional SRTP is offered as a potential configuration (RFC 5939): an SRTP peer
        // names the configuration it took.
        if (peerSrtp && outgoing && srtp == 1) cryptoLine += "\r\na=acfg:1 t=1 a=1";
        const QMap<QString, QString> media{{"PROFILE", peerSrtp ? "RTP/SAVP" : "RTP/AVP"}, {"CRYPTO", cryptoLine}};

        Sipp peer;
        int32_t id = -1;
        if (outgoing) {
            QVERIFY(outcome == 200 ? peer.startUas(scenario("uas_media.xml"), media)
                                   : peer.startUas(scenario("uas_refuse.xml"),
                                                   QMap<QString, QString>{{"CODE", QString::number(outcome)}}));
            const int32_t account = engine_.addAccount(peer.hostPort(), "alice", srtp);
            QVERIFY(account >= 0);
            id = ksip_call_make_no_headers(account, peer.uri("bob").toUtf8().constData());
            QVERIFY(id >= 0);
        } else {
            QVERIFY(engine_.addAccount("127.0.0.1:9", "alice", srtp) >= 0);
            QVERIFY(peer.startUac(scenario("uac_media.xml"), media, engine_.hostPort(), "alice"));
            if (outcome != 200) {
                // Refused by the bridge or by the stack itself: a log line tells, and a
                // call the application heard of has ended with that status.
                QVERIFY(!waitEvent(
                             "log",
                             [&](const QJsonObject &e) {
                                 const QString msg = e.value("msg").toString();
                                 return msg.contains("incoming call") && msg.contains("refused") &&
                                        msg.contains(QString::number(outcome));
                             },
                             20000)
                             .isEmpty());
                QCOMPARE(peer.finish(), 0);
                QVERIFY(peer.messages().contains(QString("SIP/2.0 %1").arg(outcome).toUtf8()));
                for (const auto &e : KsipEvents::instance().ofType("incoming_call")) {
                    const QJsonObject last = waitState(e.value("call_id").toInt(), "DISCONNECTED", 20000);
                    QCOMPARE(last.value("last_status").toInt(), outcome);
                }
                return;
            }
            id = KsipEvents::instance().waitForType("incoming_call", 20000).value("call_id").toInt(-1);
            QVERIFY(id >= 0);
            if (outcome == 200) {
                QVERIFY(!waitState(id, "EARLY", 20000).isEmpty());
                QCOMPARE(ksip_call_answer(id, 200), 0);
            }
        }

        if (outcome == 200) {
            QVERIFY(!waitState(id, "CONFIRMED", 20000).isEmpty());
            // The media are up, and the call with them: no hang-up follows the answer.
            QVERIFY(
                !waitEvent(
                     "call_media_state", [&](const QJsonObject &e) { return e.value("call_id").toInt() == id; }, 20000)
                     .isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(peer.messages().contains("ACK sip:"), 20000);
            QVERIFY(!statesOf(id).contains("DISCONNECTED"));
            QCOMPARE(ksip_call_hangup(id, 0), 0);
        }
        const QJsonObject last = waitState(id, "DISCONNECTED", 20000);
        QVERIFY(!last.isEmpty());
        QCOMPARE(last.value("last_status").toInt(), outcome);
        QCOMPARE(peer.finish(), 0);

        const QByteArray sdp = outgoing ? peer.message("INVITE sip:")
                                        : peer.message("SIP/2.0 200 "); // the answer to the INVITE comes first
        if (!profile.isEmpty()) QVERIFY2(audioProfile(sdp) == profile, sdp.constData());
        QVERIFY2(sdp.contains("inline:") == crypto, sdp.constData());
    }

    // WHEN a call placed with mandatory SRTP is answered with plain RTP anyway THEN it
    // ends at once, and its end names the missing encryption instead of a normal end;
    // the activity log gets a line that says so too.
    void mandatoryAnsweredPlain()
    {
        Sipp peer;
        QVERIFY(peer.startUas(scenario("uas_media.xml"),
                              QMap<QString, QString>{{"PROFILE", "RTP/AVP"}, {"CRYPTO", "a=ptime:20"}}));
        const int32_t account = engine_.addAccount(peer.hostPort(), "alice", 2);
        QVERIFY(account >= 0);
        const int32_t id = ksip_call_make_no_headers(account, peer.uri("bob").toUtf8().constData());
        QVERIFY(id >= 0);
        const QJsonObject last = waitState(id, "DISCONNECTED", 20000);
        QVERIFY(!last.isEmpty());
        QCOMPARE(last.value("last_status").toInt(), 488);
        QVERIFY2(last.value("last_reason").toString().contains("SRTP"),
                 qPrintable(last.value("last_reason").toString()));
        QVERIFY(!waitEvent("log", [](const QJsonObject &e) {
                     const QString msg = e.value("msg").toString();
                     return msg.startsWith("warning ksip:") && msg.contains("without SRTP");
                 }).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(peer.messages().contains("BYE sip:"), 10000);
    }
};

QTEST_GUILESS_MAIN(MediaSecurityTest)
#include "tst_media_security.moc"
