// The network monitor's condensing of path updates into changes and its one-second
// settling time, with a stand-in path source and virtual time.

#include "core/network_monitor.h"
#include "virtual_clock.h"

#include <QtTest>

using namespace kavoro;
using namespace std::chrono_literals;
using Change = NetworkMonitor::Change;

namespace {

// Emits updates directly from update(), so the monitor sees them synchronously, and counts start
// and stop calls. It goes on emitting after stop(), which lets a test check that the monitor
// itself ignores late updates.
class StandInSource : public NetworkPathSource {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void update(const NetworkPath &path) { emit pathUpdated(path); }
    int starts = 0;
    int stops = 0;
};

// types is a bit mask of NetworkPath values; zero still gives a usable path, just without a known
// interface type.
NetworkPath usable(int types, QStringList gateways = {})
{
    return {true, types, std::move(gateways)};
}

NetworkPath unusable()
{
    return {false, 0, {}};
}

struct Fixture {
    Fixture()
    {
        auto owned = std::make_unique<StandInSource>();
        // The raw pointer is kept before ownership moves to the monitor. It is valid only while
        // the monitor lives.
        source = owned.get();
        monitor = std::make_unique<NetworkMonitor>(std::move(owned), clock);
        // Set before start() so that no change can be reported without a receiver.
        monitor->onChange = [this](const Change &c) { changes.append(c); };
        monitor->start();
    }
    // Moves virtual time and lets queued deliveries run.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        // Advancing the clock only makes tasks due; the changes themselves arrive through the
        // event loop.
        QCoreApplication::processEvents();
    }
    // Declared before the monitor, which refers to it, so that it is destroyed after it.
    testsupport::VirtualClock clock;
    StandInSource *source = nullptr;
    std::unique_ptr<NetworkMonitor> monitor;
    QList<Change> changes;
};

// One step of a scenario: a path update after `afterMs` of virtual time.
struct Step {
    int afterMs;
    NetworkPath path;
};

} // namespace

// Needed to use these lists as column types in addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Change>)

namespace QTest {
// Lets a failed QCOMPARE print changes in readable form, such as "changed(wifi -> ethernet)".
// QtTest frees the result with delete[], hence qstrdup.
template <> char *toString(const Change &c)
{
    const char *kind = c.kind == Change::Kind::changed    ? "changed"
                       : c.kind == Change::Kind::restored ? "restored"
                                                          : "lost";
    return qstrdup(qPrintable(QStringLiteral("%1(%2 -> %3)").arg(kind, c.from, c.to)));
}
} // namespace QTest

class TestNetworkMonitor : public QObject {
    Q_OBJECT
private slots:
    void labelsAndKeys_data();
    void labelsAndKeys();
    void condensesUpdates_data();
    void condensesUpdates();
    void changeWaitsOneSecondOfQuiet();
    void stopDropsPendingChangeAndLaterUpdates();
    void monitorGoneBeforeDelivery();
};

void TestNetworkMonitor::labelsAndKeys_data()
{
    QTest::addColumn<int>("types");
    QTest::addColumn<QStringList>("gateways");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    // clang-format off
    QTest::newRow("wired") << int(NetworkPath::WiredEthernet) << QStringList{"10.0.0.1"} << "ethernet"
                           << "ethernet|10.0.0.1";
    // clang-format on
    QTest::newRow("fixed order, sorted gateways")
        << int(NetworkPath::Other | NetworkPath::WiredEthernet | NetworkPath::Wifi)
        << QStringList{"192.168.1.1", "10.0.0.1"} // clang-format off
        << "wifi+ethernet+other" << "wifi+ethernet+other|10.0.0.1,192.168.1.1";
    // 0x1f sets the five lowest bits, one for each interface type. Without gateways the key still
    // ends in its separator.
    QTest::newRow("all five") << 0x1f << QStringList{} << "wifi+cellular+ethernet+loopback+other"
                              << "wifi+cellular+ethernet+loopback+other|";
    // A usable path with no type bit gets its own label, so neither label nor first key part is
    // empty.
    QTest::newRow("no interface type") << 0 << QStringList{"fe80::1%eth0"} << "unknown" << "unknown|fe80::1%eth0";
                                                  // clang-format on
}

void TestNetworkMonitor::labelsAndKeys()
{
    QFETCH(int, types);
    QFETCH(QStringList, gateways);
    QFETCH(QString, label);
    QFETCH(QString, key);
    const NetworkPath path = usable(types, gateways);
    QCOMPARE(NetworkMonitor::interfaceLabel(path), label);
    QCOMPARE(NetworkMonitor::pathKey(path), key);
}

