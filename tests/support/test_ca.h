#pragma once

// A throwaway certificate authority and a server certificate for a host name,
// made with openssl at test time. Peers are addressed by the host name
// ("localhost"): certificate checks of the SIP stack fail for IP addresses.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TestCa {
public:
    // Makes the CA (named `caName`) and a certificate for `host` (plus 127.0.0.1) valid
    // for a day. CAs that are trusted side by side need names of their own.
    explicit TestCa(const QString &host = QStringLiteral("localhost"),
                    const QString &caName = QStringLiteral("Kavoro Test CA"));

    bool isValid() const { return valid_; }
    QString caFile() const { return dir_.path() + "/ca.pem"; }
    QString certFile() const { return dir_.path() + "/server.pem"; }
    QString keyFile() const { return dir_.path() + "/server.key"; }
    QByteArray caPem() const;
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool valid_ = false;
};

} // namespace testsupport
