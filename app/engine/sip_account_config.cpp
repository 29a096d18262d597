/*
 * Builds the registrar and proxy URIs with the account's transport; a port in the host text stays
 * in front of ";transport=".
 */
#include "sip_account_config.h"

namespace kavoro {

QString SipAccountConfig::registrarUri() const
{
    return QStringLiteral("sip:") + domain + QStringLiteral(";transport=") + sipTransportText(transport);
}

std::optional<QString> SipAccountConfig::proxyUri() const
{
    if (!proxy || proxy->isEmpty()) return std::nullopt;
    return QStringLiteral("sip:") + *proxy + QStringLiteral(";transport=") + sipTransportText(transport);
}

} // namespace kavoro
