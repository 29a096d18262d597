// Registration against kamailio over UDP, TCP and TLS: credentials, un-registration,
// lost connections and the retry schedule, network changes, suspend and resume.

#include "account_fixture.h"
#include "kamailio.h"
#include "test_ca.h"

#include <QTest>

using testsupport::KamailioPeer;
using testsupport::TestCa;

namespace {

const QRegularExpression kSavedAlice("KSAVED user=alice ");

} // namespace

class RegistrationTest : public QObject {
    Q_OBJECT

    fixture::Engine engine_;
    std::unique_ptr<TestCa> ca_;

    std::unique_ptr<KamailioPeer> startKamailio()
    {
        KamailioPeer::Options options;
        options.ca = ca_.get();
        auto kam = std::make_unique<KamailioPeer>(options);
        if (!kam->start()) return nullptr;
        return kam;
    }

    fixture::Account accountFor(const KamailioPeer &kam, const QString &transport)
    {
        fixture::Account acc;
        acc.registrarUri = kam.uri(transport).toUtf8();
        acc.transport = transport == "udp" ? 0 : (transport == "tcp" ? 1 : 2);
        return acc;
    }

private slots:
    void initTestCase()
    {
        ca_ = std::make_unique<TestCa>();
        QVERIFY(ca_->isValid());
    }

    void init() { fixture::events().clear(); }
    void cleanup() { ksip_shutdown(); }

    void passwords_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("status");
        for (const char *t : {"udp", "tcp", "tls"}) {
            QTest::newRow(qPrintable(QString("%1 right password").arg(t))) << t << QByteArray("alicepw") << 200;
            QTest::newRow(qPrintable(QString("%1 wrong password").arg(t))) << t << QByteArray("wrong") << 401;
        }
    }

    // WHEN an account registers with kamailio (TLS by host name and the test CA)
    // THEN the right password registers and a wrong one reports 401, inactive.
    void passwords()
    {
        QFETCH(QString, transport);
        QFETCH(QByteArray, password);
        QFETCH(int, status);
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        auto acc = accountFor(*kam, transport);
        acc.password = password;
        const int id = acc.add();
        QVERIFY(id >= 0);
        const auto ev = fixture::waitRegState(id, status == 200, status);
        QVERIFY2(!ev.isEmpty(), fixture::eventTrail().constData());
        if (status == 200) {
            QVERIFY(kam->waitForLog(QRegularExpression("KSAVED user=alice proto=" + transport)));
        } else {
            QVERIFY(kam->logLines(kSavedAlice).isEmpty());
            // A failure is retried after the long delay while the account is wanted.
            QTRY_COMPARE(fixture::retryDelays(id), QList<int>{30000});
        }
    }

    void lostConnection_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    // WHEN the registrar's connection drops THEN "Verbindung getrennt" is reported and
    // the account registers again, first after the short delay, once it is back.
    void lostConnection()
    {
        QFETCH(QString, transport);
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        const int id = accountFor(*kam, transport).add();
        QVERIFY(!fixture::waitRegState(id, true, 200).isEmpty());

        const int before = fixture::mark();
        kam->stop();
        const auto lost = fixture::waitRegState(id, false, 0, 10000, before);
        QVERIFY2(!lost.isEmpty(), fixture::eventTrail().constData());
        QCOMPARE(lost.value("reason").toString(), "Verbindung getrennt");
        QCOMPARE(lost.value("expires_s").toInt(), 0);
        QCOMPARE(lost.value("uri").toString(), "sip:alice@localhost");

        QVERIFY(kam->start());
        QVERIFY2(!fixture::waitRegState(id, true, 200, 15000, before).isEmpty(), fixture::eventTrail().constData());
        QVERIFY(kam->waitForLog(QRegularExpression("KSAVED user=alice proto=" + transport), 2));
        QCOMPARE(fixture::retryDelays(id).value(0), 500);
    }

    // WHEN the registrar stays away after a lost connection THEN the retries follow
    // the schedule: 500 ms, three times 3000 ms, then 30000 ms; each failed attempt
    // is reported without a SIP answer as 503.
    void retryScheduleAfterLostConnection()
    {
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        const int id = accountFor(*kam, "tcp").add();
        QVERIFY(!fixture::waitRegState(id, true, 200).isEmpty());
        const int before = fixture::mark();
        kam->stop();
        QTRY_VERIFY_WITH_TIMEOUT(fixture::retryDelays(id).size() >= 5, 20000);
        QCOMPARE(fixture::retryDelays(id), (QList<int>{500, 3000, 3000, 3000, 30000}));
        QVERIFY(!fixture::waitRegState(id, false, 503, 1000, before).isEmpty());
    }
};

QTEST_GUILESS_MAIN(RegistrationTest)
#include "tst_registration.moc"
