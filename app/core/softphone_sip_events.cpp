// The Softphone's SIP events, registration and settings, and how it follows the service
// account's session and extension.

#include "softphone.h"

#include "core/call_rules.h"
#include "engine/sip_engine_interface.h"
#include "features/kontaktbuch.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "platform/keychain.h"
#include "service/zelvano_account.h"
#include "service/zelvano_session.h"
#include "platform/settings_key.h"

#include <QFile>
#include <QMetaMethod>
#include <QPointer>
#include <QSettings>

namespace kavoro {

namespace {
// User defaults: the user whose call list and contacts cache this computer holds.
const QString kDatenNutzerKey = SettingsKeys::datenNutzer.name;
} // namespace

void Softphone::handle(const SipEvent &event)
{
    if (const auto *e = event.get<EngineStateEvent>()) {
        appendLog(QStringLiteral("Engine: ") + e->state);
    } else if (const auto *e = event.get<RegStateEvent>()) {
        handleRegState(*e);
    } else if (const auto *e = event.get<IncomingCallEvent>()) {
        handleIncomingCall(*e);
    } else if (const auto *e = event.get<CallStateEvent>()) {
        handleCallState(*e);
    } else if (const auto *e = event.get<CallMediaStateEvent>()) {
        handleMediaState(*e);
    } else if (const auto *e = event.get<TransferStatusEvent>()) {
        handleTransferStatus(*e);
    } else if (const auto *e = event.get<TransferRequestEvent>()) {
        appendLog(QStringLiteral("Gespraech %1 wird von der Gegenseite weitergeleitet an %2").arg(e->callId).arg(e->dstUri));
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

void Softphone::handleRegState(const RegStateEvent &event)
{
    // A late report of an account that was removed or replaced must not overwrite the
    // state of the current one.
    if (!accId_ || event.accId != *accId_) return;

    const bool success = event.statusCode >= 200 && event.statusCode <= 299;
    if (success && event.active) {
        setRegistration(RegistrationState::registered());
        appendLog(QStringLiteral("Registriert als ") + event.uri);
        starter_->registrationSucceeded();
        return;
    }
    if (!success && event.statusCode != 0) {
        const int code = int(event.statusCode);
        setRegistration(RegistrationState::failed(code, event.reason));
        appendLog(QStringLiteral("Registrierung fehlgeschlagen: %1 %2").arg(code).arg(event.reason));
        starter_->registrationFailed(code, event.reason);
        if (settings_.source == SipSettingsSource::Zelvano) reportRegistrationFailure(code);
        return;
    }
    setRegistration(RegistrationState::unregistered());
}

void Softphone::handleMediaState(const CallMediaStateEvent &event)
{
    QList<ActiveCall> calls = calls_;
    for (ActiveCall &call : calls) {
        if (call.id != event.callId) continue;
        call.onHold = event.localHold;
        call.remoteHold = event.remoteHold;
        break;
    }
    setCalls(calls);
    // New media must not bring back the microphone of a muted call.
    reapplyMute(qint32(event.callId));

    QString line = QStringLiteral("Medien Gespraech %1: Audio ").arg(event.callId);
    line += event.audioActive ? QStringLiteral("aktiv") : QStringLiteral("inaktiv");
    if (event.localHold) line += QStringLiteral(", gehalten");
    if (event.remoteHold) line += QStringLiteral(", von Gegenseite gehalten");
    appendLog(line);
}

void Softphone::registerAccount()
{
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
        setRegistration(RegistrationState::registering());
        appendLog(QStringLiteral("Registriere %1@%2 (%3)")
                      .arg(settings_.user, settings_.domain, sipTransportText(settings_.transport).toUpper()));
        return;
    }
    const SipEngineError error = *added.error;
    setRegistration(RegistrationState::failed(error.code, error.description()));
    appendLog(QStringLiteral("Konto konnte nicht angelegt werden: ") + error.description());
}

void Softphone::removeAccountFromEngine()
{
    if (!accId_) return;
    // A failed removal leaves nothing to do: the account is given up either way.
    engine_.removeAccount(*accId_);
    accId_.reset();
}

void Softphone::applySipSettings(const SipSettings &settings)
{
    switch (anrufregeln::settingsSchritt(settings, settings_, accId_.has_value(), !calls_.isEmpty())) {
    case anrufregeln::SettingsSchritt::Behalten: ausstehendeSettings_.reset(); return;
    // New settings wait for the last call to end.
    case anrufregeln::SettingsSchritt::Warten: ausstehendeSettings_ = settings; return;
    case anrufregeln::SettingsSchritt::Anwenden: break;
    }
    ausstehendeSettings_.reset();
    setSettings(settings);
    settingsStore_->save(settings);
    if (settings.isComplete()) {
        registerAccount();
        return;
    }
    removeAccountFromEngine();
    setRegistration(RegistrationState::unregistered());
    starter_->abandon(QStringLiteral("SIP-Konto entfernt"), false);
}

void Softphone::sipRevoked()
{
    if (settings_.source != SipSettingsSource::Zelvano) return;
    // Withdrawn access is not brought back by settings that waited for a call to end.
    ausstehendeSettings_.reset();
    removeAccountFromEngine();
    setRegistration(RegistrationState::unregistered());
    starter_->abandon(QStringLiteral("SIP-Konto entfernt"), false);
    settingsStore_->clear();
    setSettings(SipSettings{});
}

void Softphone::applyAusstehendeSettings()
{
    if (!ausstehendeSettings_ || !calls_.isEmpty()) return;
    const SipSettings settings = *std::exchange(ausstehendeSettings_, std::nullopt);
    applySipSettings(settings);
}

SipSettings Softphone::initialSettings()
{
    return settingsStore_->loadProvisioned();
}

void Softphone::sessionChanged(const std::optional<ZelvanoSession> &session)
{
    // The user whose call list and contacts cache lie on this computer. The account only
    // knows the previous user while it could read the stored session; after a start with a
    // locked keyring it does not, and the next sign-in may be someone else's.
    const QString owner = defaults_->value(kDatenNutzerKey).toString();
    if (session && !owner.isEmpty() && owner != session->userId) {
        QFile::remove(Kontaktbuch::cacheFilePath(owner));
        setAnrufliste({});
        Anruflisteneintrag::dateiLoeschen();
    }
    followSessionInContacts(session);
    if (!session && !anrufliste_.isEmpty()) {
        setAnrufliste({});
        Anruflisteneintrag::dateiLoeschen();
    }
    if (session)
        defaults_->setValue(kDatenNutzerKey, session->userId);
    else
        defaults_->remove(kDatenNutzerKey);
}

void Softphone::callBack(const QString &number)
{
    showMainWindow();
    if (calls_.isEmpty() && registration_.kind() == RegistrationState::Case::Registered) {
        dial(number);
        return;
    }
    setCallbackNumber(number);
}

void Softphone::answerFromNotification(qint32 callId)
{
    const std::optional<ActiveCall> call = callWithId(callId);
    if (!call) return;
    answer(*call);
    showMainWindow();
}

void Softphone::declineFromNotification(qint32 callId)
{
    if (const std::optional<ActiveCall> call = callWithId(callId)) hangup(*call);
}

} // namespace kavoro

// The service account and its managers.

namespace kavoro {

void Softphone::createAccount()
{
    ZelvanoClient client = parts_.client ? parts_.client() : ZelvanoClient::configured();
    account_ = std::make_unique<ZelvanoAccount>(std::move(client), *keychain_);
}

void Softphone::createManagers()
{
    kontakte_ = std::make_unique<Kontaktbuch>(*account_, clock_);
    praesenz_ = std::make_unique<PraesenzManager>(*account_, clock_);
    vertretung_ = std::make_unique<VertretungManager>(*account_, clock_);
}

void Softphone::connectAccount()
{
    // Both handlers are dropped by the account once this object is gone.
    account_->setOnSipSettings(this, [this](const SipSettings &settings) { applySipSettings(settings); });
    account_->setOnSipRevoked(this, [this] { sipRevoked(); });

    // Every part's log lines end in the activity log.
    const LogSink log = [self = QPointer<Softphone>(this)](const QString &line) {
        if (self) self->appendLog(line);
    };
    account_->setLog(log);
    keychain_->setLog(log);
    kontakte_->setLog(log);
    praesenz_->setLog(log);
    vertretung_->setLog(log);

    // The managers' changes, then the session (by user) and the extension, each delivered
    // once now so that the managers start from the account's present state.
    forwardChanges(*kontakte_);
    forwardChanges(*praesenz_);
    forwardChanges(*vertretung_);
    connect(account_.get(), &ZelvanoAccount::sessionChanged, this, &Softphone::followSession);
    // A store that becomes readable again reports itself as a change of phase.
    connect(account_.get(), &ZelvanoAccount::phaseChanged, this, &Softphone::followSession);
    connect(account_.get(), &ZelvanoAccount::userSwitched, this, [this] {
        // Another user signs in over the previous one: nothing of the previous user may
        // stay, exactly as if the session had ended in between.
        if (sessionUser_ && *sessionUser_) {
            sessionUser_ = std::optional<QString>();
            sessionChanged(std::nullopt);
        }
    });
    followSession();
    connect(account_.get(), &ZelvanoAccount::statusChanged, this, &Softphone::followNebenstelle);
    followNebenstelle();
}

void Softphone::forwardChanges(const QObject &manager)
{
    const QMetaMethod forward = metaObject()->method(metaObject()->indexOfMethod("forwardObjectWillChange()"));
    const QMetaObject *meta = manager.metaObject();
    // Every change announcement of the manager's own class (its property signals).
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal) connect(&manager, method, this, forward);
    }
}

