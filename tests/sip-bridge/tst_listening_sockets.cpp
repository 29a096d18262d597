// What another host can reach of a registered engine: no SIP socket listens for
// anyone, over UDP the engine talks through a socket connected to its registrar, a
// datagram from any other address never reaches the stack, and calls still come in
// through the registrar.

#include "account_fixture.h"
#include "baresip.h"
#include "kamailio.h"
#include "test_ca.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUdpSocket>

using testsupport::Baresip;
using testsupport::KamailioPeer;
using testsupport::TestCa;

namespace {

// One UDP socket of this process as the kernel lists it.
struct UdpSocket {
    quint16 localPort = 0;
    quint32 remoteAddress = 0;
    quint16 remotePort = 0;
    bool connected = false; // kernel state ESTABLISHED: takes datagrams from its peer only
    QString text;           // "local -> remote" for failure messages
};

QSet<QString> ownSocketInodes()
{
    QSet<QString> inodes;
    const QDir fds("/proc/self/fd");
    for (const auto &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        if (target.contains("socket:[")) inodes << target.section('[', 1).section(']', 0, 0);
    }
    return inodes;
}

QList<UdpSocket> ownUdpSockets()
{
    const auto inodes = ownSocketInodes();
    QList<UdpSocket> out;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const auto lines = QString::fromLatin1(file.readAll()).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const auto f = lines[i].simplified().split(' ');
            if (f.size() < 10 || !inodes.contains(f[9])) continue;
            UdpSocket s;
            s.localPort = quint16(f[1].section(':', -1).toUInt(nullptr, 16));
            s.remoteAddress = f[2].section(':', 0, 0).right(8).toUInt(nullptr, 16);
            s.remotePort = quint16(f[2].section(':', -1).toUInt(nullptr, 16));
            s.connected = f[3] == "01";
            s.text = QString("%1 %2 -> %3 state %4").arg(table, f[1], f[2], f[3]);
            out << s;
        }
    }
    return out;
}

QByteArray options(quint16 enginePort, quint16 ownPort, const QByteArray &callId)
{
    return QString("OPTIONS sip:alice@127.0.0.1:%1 SIP/2.0\r\n"
                   "Via: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-%3\r\n"
                   "From: <sip:mallory@127.0.0.1:%2>;tag=m1\r\n"
                   "To: <sip:alice@127.0.0.1:%1>\r\n"
                   "Call-ID: %3@127.0.0.1\r\n"
                   "CSeq: 1 OPTIONS\r\n"
                   "Max-Forwards: 70\r\n"
                   "Content-Length: 0\r\n\r\n")
        .arg(enginePort)
        .arg(ownPort)
        .arg(QString::fromLatin1(callId))
        .toUtf8();
}

} // namespace

class ListeningSocketsTest : public QObject {
    Q_OBJECT

    fixture::Engine engine_;
    std::unique_ptr<TestCa> ca_;

private slots:
    void initTestCase()
    {
        ca_ = std::make_unique<TestCa>();
        QVERIFY(ca_->isValid());
    }

    void cleanup() { ksip_shutdown(); }

    void nothingListens_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("udp") << "udp";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    // GIVEN an engine registered with kamailio over UDP, TCP or TLS
    // THEN none of its UDP sockets takes datagrams from anyone (over UDP one is connected
    // to the registrar), a request sent from another address to each of them is neither
    // answered nor seen by the stack, and a call through the registrar still comes in.
    void nothingListens()
    {
        QFETCH(QString, transport);
        KamailioPeer::Options kamOptions;
        kamOptions.ca = ca_.get();
        KamailioPeer kam(kamOptions);
        QVERIFY(kam.start());
        const auto before = ownUdpSockets();
        QVERIFY(engine_.start(3, ca_->caPem()));
        QCOMPARE(ksip_audio_enable(0), 0);
        fixture::Account acc;
        acc.registrarUri = kam.uri(transport).toUtf8();
        acc.transport = transport == "udp" ? 0 : (transport == "tcp" ? 1 : 2);
        const int id = acc.add();
        QVERIFY(id >= 0);
        QVERIFY2(!fixture::waitRegState(id, true, 200, 20000).isEmpty(), fixture::eventTrail().constData());

        QList<UdpSocket> engineSockets;
        for (const auto &s : ownUdpSockets()) {
            bool old = false;
            for (const auto &b : before) old = old || b.text == s.text;
            if (!old) engineSockets << s;
        }
        bool towardsRegistrar = false;
        for (const auto &s : engineSockets) {
            QVERIFY2(s.connected, qPrintable("a UDP socket takes datagrams from anyone: " + s.text));
            towardsRegistrar = towardsRegistrar || s.remotePort == kam.port();
        }
        if (transport == "udp") QVERIFY2(towardsRegistrar, "no UDP socket connected to the registrar");

        // A foreign sender (another port on the same host) tries every socket.
        QUdpSocket mallory;
        QVERIFY(mallory.bind(QHostAddress::LocalHost, 0));
        const QByteArray callId = "foreign-probe-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        for (const auto &s : engineSockets)
            mallory.writeDatagram(options(s.localPort, mallory.localPort(), callId), QHostAddress::LocalHost,
                                  s.localPort);
        QTest::qWait(1500);
        QVERIFY2(!mallory.hasPendingDatagrams(), "the engine answered a foreign sender");
        for (const auto &e : fixture::events().ofType("log"))
            QVERIFY2(!e.value("msg").toString().contains(QString::fromLatin1(callId)),
                     qPrintable("the stack saw the foreign request: " + e.value("msg").toString().left(200)));

        // Calls still come in through the registrar.
        Baresip bob;
        Baresip::Options o;
        o.user = "bob";
        o.password = "bobpw";
        o.registrar = QString("localhost:%1").arg(kam.port());
        QVERIFY(bob.start(o));
        QVERIFY(bob.command("dial", "sip:alice@localhost"));
        const QJsonObject incoming = fixture::waitFrom(
            0, [](const QJsonObject &e) { return e.value("type") == "incoming_call"; }, 20000);
        QVERIFY2(!incoming.isEmpty(), fixture::eventTrail().constData());
        const int call = incoming.value("call_id").toInt();
        QCOMPARE(ksip_call_answer(call, 200), 0);
        QVERIFY(!fixture::waitFrom(
                     0,
                     [&](const QJsonObject &e) {
                         return e.value("type") == "call_state" && e.value("call_id").toInt() == call &&
                                e.value("state") == "CONFIRMED";
                     },
                     20000)
                     .isEmpty());
        QVERIFY(!bob.waitEvent("CALL_ESTABLISHED", 20000).isEmpty());
        QCOMPARE(ksip_call_hangup(call, 0), 0);
        QVERIFY(!bob.waitEvent("CALL_CLOSED", 20000).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ListeningSocketsTest)
#include "tst_listening_sockets.moc"
