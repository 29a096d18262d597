#pragma once

// The state of the computer's way to the network: whether it is usable, which kinds of
// interface carry it and which gateways it goes through.

#include <QObject>
#include <QStringList>

#include <memory>

namespace kavoro {

struct NetworkPath {
    enum InterfaceType {
        Wifi = 0x1,
        Cellular = 0x2,
        WiredEthernet = 0x4,
        Loopback = 0x8,
        Other = 0x10,
    };
    bool satisfied = false;
    // InterfaceType bits of the interfaces the path uses.
    int interfaceTypes = 0;
    // Gateway addresses in text form, in no particular order.
    QStringList gateways;

    friend bool operator==(const NetworkPath &, const NetworkPath &) = default;
};

class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    // Reports the current path soon after, then on every change that might alter it.
    virtual void start() = 0;
    // Final: no reports afterwards.
    virtual void stop() = 0;

signals:
    void pathUpdated(const kavoro::NetworkPath &path);
};

// Linux: link, address and route changes from rtnetlink; the path follows the default routes.
std::unique_ptr<NetworkPathSource> createNetlinkPathSource();

} // namespace kavoro

Q_DECLARE_METATYPE(kavoro::NetworkPath)