void Softphone::followSession()
{
    const std::optional<ZelvanoSession> &session = account_->session();
    // A store that could not be read says nothing about the session: nothing that belongs
    // to the signed-in user is dropped because of it.
    if (!session && account_->storedSessionUnreadable()) return;
    const std::optional<QString> user = session ? std::optional<QString>(session->userId) : std::nullopt;
    if (sessionUser_ && *sessionUser_ == user) return;
    sessionUser_ = user;
    sessionChanged(session);
}

void Softphone::followNebenstelle()
{
    const QString id = account_->nebenstelleId();
    const std::optional<QString> nebenstelleId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (nebenstelleId_ && *nebenstelleId_ == nebenstelleId) return;
    nebenstelleId_ = nebenstelleId;
    nebenstelleChanged(nebenstelleId);
}

void Softphone::startAccount()
{
    account_->handleAppStart();
}

void Softphone::reportRegistrationFailure(int statusCode)
{
    account_->handleSipRegistrationFailure(statusCode);
}

void Softphone::followSessionInContacts(const std::optional<ZelvanoSession> &session)
{
    kontakte_->handleSessionChange(session);
}

void Softphone::nebenstelleChanged(const std::optional<QString> &nebenstelleId)
{
    praesenz_->setNebenstelle(nebenstelleId);
    vertretung_->setNebenstelle(nebenstelleId);
}

} // namespace kavoro
