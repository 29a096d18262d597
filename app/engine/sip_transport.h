#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

// The signalling transport of the SIP account.
enum class SipTransport { Udp, Tcp, Tls };

// All transports in their fixed order: udp, tcp, tls.
QList<SipTransport> allSipTransports();
// "udp", "tcp", "tls".
QString sipTransportText(SipTransport transport);
// The transport whose text is exactly `text`, or none.
std::optional<SipTransport> sipTransportFromText(const QString &text);

} // namespace kavoro
