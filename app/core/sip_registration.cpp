/*
 * Keeps one SIP account in the engine in step with the settings in use. apply() and revoke()
 * change the settings, registerAccount() replaces the engine's account to match them, and handle()
 * turns the engine's reports into the state passed to the phone. accId_ ties these together: it is
 * set only after an account was added, and reports for any other are ignored. load() registers
 * nothing, so registerAccount() has to follow once the engine runs.
 */
#include "core/sip_registration.h"

#include "core/anrufregeln.h"
#include "engine/sip_engine_interface.h"

namespace kavoro {

namespace {
const QString kAccountRemoved = QStringLiteral("SIP-Konto entfernt");
} // namespace

SipRegistration::SipRegistration(SipEngineInterface &engine, QSettings &defaults, Keychain &keychain, Phone &phone)
    : engine_(engine), phone_(phone), store_(std::make_unique<SipSettingsStore>(defaults, keychain))
{
}

SipRegistration::~SipRegistration() = default;

void SipRegistration::load()
{
    setSettings(store_->loadProvisioned());
}

void SipRegistration::readAhead()
{
    store_->readPasswordAhead();
}

void SipRegistration::setSettings(const SipSettings &settings)
{
    if (settings_ == settings) return;
    settings_ = settings;
    emit settingsChanged();
}

void SipRegistration::registerAccount()
{
    // Without a running engine the settings just stay in settings_; Softphone calls this again
    // once the engine has started.
    if (!engine_.isRunning() || !settings_.isComplete()) return;
    removeAccountFromEngine();

    SipAccountConfig config;
    config.domain = settings_.domain;
    config.user = settings_.user;
    config.password = settings_.password;
    if (!settings_.proxy.isEmpty()) config.proxy = settings_.proxy;
    config.transport = settings_.transport;
    config.regTimeoutSeconds = registrationSeconds;

    const SipAccountAdded added = engine_.addAccount(config);
    if (added.ok()) {
        accId_ = added.accId;
        phone_.setRegistration(RegistrationState::registering());
        phone_.log(QStringLiteral("Registriere %1@%2 (%3)")
                       .arg(settings_.user, settings_.domain, sipTransportText(settings_.transport).toUpper()));
        return;
    }
    // accId_ is none here, as the old account was removed before the attempt, so handle() ignores
    // late reports about it.
    const SipEngineError error = *added.error;
    phone_.setRegistration(RegistrationState::failed(error.code, error.description()));
    phone_.log(QStringLiteral("Konto konnte nicht angelegt werden: ") + error.description());
}

void SipRegistration::removeAccountFromEngine()
{
    if (!accId_) return;
    // A failed removal leaves nothing to do: the account is given up either way.
    engine_.removeAccount(*accId_);
    accId_.reset();
}

void SipRegistration::apply(const SipSettings &settings)
{
    switch (anrufregeln::settingsSchritt(settings, settings_, accId_.has_value(), phone_.hasCalls())) {
    // Settings that were waiting are dropped too, so that an outdated set is not applied after the
    // call.
    case anrufregeln::SettingsSchritt::Behalten: pending_.reset(); return;
    // New settings wait for the last call to end.
    case anrufregeln::SettingsSchritt::Warten: pending_ = settings; return;
    case anrufregeln::SettingsSchritt::Anwenden: break;
    }
    pending_.reset();
    // Must precede registerAccount(), which reads settings_ and not the argument.
    setSettings(settings);
    store_->save(settings);
    if (settings.isComplete()) {
        registerAccount();
        return;
    }
    removeAccountFromEngine();
    phone_.setRegistration(RegistrationState::unregistered());
    phone_.accountRemoved();
}

void SipRegistration::revoke()
{
    if (settings_.source != SipSettingsSource::Zelvano) return;
    // Withdrawn access is not brought back by settings that waited for a call to end.
    pending_.reset();
    removeAccountFromEngine();
    phone_.setRegistration(RegistrationState::unregistered());
    // During this call accId() is already none, while settings() still returns the withdrawn
    // settings.
    phone_.accountRemoved();
    store_->clear();
    setSettings(SipSettings{});
}

void SipRegistration::applyPending()
{
    if (!pending_ || phone_.hasCalls()) return;
    // The exchange moves the settings into a temporary that lives until apply() returns. Passing
    // *pending_ itself would not do, as apply() resets pending_ and then goes on reading its
    // argument.
    apply(*std::exchange(pending_, std::nullopt));
}

void SipRegistration::handle(const RegStateEvent &event)
{
    // A late report of an account that was removed or replaced must not overwrite the
    // state of the current one.
    if (!accId_ || event.accId != *accId_) return;

    // 200 with an active registration means registered, 403 means failed, and 200 without an
    // active one, or code 0, ends as unregistered at the bottom.
    const bool success = event.statusCode >= 200 && event.statusCode <= 299;
    if (success && event.active) {
        phone_.setRegistration(RegistrationState::registered());
        phone_.log(QStringLiteral("Registriert als ") + event.uri);
        phone_.registered();
        return;
    }
    if (!success && event.statusCode != 0) {
        const int code = int(event.statusCode);
        phone_.setRegistration(RegistrationState::failed(code, event.reason));
        phone_.log(QStringLiteral("Registrierung fehlgeschlagen: %1 %2").arg(code).arg(event.reason));
        phone_.registrationFailed(code, event.reason);
        return;
    }
    phone_.setRegistration(RegistrationState::unregistered());
}

} // namespace kavoro
