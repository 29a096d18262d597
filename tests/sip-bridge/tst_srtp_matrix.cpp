// Optional SRTP (the application's setting over UDP and TCP) against baresip without
// encryption, with SDES when offered or accepted ("best effort") and with SDES only,
// calls placed and received. Optional should mean encrypted with every peer that
// speaks SDES and never a failed call; the cells liblinphone 5.1 cannot reach are
// marked as expected failures with what happens instead.

#include "baresip.h"
#include "call_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace callfixture;
using testsupport::Baresip;

namespace {

// The media encryption the stack negotiated last ("SRTP", "None"), from its log.
QString negotiatedEncryption()
{
    static const QRegularExpression line("Negotiated media encryption is LinphoneMediaEncryption(\\w+)");
    QString last;
    for (const auto &e : KsipEvents::instance().ofType("log")) {
        const auto m = line.match(e.value("msg").toString());
        if (m.hasMatch()) last = m.captured(1);
    }
    return last;
}

} // namespace

class SrtpMatrixTest : public QObject {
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

    void optionalSrtp_data()
    {
        QTest::addColumn<QString>("peerEncryption"); // baresip's mediaenc
        QTest::addColumn<bool>("placed");            // the bridge calls, else the peer
        QTest::addColumn<QString>("limit");          // what liblinphone 5.1 does instead; empty: as it should
        QTest::newRow("plain peer, placed") << "" << true << "";
        QTest::newRow("plain peer, received") << "" << false << "";
        QTest::newRow("best-effort SDES peer, placed")
            << "srtp" << true
            << "the peer answers the potential configuration's key on its RTP/AVP line without a=acfg: the "
               "stack negotiates plain RTP while the peer expects SRTP";
        QTest::newRow("best-effort SDES peer, received")
            << "srtp" << false << "the stack ignores a=crypto in an RTP/AVP offer and answers plain RTP";
        // Refused (488) for the RTP/AVP offer, the call is offered again as RTP/SAVP.
        QTest::newRow("SDES-only peer, placed") << "srtp-mand" << true << "";
        QTest::newRow("SDES-only peer, received") << "srtp-mand" << false << "";
    }

    void optionalSrtp()
    {
        QFETCH(QString, peerEncryption);
        QFETCH(bool, placed);
        QFETCH(QString, limit);
        Baresip bob;
        Baresip::Options o;
        o.user = "bob";
        o.mediaEnc = peerEncryption;
        QVERIFY(bob.start(o));
        const int32_t account = engine_.addAccount(QString("127.0.0.1:%1").arg(bob.sipPort()), "alice", 1);
        QVERIFY(account >= 0);

        int32_t id = -1;
        if (placed) {
            id = ksip_call_make_no_headers(account, bob.directUri().toUtf8().constData());
        } else {
            QVERIFY(bob.command("dial", engine_.hostPort().prepend("sip:alice@")));
            id = KsipEvents::instance().waitForType("incoming_call", 20000).value("call_id").toInt(-1);
            if (id >= 0) QCOMPARE(ksip_call_answer(id, 200), 0);
        }
        QVERIFY(id >= 0);
        const QJsonObject outcome = KsipEvents::instance().waitFor(
            [&](const QJsonObject &e) {
                return e.value("type") == "call_state" && e.value("call_id").toInt() == id &&
                       (e.value("state") == "CONFIRMED" || e.value("state") == "DISCONNECTED");
            },
            20000);
        const bool connected = outcome.value("state") == "CONFIRMED";
        const bool encrypted = connected && negotiatedEncryption() == "SRTP";
        qInfo().noquote() << QString("%1: %2, %3 (last status %4)")
                                 .arg(QTest::currentDataTag(), connected ? "connected" : "failed",
                                      encrypted ? "SRTP" : "plain RTP")
                                 .arg(outcome.value("last_status").toInt());
        if (connected) {
            QCOMPARE(ksip_call_hangup(id, 0), 0);
            QVERIFY(!waitState(id, "DISCONNECTED").isEmpty());
        }

        if (!limit.isEmpty()) QEXPECT_FAIL("", qPrintable(limit), Continue);
        QVERIFY(connected && encrypted == !peerEncryption.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SrtpMatrixTest)
#include "tst_srtp_matrix.moc"
