// Registration against kamailio over UDP, TCP and TLS: credentials, un-registration,
// lost connections and the retry schedule, network changes, suspend and resume.

#include "account_fixture.h"
#include "kamailio.h"
#include "test_ca.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QUdpSocket>
#include <QTest>

using testsupport::KamailioPeer;
using testsupport::TestCa;

namespace {

const QRegularExpression kSavedAlice("KSAVED user=alice ");

// Established TCP connections of this machine towards the port.
int connectionsTo(int port)
{
    int count = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const auto &line : QString::fromLatin1(file.readAll()).split('\n')) {
            const auto fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "01") continue;
            if (fields[2].section(':', -1).toInt(nullptr, 16) == port) ++count;
        }
    }
    return count;
}

QByteArray md5Hex(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// Sends bob's INVITE to alice through kamailio over UDP, authenticated against the
// proxy's challenge, with `header` among its headers; false when it was not taken.
bool inviteThroughProxy(int proxyPort, const QByteArray &header)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0)) return false;
    const QByteArray port = QByteArray::number(socket.localPort());
    const QByteArray callId = "wedge-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "@127.0.0.1";
    const QByteArray uri = "sip:alice@localhost";
    const auto invite = [&](int cseq, const QByteArray &auth) {
        return "INVITE " + uri +
               " SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" +
               port + ";branch=z9hG4bK-w" + QByteArray::number(cseq) + callId.left(19) +
               ";rport\r\n"
               "From: <sip:bob@localhost>;tag=wedge1\r\n"
               "To: <" +
               uri +
               ">\r\n"
               "Call-ID: " +
               callId +
               "\r\n"
               "CSeq: " +
               QByteArray::number(cseq) +
               " INVITE\r\n"
               "Contact: <sip:bob@127.0.0.1:" +
               port +
               ">\r\n"
               "Max-Forwards: 70\r\n" +
               auth + header +
               "\r\n"
               "Content-Length: 0\r\n\r\n";
    };
    const auto answer = [&]() -> QByteArray {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (socket.waitForReadyRead(100)) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size());
                if (!datagram.startsWith("SIP/2.0 100")) return datagram;
            }
        }
        return {};
    };
    socket.writeDatagram(invite(1, {}), QHostAddress::LocalHost, quint16(proxyPort));
    const QByteArray challenge = answer();
    const QRegularExpression nonce("nonce=\"([^\"]+)\"");
    const auto m = nonce.match(QString::fromLatin1(challenge));
    if (!challenge.startsWith("SIP/2.0 407") || !m.hasMatch()) return false;
    const QByteArray response =
        md5Hex(md5Hex("bob:localhost:bobpw") + ":" + m.captured(1).toLatin1() + ":" + md5Hex("INVITE:" + uri));
    const QByteArray auth = "Proxy-Authorization: Digest username=\"bob\", realm=\"localhost\", nonce=\"" +
                            m.captured(1).toLatin1() + "\", uri=\"" + uri + "\", response=\"" + response +
                            "\", algorithm=MD5\r\n";
    return socket.writeDatagram(invite(2, auth), QHostAddress::LocalHost, quint16(proxyPort)) > 0;
}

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
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());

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
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());
        const int before = fixture::mark();
        kam->stop();
        QTRY_VERIFY_WITH_TIMEOUT(fixture::retryDelays(id).size() >= 5, 20000);
        QCOMPARE(fixture::retryDelays(id), (QList<int>{500, 3000, 3000, 3000, 30000}));
        QVERIFY(!fixture::waitRegState(id, false, 503, 1000, before).isEmpty());
    }

    void unregister_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("remove");
        QTest::newRow("udp set_registration 0") << "udp" << false;
        QTest::newRow("tls set_registration 0") << "tls" << false;
        QTest::newRow("udp remove") << "udp" << true;
        QTest::newRow("tls remove") << "tls" << true;
    }

    // WHEN registration is switched off or the account removed THEN an un-REGISTER
    // reaches the registrar; switching off reports 200 inactive, removal reports
    // nothing more, and no retry follows either.
    void unregister()
    {
        QFETCH(QString, transport);
        QFETCH(bool, remove);
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        const int id = accountFor(*kam, transport).add();
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());

        const int before = fixture::mark();
        QCOMPARE(remove ? ksip_account_remove(id) : ksip_account_set_registration(id, 0), 0);
        QVERIFY2(kam->waitForLog(QRegularExpression("KSAVED user=alice proto=" + transport + " .* expires=0")),
                 qPrintable(kam->logLines(QRegularExpression("KREQ|KSAVED")).join('\n')));
        if (remove) {
            QTest::qWait(300);
            QCOMPARE(fixture::regStates(id).size(), 1);
            QCOMPARE(ksip_account_set_registration(id, 1), -4);
            QCOMPARE(ksip_account_remove(id), -4);
        } else {
            QVERIFY(!fixture::waitRegState(id, false, 200, 5000, before).isEmpty());
            // On again: registers anew.
            QCOMPARE(ksip_account_set_registration(id, 1), 0);
            QVERIFY(!fixture::waitRegState(id, true, 200, 5000, before).isEmpty());
        }
        QVERIFY(fixture::retryDelays(id).isEmpty());
    }

    // WHEN registration is switched on while registered THEN a refreshing REGISTER
    // goes out and succeeds; it is not taken for a lost connection.
    void registerWhileRegistered()
    {
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        const int id = accountFor(*kam, "tls").add();
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());
        const int before = fixture::mark();
        QCOMPARE(ksip_account_set_registration(id, 1), 0);
        QVERIFY(kam->waitForLog(kSavedAlice, 2));
        QVERIFY(!fixture::waitRegState(id, true, 200, 5000, before).isEmpty());
        QTest::qWait(300);
        QVERIFY(fixture::waitRegState(id, false, 0, 0, before).isEmpty());
        QVERIFY(fixture::retryDelays(id).isEmpty());
    }

    // WHEN the engine is suspended THEN it says so once, ignores network changes and
    // the connections it closes, registers nothing new and withdraws nothing; WHEN it
    // resumes THEN every wanted account registers again.
    void suspendAndResume()
    {
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        QCOMPARE(ksip_is_suspended(), 0);
        const int alice = accountFor(*kam, "tcp").add();
        QVERIFY(!fixture::waitRegState(alice, true, 200).isEmpty());

        QCOMPARE(connectionsTo(kam->port()), 1);
        const int before = fixture::mark();
        QCOMPARE(ksip_set_suspended(1), 0);
        QCOMPARE(ksip_is_suspended(), 1);
        QTRY_COMPARE(connectionsTo(kam->port()), 0);
        QCOMPARE(ksip_set_suspended(1), 0);
        QCOMPARE(ksip_handle_ip_change(), 0);
        auto bobAccount = accountFor(*kam, "tcp");
        bobAccount.idUri = "sip:bob@localhost";
        bobAccount.username = "bob";
        bobAccount.password = "bobpw";
        const int bob = bobAccount.add();
        QCOMPARE(bob, alice + 1);
        QTest::qWait(1500);
        const auto suspendEvents = fixture::events().ofType("suspend_state");
        QCOMPARE(suspendEvents.size(), 1);
        QCOMPARE(suspendEvents.first().value("suspended").toBool(), true);
        QVERIFY(fixture::events().ofType("ip_change").isEmpty());
        QVERIFY(fixture::waitRegState(alice, false, 0, 0, before).isEmpty());
        QVERIFY(kam->logLines(QRegularExpression("KREQ REGISTER user=bob")).isEmpty());
        QVERIFY(kam->logLines(QRegularExpression("expires=0")).isEmpty());
        QVERIFY(fixture::retryDelays(alice).isEmpty());

        QCOMPARE(ksip_set_suspended(0), 0);
        QCOMPARE(ksip_is_suspended(), 0);
        QCOMPARE(fixture::events().ofType("suspend_state").size(), 2);
        QCOMPARE(fixture::events().ofType("suspend_state").last().value("suspended").toBool(), false);
        QVERIFY(!fixture::waitRegState(alice, true, 200, 10000, before).isEmpty());
        QVERIFY(!fixture::waitRegState(bob, true, 200, 10000, before).isEmpty());
        QVERIFY(kam->waitForLog(QRegularExpression("KSAVED user=bob proto=tcp")));
    }

    void ipChange_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("udp") << "udp";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    // WHEN the network changed THEN the account registers anew (over a new connection
    // for TCP/TLS) and the progress ends with a "done" step.
    void ipChange()
    {
        QFETCH(QString, transport);
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        const int id = accountFor(*kam, transport).add();
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());
        QVERIFY(kam->waitForLog(kSavedAlice));

        const int before = fixture::mark();
        QCOMPARE(ksip_handle_ip_change(), 0);
        const auto done = fixture::waitFrom(
            before, [](const QJsonObject &e) { return e.value("type") == "ip_change" && e.value("done").toBool(); });
        QVERIFY2(!done.isEmpty(), fixture::eventTrail().constData());
        QCOMPARE(done.value("op").toInt(), 7);
        QCOMPARE(done.value("status").toInt(), 0);
        QVERIFY(!fixture::waitRegState(id, true, 200, 5000, before).isEmpty());

        QList<QPair<int, int>> steps;
        for (const auto &e : fixture::events().ofType("ip_change"))
            steps << qMakePair(e.value("op").toInt(), e.value("acc_id").toInt());
        QCOMPARE(steps, (QList<QPair<int, int>>{{2, -1}, {3, id}, {4, id}, {7, -1}}));

        QVERIFY(kam->waitForLog(kSavedAlice, 2));
        const auto saved = kam->logLines(kSavedAlice);
        const QRegularExpression src("src=(\\S+)");
        if (transport != "udp")
            QVERIFY2(src.match(saved[0]).captured(1) != src.match(saved[1]).captured(1), qPrintable(saved.join('\n')));
        QVERIFY(fixture::retryDelays(id).isEmpty());
    }

    void wedgedConnection_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    // WHEN a request relayed over the account's connection leaves that connection
    // taking messages without processing them (a NUL byte in a header) THEN the
    // refresh that gets no answer is reported, and the next attempt registers over a
    // new connection.
    void wedgedConnection()
    {
        QFETCH(QString, transport);
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        auto acc = accountFor(*kam, transport);
        acc.regTimeoutS = 10;
        const int id = acc.add();
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());
        QVERIFY(kam->waitForLog(kSavedAlice));
        const QRegularExpression src("src=(\\S+)");
        const QString firstSource = src.match(kam->logLines(kSavedAlice).first()).captured(1);

        const int before = fixture::mark();
        QVERIFY(inviteThroughProxy(kam->port(), QByteArray("Subject: a\0b", 12)));
        QVERIFY2(!fixture::waitRegState(id, false, 408, 90000, before).isEmpty(), fixture::eventTrail().constData());
        const int timedOut = fixture::mark();
        QVERIFY2(!fixture::waitRegState(id, true, 200, 60000, timedOut).isEmpty(), fixture::eventTrail().constData());
        QString lastSource;
        for (const auto &line : kam->logLines(kSavedAlice)) lastSource = src.match(line).captured(1);
        QVERIFY2(lastSource != firstSource, qPrintable(kam->logLines(kSavedAlice).join('\n')));
    }

    // WHEN the network changed and the registrar is away THEN the step reports the
    // failure, the progress still ends, and the fast retries follow.
    void ipChangeWithRegistrarAway()
    {
        auto kam = startKamailio();
        QVERIFY(kam);
        QVERIFY(engine_.start(3, ca_->caPem()));
        const int id = accountFor(*kam, "tcp").add();
        QVERIFY(!fixture::waitRegState(id, true, 200, 20000).isEmpty());
        kam->stop();
        QVERIFY(!fixture::waitRegState(id, false, 0).isEmpty()); // the connection went with it
        fixture::events().clear();

        QCOMPARE(ksip_handle_ip_change(), 0);
        const auto step = fixture::waitFrom(
            0, [](const QJsonObject &e) { return e.value("type") == "ip_change" && e.value("op").toInt() == 4; });
        QVERIFY2(!step.isEmpty(), fixture::eventTrail().constData());
        QCOMPARE(step.value("status").toInt(), 503);
        QVERIFY(!fixture::waitFrom(0, [](const QJsonObject &e) { return e.value("done").toBool(); }).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(fixture::retryDelays(id).size() >= 4, 20000);
        QCOMPARE(fixture::retryDelays(id), (QList<int>{3000, 3000, 3000, 30000}));
    }
};

QTEST_GUILESS_MAIN(RegistrationTest)
#include "tst_registration.moc"
