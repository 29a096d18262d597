#pragma once

// Tells the controller when the network is lost, comes back, or moves to other
// interfaces or gateways. Updates that change nothing that matters are dropped, and a
// change is delivered only after the path has been quiet for one second: a later update
// within that second replaces the earlier change.

#include "platform/clock.h"
#include "platform/network_path_source.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kavoro {

class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    struct Change {
        enum class Kind { changed, restored, lost };
        Kind kind = Kind::lost;
        // Interface labels; `from` only for changed, `to` for changed and restored.
        QString from;
        QString to;

        static Change changed(const QString &from, const QString &to) { return {Kind::changed, from, to}; }
        static Change restored(const QString &to) { return {Kind::restored, {}, to}; }
        static Change lost() { return {Kind::lost, {}, {}}; }
        friend bool operator==(const Change &, const Change &) = default;
    };

    static constexpr std::chrono::milliseconds debounce{1000};

    // Watches the system's network path.
    NetworkMonitor();
    NetworkMonitor(std::unique_ptr<NetworkPathSource> source, Clock &clock);
    ~NetworkMonitor() override;

    std::function<void(const Change &)> onChange;

    void start();
    // Final: the pending change is dropped and no update is handled afterwards.
    void stop();

    // "wifi", "cellular", "ethernet", "loopback", "other" of the types used, joined with
    // "+" in that order; "unknown" when none.
    static QString interfaceLabel(const NetworkPath &path);
    // Label, "|", then the gateways sorted and joined with ",".
    static QString pathKey(const NetworkPath &path);

    void handlePath(const NetworkPath &path);

private:
    std::unique_ptr<NetworkPathSource> source_;
    Clock &clock_;
    std::optional<QString> lastKey_;
    std::optional<QString> lastLabel_;
    std::optional<bool> lastSatisfied_;
    TaskHandle pending_;
    // The debounce task that fired last; a task must not be destroyed while its own work runs.
    TaskHandle delivered_;
    bool stopped_ = false;
};

} // namespace kavoro
