// The engine over the real bridge registers over TLS with kamailio whose certificate
// comes from a test CA. KAVORO_CA_FILE adds a CA for SIP over TLS, the system's CAs
// (SSL_CERT_FILE stands in for the system bundle) stay trusted beside it, and
// verification stays on.

#include "engine/sip_engine.h"
#include "engine/sip_event.h"
#include "kamailio.h"
#include "test_ca.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kavoro;

class SipEngineCaTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    testsupport::TestCa serverCa_; // signed kamailio's certificate
    testsupport::TestCa unrelatedCa_{QStringLiteral("localhost"), QStringLiteral("Kavoro Unrelated CA")};

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        QVERIFY(serverCa_.isValid() && unrelatedCa_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
        qRegisterMetaType<SipEvent>();
    }

    void cleanup()
    {
        SipEngine::shared().shutdown();
        qunsetenv("KAVORO_CA_FILE");
        qunsetenv("SSL_CERT_FILE");
    }

    void tlsRegistration_data()
    {
        QTest::addColumn<QString>("caFile");     // KAVORO_CA_FILE: "server", "unrelated" or unset
        QTest::addColumn<QString>("systemFile"); // the system bundle: "server" or "unrelated"
        QTest::addColumn<bool>("registers");
        // clang-format off
        QTest::newRow("server CA only through KAVORO_CA_FILE") << "server" << "unrelated" << true;
        QTest::newRow("server CA in the system bundle, another through KAVORO_CA_FILE")
            << "unrelated" << "server" << true;
        QTest::newRow("server CA nowhere") << "unrelated" << "unrelated" << false;
        QTest::newRow("no KAVORO_CA_FILE, server CA unknown") << "" << "unrelated" << false;
        // clang-format on
    }

    void tlsRegistration()
    {
        QFETCH(QString, caFile);
        QFETCH(QString, systemFile);
        QFETCH(bool, registers);
        const auto file = [&](const QString &which) {
            return which == "server" ? serverCa_.caFile() : unrelatedCa_.caFile();
        };
        if (!caFile.isEmpty()) qputenv("KAVORO_CA_FILE", file(caFile).toUtf8());
        qputenv("SSL_CERT_FILE", file(systemFile).toUtf8());

        testsupport::KamailioPeer::Options options;
        options.ca = &serverCa_;
        testsupport::KamailioPeer kam(options);
        QVERIFY(kam.start());

        SipEngine &engine = SipEngine::shared();
        QSignalSpy events(&engine, &SipEngine::eventReceived);
        QCOMPARE(engine.start("kavoro-softphone/1.0 (Linux)", 3), 0);
        SipAccountConfig account;
        account.domain = "localhost";
        account.user = "alice";
        account.password = "alicepw";
        account.proxy = QString("localhost:%1").arg(kam.tlsPort());
        account.transport = SipTransport::Tls;
        const SipAccountAdded added = engine.addAccount(account);
        QVERIFY(added.accId >= 0);

        // The first registration report tells: active, or a failure without a SIP answer.
        // Reports of the engine of an earlier case may still be on their way: only those
        // after this engine's start count.
        const auto regState = [&]() -> std::optional<RegStateEvent> {
            bool started = false;
            for (const auto &args : events) {
                const SipEvent event = args.at(0).value<SipEvent>();
                started = started || event.get<EngineStateEvent>();
                if (const auto *reg = event.get<RegStateEvent>(); reg && started) return *reg;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(regState().has_value(), 30000);
        QCOMPARE(regState()->active, registers);
        if (registers) {
            QVERIFY(kam.waitForLog(QRegularExpression("KSAVED user=alice proto=tls"), 1, 20000));
        } else {
            QVERIFY(kam.logLines(QRegularExpression("KSAVED user=alice")).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(SipEngineCaTest)
#include "tst_sip_engine_ca.moc"
