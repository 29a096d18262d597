#include "softphone.h"
#include "softphone_starter_seam.h"

#include "core/anruftoene.h"
#include "core/missed_call_notifier.h"
#include "core/ringtone_player.h"
#include "engine/sip_engine.h"
#include "engine/sip_engine_error.h"
#include "features/kontaktbuch.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "features/waehlauftrag_manager.h"
#include "platform/app_paths.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"
#include "platform/sleep_wake_source.h"
#include "service/app_info.h"
#include "service/zelvano_account.h"
#include "service/zelvano_client.h"
#include "platform/settings_key.h"

#include <QPointer>
#include <QSettings>

namespace kavoro {

namespace {

template<class T>
std::unique_ptr<T> make(const std::function<std::unique_ptr<T>()> &factory, std::function<std::unique_ptr<T>()> real)
{
    return factory ? factory() : real();
}

} // namespace

Softphone::Softphone() : Softphone(SoftphoneParts{}) {}

Softphone::Softphone(SoftphoneParts parts)
    : parts_(std::move(parts)),
      engine_(parts_.engine ? *parts_.engine : SipEngine::shared()),
      clock_(parts_.clock ? *parts_.clock : Clock::system()),
      mainWindow_(std::move(parts_.mainWindow))
{
    connect(&log_, &ActivityLog::changed, this, &Softphone::logChanged);

    // The dial-job card is published state: it exists from the start.
    createWaehlauftragStarter();

    // The published state starts at its defaults (member initialisers); the user defaults
    // are opened first, since most parts below read them.
    defaults_ = make<QSettings>(parts_.userDefaults, [] { return userDefaults(); });

    // The call list from its file. A damaged file is kept aside and logged by the list.
    anrufliste_ = Anruflisteneintrag::laden([this](const QString &line) { appendLog(line); });

    // The local do-not-disturb switch.
    nichtStoerenLokal_ = defaults_->value(SettingsKeys::nichtStoeren.name, SettingsKeys::nichtStoeren.standard).toBool();

    // The service account over the one HTTP session of the application; it restores a
    // stored session from the keychain, which the settings and the managers below read.
    secretStore_ = make<SecretStore>(parts_.secretStore, [] { return std::make_unique<LibsecretStore>(); });
    keychain_ = std::make_unique<Keychain>(*secretStore_);
    createAccount();

    // Notifications, ringtone, the engine (already taken above) and the network monitor.
    missedCalls_ = make<MissedCallNotifier>(parts_.missedCalls, [] { return std::make_unique<MissedCallNotifier>(); });
    ringtone_ = make<RingtonePlayer>(parts_.ringtone, [] { return std::make_unique<RingtonePlayer>(); });
    tones_ = std::make_unique<Anruftoene>(*ringtone_);
    network_ = make<NetworkMonitor>(parts_.network, [] { return std::make_unique<NetworkMonitor>(); });

    // Only settings provisioned by the service are used.
    settingsStore_ = std::make_unique<SipSettingsStore>(*defaults_, *keychain_);
    settings_ = initialSettings();

    // The service-feature managers.
    createManagers();

    // The stored device names; each assignment stores both names again.
    createAudioDeviceSelection();
    const AudioDeviceSelection::Names stored = audio_->load();
    setCaptureDeviceName(stored.capture);
    setPlaybackDeviceName(stored.playback);

    // SIP events arrive on this thread, never inside an engine operation.
    connect(&engine_, &SipEngineInterface::eventReceived, this, &Softphone::handle);

    // The notification actions.
    const QPointer<Softphone> self(this);
    missedCalls_->onCallback = [self](const QString &number) {
        if (self) self->callBack(number);
    };
    missedCalls_->onAnswer = [self](qint32 callId) {
        if (self) self->answerFromNotification(callId);
    };
    missedCalls_->onDecline = [self](qint32 callId) {
        if (self) self->declineFromNotification(callId);
    };
    missedCalls_->onShow = [self] {
        if (self) self->showMainWindow();
    };

    // The account's callbacks, the log sinks and the subscriptions, now that every receiver
    // of them exists.
    connectAccount();

    // The dial-job manager on the account, with its closures.
    createWaehlauftragManager();

    // The engine starts once the settings are known, so that it registers at once.
    startEngine();

    // Only a failure to ask is reported, by the adapter.
    missedCalls_->requestAuthorization();

    observeSleepWake();

    // Each network change is handled after the work at hand, in the order reported.
    network_->onChange = [self](const NetworkMonitor::Change &change) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(), [self, change] { if (self) self->handleNetworkChange(change); }, Qt::QueuedConnection);
    };
    network_->start();

    // With a session this device is provisioned again ("App-Start"); last but one, since new
    // settings it brings go straight to the running engine.
    startAccount();

    // With a session the manager subscribes to the user's dial jobs; last, since a job may
    // start a call at once.
    startWaehlauftragManager();
}

