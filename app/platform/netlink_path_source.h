#pragma once

// The network path on Linux: an rtnetlink socket (link, address and route groups)
// wakes us on every change; the path is then read from the default routes in
// /proc/net/route and /proc/net/ipv6_route and the state of their interfaces. Both
// follow the network namespace of the process.

#include "network_path_source.h"

#include <QSocketNotifier>

#include <memory>

namespace kavoro {

struct DefaultRoute {
    QString interfaceName;
    // Empty for a route without gateway (a point-to-point link).
    QString gateway;
    friend bool operator==(const DefaultRoute &, const DefaultRoute &) = default;
};

// Default routes in the text of /proc/net/route and /proc/net/ipv6_route; loopback,
// rejecting and non-up routes are left out.
QList<DefaultRoute> parseDefaultRoutes(const QByteArray &ipv4Table, const QByteArray &ipv6Table);

// Interface type from the kernel's hardware type (ARPHRD_*), the name and whether the
// interface answers wireless requests.
NetworkPath::InterfaceType classifyInterface(const QString &name, int hardwareType, bool wireless);

class NetlinkPathSource : public NetworkPathSource {
    Q_OBJECT
public:
    NetlinkPathSource();
    ~NetlinkPathSource() override;

    void start() override;
    void stop() override;

    // The path as it is now.
    static NetworkPath currentPath();

private:
    void readEvents();
    void report();

    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool stopped_ = false;
};

} // namespace kavoro
