#pragma once

// The SIP account in the engine: the settings the service provisioned (stored with the
// password in the keychain), the account added to the engine for them, the engine's
// reports about its registration, and settings that wait for the last call to end.

#include "domain/registration_state.h"
#include "engine/sip_event.h"
#include "engine/sip_settings.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace kavoro {

class Keychain;
class SipEngineInterface;

class SipRegistration : public QObject {
    Q_OBJECT
public:
    // Expiry asked for when the account registers.
    static constexpr int32_t registrationSeconds = 600;

    // What the registration needs of the phone.
    class Phone {
    public:
        virtual ~Phone() = default;
        // New settings wait while a call exists, so that no live call is cut off.
        virtual bool hasCalls() const = 0;
        virtual void setRegistration(const RegistrationState &state) = 0;
        virtual void registered() = 0;
        virtual void registrationFailed(int statusCode, const QString &reason) = 0;
        // The account is gone from the engine for good: what waited for it is given up.
        virtual void accountRemoved() = 0;
        virtual void log(const QString &line) = 0;
    };

    // Reads nothing yet: the stored settings are read by load().
    SipRegistration(SipEngineInterface &engine, QSettings &defaults, Keychain &keychain, Phone &phone);
    ~SipRegistration() override;

    const SipSettings &settings() const { return settings_; }
    // The engine's identifier of the account; none while the engine holds no account.
    std::optional<int32_t> accId() const { return accId_; }

    // The stored settings, if the service provisioned them (others are deleted).
    void load();
    // Starts reading the stored password, for a load to come.
    void readAhead();
    // Adds the account for complete settings to a running engine, replacing the one before.
    void registerAccount();
    // The service's provisioning and its withdrawal.
    void apply(const SipSettings &settings);
    void revoke();
    // Settings that arrived during calls, once the last call has ended.
    void applyPending();
    void handle(const RegStateEvent &event);

signals:
    void settingsChanged();

private:
    void setSettings(const SipSettings &settings);
    void removeAccountFromEngine();

    SipEngineInterface &engine_;
    Phone &phone_;
    std::unique_ptr<SipSettingsStore> store_;
    SipSettings settings_;
    std::optional<int32_t> accId_;
    // Provisioned settings that differ from those in use and arrived while calls existed.
    std::optional<SipSettings> pending_;
};

} // namespace kavoro
