/*
 * Turns transports into their lower-case texts and back; the way back compares against the forward
 * texts, so both directions share one spelling.
 */
#include "sip_transport.h"

namespace kavoro {

QList<SipTransport> allSipTransports()
{
    return {SipTransport::Udp, SipTransport::Tcp, SipTransport::Tls};
}

QString sipTransportText(SipTransport transport)
{
    switch (transport) {
    case SipTransport::Udp: return QStringLiteral("udp");
    case SipTransport::Tcp: return QStringLiteral("tcp");
    case SipTransport::Tls: return QStringLiteral("tls");
    }
    // Reached for a value outside the enumeration, which yields an empty text.
    return QString();
}

std::optional<SipTransport> sipTransportFromText(const QString &text)
{
    for (SipTransport transport : allSipTransports())
        if (sipTransportText(transport) == text) return transport;
    return std::nullopt;
}

} // namespace kavoro
