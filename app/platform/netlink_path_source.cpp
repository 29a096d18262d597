/*
 * Watches the kernel for network changes and reports the resulting path as a fresh snapshot.
 * start() opens the netlink socket and queues a first report; after that, activity on the socket
 * runs readEvents(), which empties it and calls report(). report() emits currentPath(), which
 * parses both routing tables, asks by ioctl about the interface of each default route and merges
 * those that are running. No path is kept between reports, and stop() ends the source for good.
 */
#include "netlink_path_source.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavoro {

namespace {

constexpr unsigned kRtfUp = 0x0001;
constexpr unsigned kRtfReject = 0x0200;
// Wireless extensions' "get name" request; answered by wireless interfaces only.
constexpr unsigned long kSiocGiwName = 0x8B01;

QByteArray readProcFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // /proc files report size 0: read until the end.
    return file.readAll();
}

// Expects 32 hex digits, two per byte. A link-local address is ambiguous without its interface, so
// the name is added as scope: "fe80::1%wlan0".
QString ipv6Text(const QByteArray &hex, const QString &interfaceName)
{
    Q_IPV6ADDR bytes;
    for (int i = 0; i < 16; ++i) bytes[i] = quint8(hex.mid(2 * i, 2).toUInt(nullptr, 16));
    QHostAddress address(bytes);
    if (address.isLinkLocal()) address.setScopeId(interfaceName);
    return address.toString();
}

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

bool request(int fd, unsigned long what, const QString &name, ifreq *answer)
{
    std::memset(answer, 0, sizeof *answer);
    const QByteArray raw = name.toLocal8Bit();
    // The copy below brings no terminating zero; the cleared buffer supplies it, provided the name
    // is shorter than IFNAMSIZ. A longer name is refused rather than cut, as it could then name
    // another interface.
    if (raw.isEmpty() || raw.size() >= IFNAMSIZ) return false;
    std::memcpy(answer->ifr_name, raw.constData(), size_t(raw.size()));
    return ::ioctl(fd, what, answer) == 0;
}

} // namespace

QList<DefaultRoute> parseDefaultRoutes(const QByteArray &ipv4Table, const QByteArray &ipv6Table)
{
    QList<DefaultRoute> routes;
    const QList<QByteArray> v4Lines = ipv4Table.split('\n');
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line is the header.
    for (qsizetype i = 1; i < v4Lines.size(); ++i) {
        const QList<QByteArray> f = v4Lines.at(i).simplified().split(' ');
        // Field 7, the mask, is the last one read. The empty piece after the final newline is
        // dropped here too.
        if (f.size() < 8) continue;
        bool ok = false;
        const unsigned flags = f.at(3).toUInt(&ok, 16);
        if (!ok || f.at(1) != "00000000" || f.at(7) != "00000000") continue;
        if (!(flags & kRtfUp) || (flags & kRtfReject) || f.at(0) == "lo") continue;
        // The table prints the address in memory order of the host.
        const quint32 raw = f.at(2).toUInt(&ok, 16);
        if (!ok) continue;
        const quint32 gateway = qFromBigEndian(raw);
        routes.append({QString::fromLocal8Bit(f.at(0)), gateway ? QHostAddress(gateway).toString() : QString()});
    }
    // dest prefix src prefix next-hop metric refcnt use flags iface
    for (const QByteArray &line : ipv6Table.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f.at(0) != QByteArray(32, '0') || f.at(1) != "00") continue;
        bool ok = false;
        const unsigned flags = f.at(8).toUInt(&ok, 16);
        if (!ok || !(flags & kRtfUp) || (flags & kRtfReject) || f.at(9) == "lo") continue;
        // ipv6Text reads exactly 32 digits and does not check them itself.
        if (f.at(4).size() != 32) continue;
        const QString name = QString::fromLocal8Bit(f.at(9));
        routes.append({name, f.at(4) == QByteArray(32, '0') ? QString() : ipv6Text(f.at(4), name)});
    }
    return routes;
}

