#pragma once

// Keeps the SIP registration alive across network changes and across sleep and wake:
// the engine rebuilds its transports (or registers again when that fails), except while
// a call rings, whose INVITE transaction a rebuild would drop; then it is made up once no
// call rings any more.

#include "core/network_monitor.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kavoro {

class SipEngineInterface;
class SleepWakeSource;

class ConnectionKeeper : public QObject {
    Q_OBJECT
public:
    // What the keeper needs of the phone.
    class Phone {
    public:
        virtual ~Phone() = default;
        // The engine runs with complete settings: there is a connection to keep.
        virtual bool hasConnection() const = 0;
        // The engine's identifier of the SIP account, if it holds one.
        virtual std::optional<int32_t> account() const = 0;
        virtual bool isRinging() const = 0;
        // The registration may have lapsed: shown as pending until the engine reports.
        virtual void setRegistering() = 0;
        // Back on a network: what the phone may have missed meanwhile is fetched again.
        virtual void resume() = 0;
        virtual void log(const QString &line) = 0;
    };

    // Watches nothing yet; start() does.
    ConnectionKeeper(SipEngineInterface &engine, Phone &phone, std::unique_ptr<NetworkMonitor> network);
    ~ConnectionKeeper() override;

    // Starts the network monitor and follows the sleep/wake source's reports, each handled
    // after the work at hand, in the order reported.
    void start(std::unique_ptr<SleepWakeSource> sleepWake);
    // A network change passed over while a call rang, once no call rings any more.
    void catchUp();

private:
    void handleNetworkChange(const NetworkMonitor::Change &change);
    void reconnectUnlessRinging();
    void reconnect();
    void handleWake();
    void handleSleep();

    SipEngineInterface &engine_;
    Phone &phone_;
    std::unique_ptr<NetworkMonitor> network_;
    std::unique_ptr<SleepWakeSource> sleepWake_;
    // A network change passed over while a call rang.
    bool pending_ = false;
};

} // namespace kavoro
