#pragma once

// sipp (sip-tester) as a scripted SIP peer on loopback. The scenario is XML text
// kept in the test; it is written to the peer's own folder. Always on free ports
// (SIP and media, -mp), always with a message trace to check the wire, always
// stopped with the object. Debian's sipp has no TLS: UDP and TCP only.

#include "process_peer.h"

#include <QRegularExpression>
#include <QStringList>

namespace testsupport {

class SippPeer : public ProcessPeer {
public:
    enum class Transport { Udp, Tcp };

    SippPeer();

    // Runs `scenarioXml` as a server (no `remote`) or towards `remote` ("host:port").
    // `extraArgs` are added as they are (for example {"-m", "1", "-set", "user", "alice"}).
    bool start(const QString &scenarioXml, const QStringList &extraArgs = {}, Transport transport = Transport::Udp,
               const QString &remote = {});
    // The same on a SIP port the test chose (a registrar's address the other side expects).
    bool startOnPort(int port, const QString &scenarioXml, const QStringList &extraArgs = {},
                     Transport transport = Transport::Udp, const QString &remote = {});

    int port() const { return port_; }
    int mediaPort() const { return mediaPort_; }
    // "sip:localhost:<port>" with ";transport=tcp" for TCP.
    QString uri() const;

    // The SIP messages sipp received and sent so far, whole, in order.
    QStringList received();
    QStringList sent();
    // Waits until `count` received messages match; false after the timeout.
    bool waitForReceived(const QRegularExpression &match, int count = 1, int timeoutMs = 10000);
    // Waits for the scenario to end; its exit code, or -1 when it is still running.
    int waitFinished(int timeoutMs = 10000);

private:
    QStringList messages(const QString &direction);

    Transport transport_ = Transport::Udp;
    int port_ = 0;
    int mediaPort_ = 0;
};

// A UDP port with the three ports above it free as well (sipp's media takes four).
int freeMediaPort();

} // namespace testsupport
