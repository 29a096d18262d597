#include "softphone.h"
#include "softphone_seam.h"

#include "core/anrufe.h"
#include "core/anrufliste.h"
#include "core/anruftoene.h"
#include "core/connection_keeper.h"
#include "core/missed_call_notifier.h"
#include "core/ringtone_player.h"
#include "core/service_account.h"
#include "core/weiterleitung.h"
#include "engine/sip_engine.h"
#include "engine/sip_engine_error.h"
#include "features/kontaktbuch.h"
#include "features/waehlauftrag_manager.h"
#include "platform/app_paths.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"
#include "platform/settings_key.h"
#include "platform/sleep_wake_source.h"
#include "service/app_info.h"
#include "service/zelvano_client.h"

#include <QPointer>
#include <QSettings>

namespace kavoro {

namespace {

template <class T>
std::unique_ptr<T> make(const std::function<std::unique_ptr<T>()> &factory, std::function<std::unique_ptr<T>()> real)
{
    return factory ? factory() : real();
}

} // namespace

Softphone::Softphone() : Softphone(SoftphoneParts{}) {}

Softphone::Softphone(SoftphoneParts parts)
    : parts_(std::move(parts)), engine_(parts_.engine ? *parts_.engine : SipEngine::shared()),
      clock_(parts_.clock ? *parts_.clock : Clock::system()), seam_(std::make_unique<Seam>(*this)),
      mainWindow_(std::move(parts_.mainWindow))
{
    connect(&log_, &ActivityLog::changed, this, &Softphone::logChanged);
    const LogSink log = [self = QPointer<Softphone>(this)](const QString &line) {
        if (self) self->appendLog(line);
    };

    // The dial-job card is published state: it exists from the start.
    createWaehlauftragStarter();

    // The published state starts at its defaults (member initialisers); the user defaults
    // are opened first, since most parts below read them.
    defaults_ = make<QSettings>(parts_.userDefaults, [] { return userDefaults(); });
    nichtStoerenLokal_ =
        defaults_->value(SettingsKeys::nichtStoeren.name, SettingsKeys::nichtStoeren.standard).toBool();
    anrufliste_ =
        std::make_unique<Anrufliste>(clock_, log, [this](const QString &nummer) { return kontaktName(nummer); });
    connect(anrufliste_.get(), &Anrufliste::changed, this, &Softphone::anruflisteChanged);

    // The service account over the one HTTP session of the application, with its managers.
    secretStore_ = make<SecretStore>(parts_.secretStore, [] { return std::make_unique<LibsecretStore>(); });
    keychain_ = std::make_unique<Keychain>(*secretStore_);
    defaultsAside_ = settingsWrittenAside(*defaults_, *keychain_);
    service_ =
        std::make_unique<ServiceAccount>(parts_.client ? parts_.client() : ZelvanoClient::configured(), *keychain_,
                                         *defaults_, clock_, *anrufliste_, *seam_, parts_.storedSession);
    connect(service_.get(), &ServiceAccount::changed, this, &Softphone::changed);

    // Notifications, ringtone and the network monitor (started by start()).
    missedCalls_ = make<MissedCallNotifier>(parts_.missedCalls, [] { return std::make_unique<MissedCallNotifier>(); });
    ringtone_ = make<RingtonePlayer>(parts_.ringtone, [] { return std::make_unique<RingtonePlayer>(); });
    tones_ = std::make_unique<Anruftoene>(*ringtone_);
    weiterleitung_ = std::make_unique<Weiterleitung>(engine_, *seam_);
    connection_ = std::make_unique<ConnectionKeeper>(
        engine_, *seam_, make<NetworkMonitor>(parts_.network, [] { return std::make_unique<NetworkMonitor>(); }));

    // Only settings provisioned by the service are used; start() reads them.
    sip_ = std::make_unique<SipRegistration>(engine_, *defaults_, *keychain_, *seam_);
    connect(sip_.get(), &SipRegistration::settingsChanged, this, &Softphone::settingsChanged);

    // The stored device names; each assignment stores both names again.
    createAudioDeviceSelection();
    const AudioDeviceSelection::Names stored = audio_->load();
    setCaptureDeviceName(stored.capture);
    setPlaybackDeviceName(stored.playback);

    // The calls, over every part of a call.
    anrufe_ = std::make_unique<Anrufe>(
        engine_, clock_, *seam_,
        Anrufe::Parts{*tones_, *missedCalls_, *anrufliste_, *audio_, *weiterleitung_, *starter_});
    connect(anrufe_.get(), &Anrufe::changed, this, &Softphone::callsChanged);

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

    // The dial-job manager on the account, with its closures.
    createWaehlauftragManager();
}

Softphone::~Softphone()
{
    // No network change or sleep/wake report may reach a half-destroyed controller.
    connection_.reset();
    disconnect(&engine_, nullptr, this, nullptr);
}

void Softphone::start()
{
    if (started_) return;
    started_ = true;

    // The call list from its file (a damaged file is kept aside and logged by the list),
    // unless it was read ahead, and the provisioned settings with their password from the
    // keychain.
    ladeAnrufliste();
    sip_->load();

    // The account's callbacks, the log sinks and the subscriptions, now that every receiver
    // of them exists; the session and the extension are delivered once now.
    service_->follow();

    // The engine starts once the settings are known, so that it registers at once.
    startEngine();

    // Only a failure to ask is reported, by the adapter.
    missedCalls_->requestAuthorization();

    connection_->start(parts_.sleepWake ? parts_.sleepWake() : createLogindSleepWakeSource());
}

void Softphone::readAhead()
{
    if (started_) return;
    sip_->readAhead();
    // A small local file: read before the window is built, the window's first frame shows
    // the recent calls, instead of an empty list that fills in the paint after it.
    ladeAnrufliste();
}

void Softphone::ladeAnrufliste()
{
    if (anruflisteGeladen_) return;
    anruflisteGeladen_ = true;
    anrufliste_->laden();
}

std::optional<int32_t> Softphone::shutdown()
{
    // An end that comes while the engine is still starting (a quit right after launch) must
    // shut it down too: the engine waits for its start and then stops, instead of running on
    // while the process exits.
    if (!engine_.isRunning() && !engineStarting_) return std::nullopt;
    engineShutDown_ = true;
    engineStarting_ = false;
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
    if (engine_.isRunning()) {
        // As with a start: what follows comes after the rest of start().
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<Softphone>(this)] {
                if (!self) return;
                self->engine_.enableAudio(false);
                self->engineStarted(0);
            },
            Qt::QueuedConnection);
        return;
    }
    const QString version = appShortVersion(appInfo());
    const QString userAgent = QStringLiteral("kavoro-softphone/") + version + QStringLiteral(" (Linux)");
    engineStarting_ = true;
    engine_.startAsync(
        userAgent, engineLogLevel,
        [self = QPointer<Softphone>(this)](int32_t result) {
            if (self && !self->engineShutDown_) {
                self->engineStarting_ = false;
                self->engineStarted(result);
            }
        },
        // The sound device is attached only while a call needs it. Switched off where the
        // engine started: the stack, still busy starting, would hold up the window's thread.
        [&engine = engine_] { engine.enableAudio(false); });
}

