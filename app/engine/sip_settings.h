#pragma once

// The SIP account the phone registers with, and where it is kept across launches:
// the texts and choices in the user defaults, the password in the keychain.

#include "platform/secret_store.h"
#include "sip_transport.h"

#include <QString>

#include <future>
#include <optional>

class QSettings;

namespace kavoro {

class Keychain;

// Where settings came from. Only settings provisioned by the service are ever used.
enum class SipSettingsSource { Manual, Zelvano };

QString sipSettingsSourceText(SipSettingsSource source); // "manual", "zelvano"
std::optional<SipSettingsSource> sipSettingsSourceFromText(const QString &text);

struct SipSettings {
    QString domain;
    QString proxy; // empty: none
    QString user;
    QString password;
    SipTransport transport = SipTransport::Tls;
    SipSettingsSource source = SipSettingsSource::Manual;

    // Domain, user and password all non-empty (no trimming); the rest does not matter.
    bool isComplete() const;
    bool operator==(const SipSettings &) const = default;
};

class SipSettingsStore {
public:
    SipSettingsStore(QSettings &defaults, Keychain &keychain);

    // Never fails: missing or malformed items give empty texts, tls and manual; a
    // password that cannot be read or is not UTF-8 gives the empty text.
    SipSettings load() const;
    // Starts reading the password on the keychain's worker, so that the next load takes it
    // from there rather than waiting for the store. A save or clear before that load drops
    // it: the load then reads what they wrote.
    void readPasswordAhead();
    void save(const SipSettings &settings);
    void clear();

    // The settings to start with: stored settings provisioned by the service as they
    // are; any others are not used (empty settings instead), and are deleted from
    // storage when they were complete.
    SipSettings loadProvisioned();

private:
    void writeDefaultsAside();

    QSettings &defaults_;
    Keychain &keychain_;
    // Taken by the first load after readPasswordAhead.
    mutable std::shared_future<SecretResult> passwordAhead_;
};

} // namespace kavoro
