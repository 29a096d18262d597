/*
 * Prepares an mbedTLS client configuration that checks servers against the system's CAs and an
 * optional extra one. create() seeds the random generator, parses the certificates, loads the
 * library's defaults and then tightens them; a failing step fills `error` and returns null. The
 * pieces live together in Data because the configuration refers to the others by pointer.
 */
#include "tls_config.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ksip {

namespace {
constexpr const char *kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string describe(const char *what, int rc)
{
    char text[160] = {};
    mbedtls_strerror(rc, text, sizeof text);
    return std::string(what) + ": " + text;
}
} // namespace

std::string trustedCaPem(const std::string &extraPem)
{
    std::string pem;
    // SSL_CERT_FILE names another system bundle, as for OpenSSL.
    const char *override = std::getenv("SSL_CERT_FILE");
    // An empty SSL_CERT_FILE counts as unset. A bundle that cannot be opened is no error here; the
    // result then holds only the extra PEM.
    std::ifstream bundle(override && *override ? override : kSystemCaBundle, std::ios::binary);
    if (bundle) pem.assign(std::istreambuf_iterator<char>(bundle), std::istreambuf_iterator<char>());
    if (!extraPem.empty()) {
        // Without the line break the last END line and the next BEGIN line would run together and
        // the added certificate could not be recognised.
        if (!pem.empty() && pem.back() != '\n') pem += '\n';
        pem += extraPem;
    }
    return pem;
}

// conf points to ca and drbg, and drbg to entropy, so the object must stay at one address; it
// lives on the heap and is not copied.
struct TlsClientConfig::Data {
    mbedtls_ssl_config conf;
    mbedtls_x509_crt ca;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;

    Data()
    {
        // All four are initialised before anything can fail, so the destructor may free them after
        // an early return from create().
        mbedtls_ssl_config_init(&conf);
        mbedtls_x509_crt_init(&ca);
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
    }
    ~Data()
    {
        mbedtls_ssl_config_free(&conf);
        mbedtls_x509_crt_free(&ca);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

TlsClientConfig::TlsClientConfig() : d_(std::make_unique<Data>()) {}
// Defined here because destroying the unique_ptr needs the complete type Data.
TlsClientConfig::~TlsClientConfig() = default;

void *TlsClientConfig::sslConfig()
{
    return &d_->conf;
}

std::unique_ptr<TlsClientConfig> TlsClientConfig::create(const std::string &caPem, std::string &error)
{
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<TlsClientConfig> config(new TlsClientConfig());
    Data &d = *config->d_;
    static const char personalisation[] = "ksip-tls";
    int rc = mbedtls_ctr_drbg_seed(&d.drbg, mbedtls_entropy_func, &d.entropy,
                                   reinterpret_cast<const unsigned char *>(personalisation), sizeof personalisation);
    if (rc != 0) {
        error = describe("random generator", rc);
        return nullptr;
    }
    // The system's CAs always; a CA given to the bridge is added to them.
    const std::string trusted = trustedCaPem(caPem);
    // The PEM parser wants the terminating NUL counted. A positive result counts
    // certificates that could not be parsed; the rest are usable.
    rc = mbedtls_x509_crt_parse(&d.ca, reinterpret_cast<const unsigned char *>(trusted.c_str()), trusted.size() + 1);
    if (rc < 0) {
        error = describe("trusted certificates", rc);
        return nullptr;
    }
    rc = mbedtls_ssl_config_defaults(&d.conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                     MBEDTLS_SSL_PRESET_DEFAULT);
    if (rc != 0) {
        error = describe("TLS defaults", rc);
        return nullptr;
    }
    // Version 3.3 is how the protocol numbers TLS 1.2. These settings follow the defaults, which
    // would overwrite them.
    mbedtls_ssl_conf_min_version(&d.conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_authmode(&d.conf, MBEDTLS_SSL_VERIFY_REQUIRED);
    // Only the pointer is stored, and no revocation list is given.
    mbedtls_ssl_conf_ca_chain(&d.conf, &d.ca, nullptr);
    mbedtls_ssl_conf_rng(&d.conf, mbedtls_ctr_drbg_random, &d.drbg);
    return config;
}

} // namespace ksip