// The order of the tests decides: Wi-Fi and mobile interfaces may also carry the ethernet hardware
// type, so both are recognised before ARPHRD_ETHER is taken as wired.
NetworkPath::InterfaceType classifyInterface(const QString &name, int hardwareType, bool wireless)
{
    if (hardwareType == ARPHRD_LOOPBACK) return NetworkPath::Loopback;
    if (wireless || hardwareType == ARPHRD_IEEE80211) return NetworkPath::Wifi;
    // Mobile broadband shows as ethernet or raw IP; only its name tells.
    if (name.startsWith(QLatin1String("ww")) || name.startsWith(QLatin1String("rmnet"))) return NetworkPath::Cellular;
    if (hardwareType == ARPHRD_ETHER) return NetworkPath::WiredEthernet;
    return NetworkPath::Other;
}

NetworkPath NetlinkPathSource::currentPath()
{
    NetworkPath path;
    const QList<DefaultRoute> routes =
        parseDefaultRoutes(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
    if (routes.isEmpty()) return path;
    // Only a handle for the interface ioctls; nothing is sent through it.
    Socket socket;
    if (socket.fd() < 0) return path;
    for (const DefaultRoute &route : routes) {
        ifreq answer;
        // A route stays in the table while its link has no carrier: only a running link counts.
        if (!request(socket.fd(), SIOCGIFFLAGS, route.interfaceName, &answer)) continue;
        if (!(answer.ifr_flags & IFF_UP) || !(answer.ifr_flags & IFF_RUNNING)) continue;
        // The requests share one ifreq whose answers overlap, so the flags had to be checked
        // before this call overwrites them. On failure -1 matches no hardware type, and the
        // wireless answer or the name decides.
        const int hardwareType =
            request(socket.fd(), SIOCGIFHWADDR, route.interfaceName, &answer) ? answer.ifr_hwaddr.sa_family : -1;
        const bool wireless = request(socket.fd(), kSiocGiwName, route.interfaceName, &answer);
        path.satisfied = true;
        path.interfaceTypes |= classifyInterface(route.interfaceName, hardwareType, wireless);
        // Interfaces with both an IPv4 and an IPv6 default route come up twice; their types merge
        // as flags, and each gateway is listed once, in table order.
        if (!route.gateway.isEmpty() && !path.gateways.contains(route.gateway)) path.gateways.append(route.gateway);
    }
    return path;
}

NetlinkPathSource::NetlinkPathSource() = default;

NetlinkPathSource::~NetlinkPathSource()
{
    stop();
}

void NetlinkPathSource::start()
{
    // stopped_ is never reset, so a start after stop does nothing. After a failed bind notifier_
    // is still null, and another start tries again.
    if (stopped_ || notifier_) return;
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        qWarning().noquote() << "Netzwerkueberwachung: rtnetlink nicht verfuegbar:" << std::strerror(errno);
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    } else {
        notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &NetlinkPathSource::readEvents);
    }
    // Queued so that the first path arrives after start() has returned. It is sent even when
    // netlink is unavailable; then no further reports follow by themselves.
    QMetaObject::invokeMethod(this, &NetlinkPathSource::report, Qt::QueuedConnection);
}

void NetlinkPathSource::stop()
{
    stopped_ = true;
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void NetlinkPathSource::readEvents()
{
    // The messages only say that something changed; the path is read afresh once the
    // burst is drained.
    char buffer[16384];
    // The socket is non-blocking, so recv fails with EAGAIN once the queue is empty and ends the
    // loop. A burst of many messages thus leads to a single report.
    for (;;) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: the kernel dropped messages; the fresh read below covers them.
        if (n < 0 && errno == ENOBUFS) continue;
        break;
    }
    report();
}

void NetlinkPathSource::report()
{
    // A report queued by start() may be delivered after stop().
    if (stopped_) return;
    emit pathUpdated(currentPath());
}

std::unique_ptr<NetworkPathSource> createNetlinkPathSource()
{
    return std::make_unique<NetlinkPathSource>();
}

} // namespace kavoro
