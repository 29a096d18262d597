// The TLS transport speaks TLS 1.2 or newer only, and checks the server against the CA.

#include "account_fixture.h"
#include "test_ca.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each data row starts an openssl s_server on a free local port, points one account at it and
// judges from both ends: the server's output shows whether a REGISTER arrived, the bridge's
// reg_state events show a failed registration. The data folder and the two CAs last for the whole
// run, while server, bridge and account are made anew for each row. The CA is handed over before
// ksip_init, and the account is added after it.
class TlsVersionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::TestCa ca_;
    testsupport::TestCa otherHostCa_{QStringLiteral("otherhost")};

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        QVERIFY(ca_.isValid());
        QVERIFY(otherHostCa_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
    }

    void init() { fixture::events().clear(); }
    // Also runs when a failed check has returned early from the test, so the next row does not
    // start with the bridge still up.
    void cleanup() { ksip_shutdown(); }

    void serverProtocol_data()
    {
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<bool>("trustCa");
        QTest::addColumn<bool>("wrongHost");
        QTest::addColumn<bool>("requestExpected");
        QTest::newRow("TLS 1.2 server, trusted") << QStringList{"-tls1_2"} << true << false << true;
        // At its higher security levels OpenSSL can refuse TLS 1.0 and 1.1 by itself; level 0
        // makes the server willing, so that the refusal is the client's.
        QTest::newRow("TLS 1.1 only server")
            << QStringList{"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"} << true << false << false;
        QTest::newRow("TLS 1.0 only server")
            << QStringList{"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"} << true << false << false;
        QTest::newRow("TLS 1.2 server, unknown CA") << QStringList{"-tls1_2"} << false << false << false;
        QTest::newRow("TLS 1.2 server, certificate for another host")
            << QStringList{"-tls1_2"} << true << true << false;
    }

    // WHEN an account registers over TLS to a server THEN the REGISTER reaches it only
    // over TLS 1.2 or newer and only when its certificate checks out.
    void serverProtocol()
    {
        QFETCH(QStringList, serverArgs);
        QFETCH(bool, trustCa);
        QFETCH(bool, wrongHost);
        // The wrong-host row trusts the same CA object that supplies its server's certificate,
        // which leaves the host name as the reason to refuse.
        const testsupport::TestCa &ca = wrongHost ? otherHostCa_ : ca_;
        QFETCH(bool, requestExpected);

        const int port = testsupport::freePort();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start("openssl", QStringList{"s_server", "-accept", QString::number(port), "-cert", ca.certFile(),
                                            "-key", ca.keyFile(), "-quiet"} +
                                    serverArgs);
        QVERIFY(server.waitForStarted());
        // waitForStarted only tells that the process exists. The pause gives openssl time to quit
        // over a bad argument, which could otherwise pass for a refusal in the rows that expect no
        // REGISTER.
        QTest::qWait(300);
        QCOMPARE(server.state(), QProcess::Running);

        const QByteArray trusted = ca.caPem();
        ksip_set_ca_pem(trustCa ? trusted.constData() : nullptr);
        auto config = fixture::engineConfig(3);
        QCOMPARE(ksip_init(&config, &testsupport::KsipEvents::callback), 0);
        fixture::Account account;
        account.registrarUri = QStringLiteral("sip:localhost:%1;transport=tls").arg(port).toUtf8();
        account.transport = 2;
        const int from = fixture::mark();
        const int id = account.add();
        QVERIFY(id >= 0);

        QByteArray received;
        if (requestExpected) {
            QDeadlineTimer dl(10000);
            while (!(received += server.readAll()).contains("REGISTER sip:") && !dl.hasExpired()) QTest::qWait(20);
            QVERIFY2(received.contains("REGISTER sip:"), "no REGISTER reached the server");
        } else {
            // The registration fails without any request reaching the server.
            const auto failed = fixture::waitFrom(from, [&](const QJsonObject &e) {
                // A missing status_code reads as 0, so an event without a final error code does
                // not end the wait.
                return e.value("type") == "reg_state" && e.value("acc_id").toInt() == id &&
                       !e.value("active").toBool() && e.value("status_code").toInt() >= 300;
            });
            QVERIFY2(!failed.isEmpty(), "no failed registration reported");
            received += server.readAll();
            QVERIFY2(!received.contains("REGISTER"), received.constData());
        }
        ksip_shutdown();
        server.kill();
        server.waitForFinished();
        ksip_set_ca_pem(nullptr);
    }
};

QTEST_GUILESS_MAIN(TlsVersionTest)
#include "tst_tls_version.moc"