void Softphone::engineStarted(int32_t result)
{
    if (auto error = sipResultError(QStringLiteral("ksip_init"), result)) {
        setEngineError(error->description());
        appendLog(QStringLiteral("SIP-Kern konnte nicht starten: ") + error->description());
    } else {
        engine_.setRunning(true);
        appendLog(QStringLiteral("SIP-Kern gestartet (liblinphone ") + engine_.version() + QStringLiteral(")"));
        audio_->refresh();
        sip_->registerAccount();
    }
    // With a session this device is provisioned again ("App-Start"), once the engine has
    // started, so that new settings it brings go straight to the running engine.
    service_->start();
    // With a session the manager subscribes to the user's dial jobs; last, since a job may
    // start a call at once.
    waehlauftraege_->start();
}

void Softphone::handle(const SipEvent &event)
{
    if (const auto *e = event.get<EngineStateEvent>()) {
        appendLog(QStringLiteral("Engine: ") + e->state);
    } else if (const auto *e = event.get<RegStateEvent>()) {
        sip_->handle(*e);
    } else if (const auto *e = event.get<IncomingCallEvent>()) {
        anrufe_->handleIncomingCall(*e);
    } else if (const auto *e = event.get<CallStateEvent>()) {
        anrufe_->handleCallState(*e);
    } else if (const auto *e = event.get<CallMediaStateEvent>()) {
        anrufe_->handleMediaState(*e);
    } else if (const auto *e = event.get<TransferStatusEvent>()) {
        weiterleitung_->handleStatus(*e);
    } else if (const auto *e = event.get<TransferRequestEvent>()) {
        appendLog(
            QStringLiteral("Gespraech %1 wird von der Gegenseite weitergeleitet an %2").arg(e->callId).arg(e->dstUri));
    } else if (const auto *e = event.get<DtmfEvent>()) {
        appendLog(QStringLiteral("DTMF empfangen: ") + e->digit);
    } else if (const auto *e = event.get<LogEvent>()) {
        // Only warnings and errors reach the activity log (the engine is asked for no more).
        if (e->level <= 2) appendLog(e->msg);
    } else if (const auto *e = event.get<ErrorEvent>()) {
        appendLog(QStringLiteral("Fehler: %1 %2 %3").arg(e->title).arg(e->status).arg(e->reason));
    } else if (const auto *e = event.get<IpChangeEvent>()) {
        if (!e->done) return;
        appendLog(e->status != 0 ? QStringLiteral("Netzwechsel mit Fehler %1").arg(e->status)
                                 : QStringLiteral("Netzwechsel abgeschlossen"));
    }
}

