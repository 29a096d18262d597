#pragma once

#include "sip_transport.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavoro {

// What the bridge needs to add and register one SIP account.
struct SipAccountConfig {
    QString domain;
    QString user;
    QString password;
    std::optional<QString> proxy; // absent or empty: no outbound proxy
    SipTransport transport = SipTransport::Tls;
    int32_t regTimeoutSeconds = 0;
    std::optional<QString> contactUriParams; // absent or empty: none

    // "sip:" + domain + ";transport=" + transport.
    QString registrarUri() const;
    // The same for the proxy host; absent when there is no proxy.
    std::optional<QString> proxyUri() const;
};

} // namespace kavoro
