// The Linux network path: route table parsing, and the rtnetlink source for real in a
// private network namespace of this test process, where a veth pair, addresses and
// default routes are made and removed with ip(8). The host's network is not touched.

#include "core/network_monitor.h"
#include "platform/netlink_path_source.h"
#include "process_peer.h"
#include "virtual_clock.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if_arp.h>
#include <sched.h>
#include <unistd.h>

using namespace kavoro;
using namespace std::chrono_literals;

namespace {

// Filled by enterPrivateNetworkNamespace() when it fails and shown later as the skip reason of the
// tests that need the namespace; it stays empty on success.
QString isolationError;

// Opens without O_CREAT, so a path that does not exist is a failure and no file is made.
bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One write carries the whole text, since the kernel takes a namespace's id mapping in a
    // single write; a short write cannot be continued and counts as failure.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Moves the whole process into a network namespace of its own, before any thread
// exists: as root directly, otherwise inside a user namespace of its own.
bool enterPrivateNetworkNamespace()
{
    // Needs privilege, so an ordinary user fails here and goes on to the user namespace below.
    if (::unshare(CLONE_NEWNET) == 0) return true;
    // Both ids are read before the second unshare: in a new user namespace without a mapping they
    // would read as the overflow id, and the mapping would name the wrong outer id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Asking for both in one call makes the new user namespace the owner of the network namespace,
    // which gives this process the rights there that ip(8) needs.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        isolationError = QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The order matters: an unprivileged process may write gid_map only after setgroups is denied.
    // Each mapping covers a single id, so uid 1000 gives "0 1000 1": root inside is user 1000
    // outside. Being root inside also lets ip(8) keep its capabilities across exec.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1")) {
        isolationError = QStringLiteral("user namespace mapping failed");
        return false;
    }
    return true;
}

// The child process inherits the network namespace, so its changes land in the private one. The
// program's output is logged on failure because the QVERIFY around the call shows no reason.
bool ip(const QStringList &args)
{
    QByteArray output;
    const int rc = testsupport::runProgram("ip", args, &output);
    if (rc != 0) qWarning() << "ip" << args << "failed:" << output;
    return rc == 0;
}

} // namespace

// The parser and classifier tests work on plain data and run everywhere; the two tests that change
// interfaces skip themselves when isolated_ is false.
class TestNetlinkPathSource : public QObject {
    Q_OBJECT
public:
    explicit TestNetlinkPathSource(bool isolated) : isolated_(isolated) {}

private slots:
    void parsesDefaultRoutes_data();
    void parsesDefaultRoutes();
    void classifiesInterfaces_data();
    void classifiesInterfaces();
    void followsRealNetworkChanges();
    void monitorOverRealSource();

private:
    bool isolated_;
};

