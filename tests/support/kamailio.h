#pragma once

// kamailio as registrar and proxy on loopback for SIP tests: UDP and TCP on one free
// port, TLS (certificate of a TestCa for "localhost") on a second one. Users and
// passwords come from the test; the digest realm is the From domain, so accounts use
// "localhost" as their domain. Always stopped with the object.
//
// Every request and every saved registration leaves one line in the log, every INVITE one more:
//   "KREQ <method> user=<from user> proto=<udp|tcp|tls> src=<ip>:<port> expires=<Expires header> auth=<yes|no>"
//   "KSAVED user=<user> proto=<proto> src=<ip>:<port> expires=<Expires header>"
//   "KINVITE to=<request-URI user> job=<X-Kavoro-Waehlauftrag header> cli=<X-Kavoro-CLI header> auth=<yes|no>"
//   (an absent header shows as "<null>")
// and a request that names a caller ID for the service one more:
//   "KCLI <method> user=<from user> cli=<X-Kavoro-CLI header>"
// and every REFER its target:
//   "KREFER user=<from user> refer_to=<Refer-To header>"

#include "process_peer.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace testsupport {

class TestCa;

struct SipUser {
    QString name;
    QString password;
};

class KamailioPeer : public ProcessPeer {
public:
    struct Options {
        QList<SipUser> users{{"alice", "alicepw"}, {"bob", "bobpw"}, {"carol", "carolpw"}};
        // With a CA, TLS is served with its certificate for "localhost".
        const TestCa *ca = nullptr;
        // Carries out attended transfers for phones that cannot replace a dialog themselves:
        // the transferee gets a plain transfer to the target, and once the target answers him
        // the replaced dialog is ended on both sides (logged as "KJOIN ..." and "KJOINED ...").
        bool joinsTransfers = false;
    };

    KamailioPeer();
    explicit KamailioPeer(Options options);

    // Starts on free ports (the first time) or on the same ports again (a restart),
    // and waits until it accepts connections.
    bool start();
    // stop() ends it (its TCP/TLS connections drop); start() brings it back on the
    // same ports, with an empty location table.

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    QString domain() const { return QStringLiteral("localhost"); }
    // "sip:localhost:<port>;transport=<udp|tcp|tls>" for the transport given.
    QString uri(const QString &transport) const;

    // Log lines seen so far that match, in order.
    QStringList logLines(const QRegularExpression &match);
    // Waits until `count` lines match; false after the timeout.
    bool waitForLog(const QRegularExpression &match, int count = 1, int timeoutMs = 10000);

private:
    bool writeConfig();

    Options options_;
    int port_ = 0;
    int tlsPort_ = 0;
};

} // namespace testsupport