Softphone::~Softphone()
{
    // No network change or sleep/wake report may reach a half-destroyed controller.
    if (network_) {
        network_->onChange = nullptr;
        network_->stop();
    }
    if (sleepWake_) sleepWake_->disconnect(this);
    disconnect(&engine_, nullptr, this, nullptr);
    if (keychain_) keychain_->setLog({});
}

std::optional<int32_t> Softphone::shutdown()
{
    if (!engine_.isRunning()) return std::nullopt;
    const int32_t result = engine_.shutdown();
    engine_.setRunning(false);
    return result;
}

QString Softphone::engineVersion() const
{
    return engine_.version();
}

void Softphone::startEngine()
{
    const QString version = appShortVersion(appInfo());
    const QString userAgent = QStringLiteral("kavoro-softphone/") + version + QStringLiteral(" (Linux)");
    if (!engine_.isRunning()) {
        const int32_t result = engine_.start(userAgent, engineLogLevel);
        if (auto error = sipResultError(QStringLiteral("ksip_init"), result)) {
            setEngineError(error->description());
            appendLog(QStringLiteral("SIP-Kern konnte nicht starten: ") + error->description());
            return;
        }
        engine_.setRunning(true);
    }
    // The sound device is attached only while a call needs it.
    engine_.enableAudio(false);
    appendLog(QStringLiteral("SIP-Kern gestartet (liblinphone ") + engine_.version() + QStringLiteral(")"));
    audio_->refresh();
    if (settings_.isComplete()) registerAccount();
}

void Softphone::showMainWindow()
{
    if (mainWindow_) mainWindow_->showMainWindow();
}

void Softphone::forwardObjectWillChange()
{
    emit changed();
}

// Published-state writers

void Softphone::setRegistration(const RegistrationState &state)
{
    if (registration_ == state) return;
    registration_ = state;
    emit registrationChanged();
}

void Softphone::setSettings(const SipSettings &settings)
{
    if (settings_ == settings) return;
    settings_ = settings;
    emit settingsChanged();
}

void Softphone::setCalls(const QList<ActiveCall> &calls)
{
    if (calls_ == calls) return;
    calls_ = calls;
    emit callsChanged();
}

void Softphone::setEngineError(const std::optional<QString> &error)
{
    if (engineError_ == error) return;
    engineError_ = error;
    emit engineErrorChanged();
}

void Softphone::setAnrufHinweis(const std::optional<AnrufHinweis> &hinweis)
{
    if (anrufHinweis_ == hinweis) return;
    anrufHinweis_ = hinweis;
    emit anrufHinweisChanged();
}

void Softphone::setCallbackNumber(const std::optional<QString> &number)
{
    if (callbackNumber_ == number) return;
    callbackNumber_ = number;
    emit callbackNumberChanged();
}

void Softphone::setAusgehendeRufnummer(const AusgehendeRufnummer &wahl)
{
    if (ausgehendeRufnummer_ == wahl) return;
    ausgehendeRufnummer_ = wahl;
    emit ausgehendeRufnummerChanged();
}

void Softphone::setAnrufliste(const QList<Anruflisteneintrag> &liste)
{
    if (anrufliste_ == liste) return;
    anrufliste_ = liste;
    emit anruflisteChanged();
}

void Softphone::setNichtStoerenLokal(bool on)
{
    if (nichtStoerenLokal_ == on) return;
    nichtStoerenLokal_ = on;
    emit nichtStoerenLokalChanged();
}

void Softphone::setCaptureDeviceName(const std::optional<QString> &name)
{
    audio_->setCaptureName(name);
}

void Softphone::setPlaybackDeviceName(const std::optional<QString> &name)
{
    audio_->setPlaybackName(name);
}

} // namespace kavoro