// The v4 column has the format of /proc/net/route and v6 that of /proc/net/ipv6_route. IPv4
// addresses there are hex words in host byte order, so on a little-endian machine 0100090A reads
// backwards as 10.9.0.1.
void TestNetlinkPathSource::parsesDefaultRoutes_data()
{
    QTest::addColumn<QByteArray>("v4");
    QTest::addColumn<QByteArray>("v6");
    QTest::addColumn<QStringList>("routes"); // "iface gateway"
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    QTest::newRow("default via gateway, subnet route ignored")
        << header + "eth0\t00000000\t0100090A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                    "eth0\t0000090A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        << QByteArray() << QStringList{"eth0 10.9.0.1"};
    // Without the gateway flag the gateway text is empty, which leaves the trailing space in "ppp0
    // ".
    QTest::newRow("point-to-point default without gateway")
        << header + "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        << QByteArray() << QStringList{"ppp0 "};
    // 0002 lacks the up bit, 0203 carries the reject bit 0200, and the third row has good flags
    // but belongs to lo.
    QTest::newRow("not up, rejecting and loopback left out")
        << header + "eth0\t00000000\t0100090A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                    "eth1\t00000000\t0100090A\t0203\t0\t0\t0\t00000000\t0\t0\t0\n"
                    "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        << QByteArray() << QStringList{};
    // The gateway gets "%wlan0" because a link-local address means nothing without its interface.
    // The lo row carries the reject bit 0200, and the last row has prefix length hex 40, that is
    // 64, so it is no default.
    QTest::newRow("ipv6 default via link-local gateway, unreachable default on lo")
        << header
        << QByteArray("00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                      "fe800000000000000000000000000001 00000400 00000001 00000000 00450003     wlan0\n"
                      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
                      "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                      "00000000000000000000000000000000 00000100 00000001 00000000 00000001    wlan0\n")
        << QStringList{"wlan0 fe80::1%wlan0"};
    QTest::newRow("garbage") << QByteArray("nonsense\n\n\t\t\n") << QByteArray("x y z\n") << QStringList{};
}

void TestNetlinkPathSource::parsesDefaultRoutes()
{
    QFETCH(QByteArray, v4);
    QFETCH(QByteArray, v6);
    QFETCH(QStringList, routes);
    QStringList found;
    for (const DefaultRoute &r : parseDefaultRoutes(v4, v6)) found << r.interfaceName + ' ' + r.gateway;
    QCOMPARE(found, routes);
}

// Rows that share a hardware type show what decides: the wireless flag separates the two ETHER
// rows, the name separates wwan0 from tun0. A hardware value of -1 stands for unknown.
void TestNetlinkPathSource::classifiesInterfaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<bool>("wireless");
    QTest::addColumn<int>("type");
    QTest::newRow("wired") << "enp3s0" << int(ARPHRD_ETHER) << false << int(NetworkPath::WiredEthernet);
    QTest::newRow("wifi answers wireless requests") << "wlp2s0" << int(ARPHRD_ETHER) << true << int(NetworkPath::Wifi);
    QTest::newRow("mobile broadband") << "wwan0" << int(ARPHRD_NONE) << false << int(NetworkPath::Cellular);
    QTest::newRow("loopback") << "lo" << int(ARPHRD_LOOPBACK) << false << int(NetworkPath::Loopback);
    QTest::newRow("vpn tunnel") << "tun0" << int(ARPHRD_NONE) << false << int(NetworkPath::Other);
    QTest::newRow("unknown hardware") << "x0" << -1 << false << int(NetworkPath::Other);
}

void TestNetlinkPathSource::classifiesInterfaces()
{
    QFETCH(QString, name);
    QFETCH(int, hardware);
    QFETCH(bool, wireless);
    QFETCH(int, type);
    QCOMPARE(int(classifyInterface(name, hardware, wireless)), type);
}