void Softphone::showMainWindow()
{
    if (mainWindow_) mainWindow_->showMainWindow();
}

void Softphone::callBack(const QString &number)
{
    showMainWindow();
    if (!anrufe_->hasCalls() && registration_.kind() == RegistrationState::Case::Registered) {
        anrufe_->dial(number);
        return;
    }
    setCallbackNumber(number);
}

void Softphone::answerFromNotification(qint32 callId)
{
    const std::optional<ActiveCall> call = anrufe_->callWithId(callId);
    if (!call) return;
    anrufe_->answer(*call);
    showMainWindow();
}

void Softphone::declineFromNotification(qint32 callId)
{
    if (const std::optional<ActiveCall> call = anrufe_->callWithId(callId)) anrufe_->hangup(*call);
}

void Softphone::createAudioDeviceSelection()
{
    const LogSink log = [self = QPointer<Softphone>(this)](const QString &line) {
        if (self) self->appendLog(line);
    };
    audio_ = std::make_unique<AudioDeviceSelection>(*defaults_, engine_, log, [this] {
        // Built before the calls: the stored names it is given at construction find none.
        return anrufe_ && anrufe_->hasCalls();
    });
    connect(audio_.get(), &AudioDeviceSelection::devicesChanged, this, &Softphone::audioDevicesChanged);
    connect(audio_.get(), &AudioDeviceSelection::captureNameChanged, this, &Softphone::captureDeviceNameChanged);
    connect(audio_.get(), &AudioDeviceSelection::playbackNameChanged, this, &Softphone::playbackDeviceNameChanged);
}

void Softphone::appDidBecomeActive()
{
    missedCalls_->resetMissed();
    handleForegroundWaehlauftraege();
    kontakte().loadIfStale();
}

AusgehendeRufnummer Softphone::validAusgehendeRufnummer()
{
    if (settings().source == SipSettingsSource::Zelvano &&
        AusgehendeRufnummer::istGueltig(ausgehendeRufnummer_, service_->rufnummernAngebot()))
        return ausgehendeRufnummer_;
    if (ausgehendeRufnummer_.art() == AusgehendeRufnummer::Art::Standard) return ausgehendeRufnummer_;
    appendLog(QStringLiteral("Ausgehende Rufnummer nicht mehr freigegeben, Standard"));
    setAusgehendeRufnummer(AusgehendeRufnummer::standard());
    return ausgehendeRufnummer_;
}

// What the call rules ask of the collaborators.

std::optional<QString> Softphone::kontaktName(const QString &nummer) const
{
    return kontakte().nameForNummer(nummer);
}

QString Softphone::nameOfCall(const ActiveCall &call) const
{
    return kontaktName(call.userPart()).value_or(call.displayName());
}

// Owned collaborators

ZelvanoAccount &Softphone::account() const
{
    return service_->account();
}

Kontaktbuch &Softphone::kontakte() const
{
    return service_->kontakte();
}

PraesenzManager &Softphone::praesenz() const
{
    return service_->praesenz();
}

VertretungManager &Softphone::vertretung() const
{
    return service_->vertretung();
}

QList<ActiveCall> Softphone::calls() const
{
    return anrufe_->calls();
}

QList<Anruflisteneintrag> Softphone::anrufliste() const
{
    return anrufliste_->eintraege();
}

// Published-state writers

void Softphone::setRegistration(const RegistrationState &state)
{
    if (registration_ == state) return;
    registration_ = state;
    emit registrationChanged();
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
    anrufliste_->setEintraege(liste);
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