void TestNetworkMonitor::condensesUpdates_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<Change>>("expected");
    const NetworkPath wifi = usable(NetworkPath::Wifi, {"192.168.1.1"});
    const NetworkPath wired = usable(NetworkPath::WiredEthernet, {"192.168.1.1"});
    const NetworkPath wiredNewGateway = usable(NetworkPath::WiredEthernet, {"10.0.0.1"});
    const NetworkPath twoGateways = usable(NetworkPath::WiredEthernet, {"10.0.0.1", "10.0.0.2"});
    const NetworkPath twoGatewaysSwapped = usable(NetworkPath::WiredEthernet, {"10.0.0.2", "10.0.0.1"});

    // The first update only sets the state that later ones are compared with.
    QTest::newRow("first usable update is not reported") << QList<Step>{{0, wifi}} << QList<Change>{};
    QTest::newRow("first unusable update is not reported") << QList<Step>{{0, unusable()}} << QList<Change>{};
    QTest::newRow("wifi to ethernet without a gap")
        << QList<Step>{{0, wifi}, {5000, wired}} << QList<Change>{Change::changed("wifi", "ethernet")};
    QTest::newRow("new gateway, same interfaces")
        << QList<Step>{{0, wired}, {5000, wiredNewGateway}} << QList<Change>{Change::changed("ethernet", "ethernet")};
    QTest::newRow("same gateways in another order")
        << QList<Step>{{0, twoGateways}, {5000, twoGatewaysSwapped}} << QList<Change>{};
    // The loss has waited only 400 ms of its second when the return replaces it, so it is not
    // delivered.
    QTest::newRow("short loss delivers only the return")
        << QList<Step>{{0, wired}, {5000, unusable()}, {400, wired}} << QList<Change>{Change::restored("ethernet")};
    // Here 3000 ms pass, so the loss is delivered after the first second and the return follows as
    // a change of its own.
    QTest::newRow("long loss delivers loss and return") << QList<Step>{{0, wired}, {5000, unusable()}, {3000, wifi}}
                                                        << QList<Change>{Change::lost(), Change::restored("wifi")};
    QTest::newRow("unusable after unusable")
        << QList<Step>{{0, wired}, {5000, unusable()}, {3000, unusable()}} << QList<Change>{Change::lost()};
    // An unusable first state is a valid baseline: nothing is reported for it, but the next usable
    // path counts as restored.
    QTest::newRow("first unusable, then usable")
        << QList<Step>{{0, unusable()}, {5000, wired}} << QList<Change>{Change::restored("ethernet")};
    QTest::newRow("only an unknown interface type")
        << QList<Step>{{0, unusable()}, {5000, usable(0)}} << QList<Change>{Change::restored("unknown")};
}

void TestNetworkMonitor::condensesUpdates()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<Change>, expected);
    Fixture f;
    QCOMPARE(f.source->starts, 1);
    for (const Step &step : steps) {
        // Time moves before the update, so afterMs is the gap to the previous step, not a point in
        // time.
        f.advance(std::chrono::milliseconds(step.afterMs));
        f.source->update(step.path);
    }
    // Far longer than the settling time, so the change of the last step is delivered too.
    f.advance(10s);
    QCOMPARE(f.changes, expected);
}

void TestNetworkMonitor::changeWaitsOneSecondOfQuiet()
{
    Fixture f;
    f.source->update(usable(NetworkPath::Wifi, {"192.168.1.1"}));
    // The first update was the baseline; this loss is the change that starts the second.
    f.source->update(unusable());
    f.advance(999ms);
    QVERIFY(f.changes.isEmpty());
    // A later change within the second replaces the earlier one and starts the second anew.
    f.source->update(usable(NetworkPath::WiredEthernet, {"10.0.0.1"}));
    // By now 1998 ms have passed since the loss but only 999 ms since the later change, which is
    // the one that counts.
    f.advance(999ms);
    QVERIFY(f.changes.isEmpty());
    f.advance(1ms);
    QCOMPARE(f.changes, QList<Change>{Change::restored("ethernet")});
    // The replaced task must be gone as well, not just without effect.
    QCOMPARE(f.clock.pendingTasks(), 0);
}

void TestNetworkMonitor::stopDropsPendingChangeAndLaterUpdates()
{
    Fixture f;
    f.source->update(usable(NetworkPath::Wifi));
    f.source->update(unusable());
    f.monitor->stop();
    QCOMPARE(f.source->stops, 1);
    // Sent after stop() and usable again, so it would start a new second if the monitor still
    // listened.
    f.source->update(usable(NetworkPath::Wifi));
    f.advance(5s);
    QVERIFY(f.changes.isEmpty());
    QCOMPARE(f.clock.pendingTasks(), 0);
}

void TestNetworkMonitor::monitorGoneBeforeDelivery()
{
    Fixture f;
    f.source->update(usable(NetworkPath::Wifi));
    f.source->update(unusable());
    f.clock.advance(1s); // due, but not yet delivered from the event loop
    // Destroys the source along with the monitor, so f.source must not be used from here on.
    f.monitor.reset();
    // Runs the delivery that was already queued; it must notice that its monitor is gone and must
    // not call onChange.
    QCoreApplication::processEvents();
    QVERIFY(f.changes.isEmpty());
}

QTEST_GUILESS_MAIN(TestNetworkMonitor)
#include "tst_network_monitor.moc"
