#pragma once

#include <memory>
#include <string>

namespace ksip {

// The system's CA bundle with `extraPem` (may be empty) added after it.
std::string trustedCaPem(const std::string &extraPem);

// The client side of the SIP TLS transport: TLS 1.2 or newer, the server's chain
// checked against the trusted CAs and its name against the host dialled. The stack's
// own TLS set-up accepts TLS 1.0 and 1.1, so the bridge hands it a complete
// configuration instead. Must outlive the core that uses it.
class TlsClientConfig {
public:
    ~TlsClientConfig();

    // Trusts the system's CAs plus `caPem` (may be empty). Returns null with `error` set on failure.
    static std::unique_ptr<TlsClientConfig> create(const std::string &caPem, std::string &error);

    // The crypto library's configuration, for the stack.
    void *sslConfig();

private:
    TlsClientConfig();
    struct Data;
    std::unique_ptr<Data> d_;
};

} // namespace ksip