void TestNetlinkPathSource::followsRealNetworkChanges()
{
    if (!isolated_) QSKIP(qPrintable("no private network namespace: " + isolationError));
    // The spy stores signal arguments as QVariant, so the type is registered before the spy is
    // built.
    qRegisterMetaType<NetworkPath>();
    NetlinkPathSource source;
    QSignalSpy spy(&source, &NetworkPathSource::pathUpdated);
    source.start();
    // The current path first: only a loopback that is down, no way out.
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.first().first().value<NetworkPath>(), (NetworkPath{false, 0, {}}));

    // Looks at the latest report alone, because one ip command may cause several reports of
    // half-finished states. It returns at once if that report already matches, so each step must
    // ask for a path unlike the one before.
    auto waitFor = [&](const NetworkPath &wanted) {
        return QTest::qWaitFor([&] { return !spy.isEmpty() && spy.last().first().value<NetworkPath>() == wanted; },
                               5000);
    };
    QVERIFY(ip({"link", "add", "kv0", "type", "veth", "peer", "name", "kv1"}));
    QVERIFY(ip({"addr", "add", "10.77.0.2/24", "dev", "kv0"}));
    QVERIFY(ip({"link", "set", "kv1", "up"}));
    QVERIFY(ip({"link", "set", "kv0", "up"}));
    QVERIFY(ip({"route", "add", "default", "via", "10.77.0.1", "dev", "kv0"}));
    QVERIFY(waitFor({true, NetworkPath::WiredEthernet, {"10.77.0.1"}}));

    QVERIFY(ip({"route", "replace", "default", "via", "10.77.0.254", "dev", "kv0"}));
    QVERIFY(waitFor({true, NetworkPath::WiredEthernet, {"10.77.0.254"}}));

    // The peer goes down: the route stays in the table, but the link has no carrier.
    QVERIFY(ip({"link", "set", "kv1", "down"}));
    QVERIFY(waitFor({false, 0, {}}));
    QVERIFY(ip({"link", "set", "kv1", "up"}));
    QVERIFY(waitFor({true, NetworkPath::WiredEthernet, {"10.77.0.254"}}));

    QVERIFY(ip({"route", "del", "default"}));
    QVERIFY(waitFor({false, 0, {}}));

    // A stopped source reports nothing more; a second one shows that there was something to report.
    source.stop();
    const qsizetype reports = spy.size();
    NetlinkPathSource witness;
    QSignalSpy witnessed(&witness, &NetworkPathSource::pathUpdated);
    witness.start();
    // The witness needs its first report before the next wait, which calls last() on the list.
    QVERIFY(witnessed.wait(5000));
    QVERIFY(ip({"route", "add", "default", "via", "10.77.0.1", "dev", "kv0"}));
    QVERIFY(QTest::qWaitFor([&] { return witnessed.last().first().value<NetworkPath>().satisfied; }, 5000));
    // The witness has seen the new route by now, so an unchanged count means the stopped source
    // kept quiet about a real change.
    QCOMPARE(spy.size(), reports);
    // Deleting one end of a veth pair removes the other and the route with it, so the next test
    // starts without a default route.
    QVERIFY(ip({"link", "del", "kv0"}));
}

void TestNetlinkPathSource::monitorOverRealSource()
{
    if (!isolated_) QSKIP(qPrintable("no private network namespace: " + isolationError));
    QVERIFY(ip({"link", "add", "kv2", "type", "veth", "peer", "name", "kv3"}));
    QVERIFY(ip({"addr", "add", "10.78.0.2/24", "dev", "kv2"}));
    QVERIFY(ip({"link", "set", "kv3", "up"}));
    QVERIFY(ip({"link", "set", "kv2", "up"}));

    testsupport::VirtualClock clock;
    auto owned = std::make_unique<NetlinkPathSource>();
    // The monitor takes ownership below, so the plain pointer is kept for the spy, which must be
    // connected before start().
    NetlinkPathSource *source = owned.get();
    QSignalSpy paths(source, &NetworkPathSource::pathUpdated);
    NetworkMonitor monitor(std::move(owned), clock);
    QList<NetworkMonitor::Change> changes;
    monitor.onChange = [&](const NetworkMonitor::Change &c) { changes.append(c); };
    monitor.start();
    // The state without a route has to arrive first, so that the route added next is a change from
    // it.
    QVERIFY(paths.wait(5000));

    QVERIFY(ip({"route", "add", "default", "via", "10.78.0.1", "dev", "kv2"}));
    // The netlink event arrives in real time, but the monitor reports only after a delay on the
    // virtual clock. Waiting for the pending task makes sure there is something for advance() to
    // fire.
    QVERIFY(QTest::qWaitFor([&] { return clock.pendingTasks() == 1; }, 5000));
    clock.advance(1s);
    QTRY_COMPARE(changes, QList<NetworkMonitor::Change>{NetworkMonitor::Change::restored("ethernet")});

    QVERIFY(ip({"link", "set", "kv3", "down"}));
    QVERIFY(QTest::qWaitFor([&] { return clock.pendingTasks() == 1; }, 5000));
    clock.advance(1s);
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes.last(), NetworkMonitor::Change::lost());
    monitor.stop();
    QVERIFY(ip({"link", "del", "kv2"}));
}

// Written out instead of a QTest main macro, because the namespace must be entered before
// QCoreApplication is built and the result handed to the test object.
int main(int argc, char **argv)
{
    const bool isolated = enterPrivateNetworkNamespace();
    QCoreApplication app(argc, argv);
    TestNetlinkPathSource test(isolated);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netlink_path_source.moc"
