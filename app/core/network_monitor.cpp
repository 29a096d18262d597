/*
 * Boils the raw updates of a NetworkPathSource down to debounced changes for onChange. start()
 * connects the source to handlePath(), which compares an update with the one before it, schedules
 * the resulting change on the clock and then delivers it through the event loop. The last path is
 * remembered even when it led to no change. After stop() the monitor cannot be started again.
 */
#include "network_monitor.h"

namespace kavoro {

NetworkMonitor::NetworkMonitor() : NetworkMonitor(createNetlinkPathSource(), Clock::system()) {}

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkPathSource> source, Clock &clock)
    : source_(std::move(source)), clock_(clock)
{
}

NetworkMonitor::~NetworkMonitor()
{
    stop();
}

void NetworkMonitor::start()
{
    if (stopped_) return;
    // UniqueConnection keeps a second start() from connecting twice, which would handle each
    // update twice.
    connect(source_.get(), &NetworkPathSource::pathUpdated, this, &NetworkMonitor::handlePath, Qt::UniqueConnection);
    source_->start();
}

void NetworkMonitor::stop()
{
    stopped_ = true;
    source_->stop();
    disconnect(source_.get(), nullptr, this, nullptr);
    pending_.reset();
}

QString NetworkMonitor::interfaceLabel(const NetworkPath &path)
{
    static const std::pair<NetworkPath::InterfaceType, const char *> names[] = {
        {NetworkPath::Wifi, "wifi"},
        {NetworkPath::Cellular, "cellular"},
        {NetworkPath::WiredEthernet, "ethernet"},
        {NetworkPath::Loopback, "loopback"},
        {NetworkPath::Other, "other"},
    };
    QStringList used;
    for (const auto &[type, name] : names)
        if (path.interfaceTypes & type) used.append(QLatin1String(name));
    return used.isEmpty() ? QStringLiteral("unknown") : used.join('+');
}

QString NetworkMonitor::pathKey(const NetworkPath &path)
{
    // Sorted in a copy, so that gateways reported in another order are no change: wifi with b and
    // a gives "wifi|a,b" either way.
    QStringList gateways = path.gateways;
    gateways.sort();
    return interfaceLabel(path) + '|' + gateways.join(',');
}

void NetworkMonitor::handlePath(const NetworkPath &path)
{
    if (stopped_) return;
    std::optional<Change> change;
    QString label;
    QString key;
    if (path.satisfied) {
        label = interfaceLabel(path);
        key = pathKey(path);
        if (!lastSatisfied_) {
            // The first update only tells where we start.
        } else if (!*lastSatisfied_) {
            change = Change::restored(label);
        } else if (key != lastKey_) {
            change = Change::changed(lastLabel_.value_or(QString()), label);
        }
    } else if (lastSatisfied_.value_or(false)) {
        change = Change::lost();
    }
    lastSatisfied_ = path.satisfied;
    lastKey_ = key;
    lastLabel_ = label;
    // An update without a change leaves a pending one and its timer as they are.
    if (!change) return;

    // Compared with the last path, not the last delivery: a loss and a return within
    // the second deliver only the return.
    pending_ = clock_.schedule(debounce, [this, change = *change] {
        delivered_ = std::move(pending_);
        // Delivered from the event loop, so that the receiver may even destroy the monitor.
        QMetaObject::invokeMethod(
            this,
            [this, change] {
                // stop() may have run after this call was queued, and resetting pending_ does not
                // take it back.
                if (!stopped_ && onChange) onChange(change);
            },
            Qt::QueuedConnection);
    });
}

} // namespace kavoro
