// The Softphone's SIP events, registration and settings, and how it follows the service
// account's session and extension.

#include "softphone.h"

#include "engine/sip_engine_interface.h"
#include "platform/keychain.h"
#include "service/zelvano_session.h"

#include <QPointer>

namespace kavoro {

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
        // The stack logs at level 3; only warnings and errors reach the activity log.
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
        return;
    }
    if (!success && event.statusCode != 0) {
        const int code = int(event.statusCode);
        setRegistration(RegistrationState::failed(code, event.reason));
        appendLog(QStringLiteral("Registrierung fehlgeschlagen: %1 %2").arg(code).arg(event.reason));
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
    setSettings(settings);
    settingsStore_->save(settings);
    if (settings.isComplete()) {
        registerAccount();
        return;
    }
    removeAccountFromEngine();
    setRegistration(RegistrationState::unregistered());
}

void Softphone::sipRevoked()
{
    if (settings_.source != SipSettingsSource::Zelvano) return;
    removeAccountFromEngine();
    setRegistration(RegistrationState::unregistered());
    settingsStore_->clear();
    setSettings(SipSettings{});
}

SipSettings Softphone::initialSettings()
{
    return settingsStore_->loadProvisioned();
}

void Softphone::sessionChanged(const std::optional<ZelvanoSession> &session)
{
    followSessionInContacts(session);
    if (!session && !anrufliste_.isEmpty()) {
        setAnrufliste({});
        Anruflisteneintrag::dateiLoeschen();
    }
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

void Softphone::createAccount() {}

void Softphone::createManagers() {}

void Softphone::connectAccount()
{
    keychain_->setLog([self = QPointer<Softphone>(this)](const QString &line) {
        if (self) self->appendLog(line);
    });
}

void Softphone::startAccount() {}

void Softphone::reportRegistrationFailure(int statusCode)
{
    Q_UNUSED(statusCode);
}

void Softphone::followSessionInContacts(const std::optional<ZelvanoSession> &session)
{
    Q_UNUSED(session);
}

void Softphone::nebenstelleChanged(const std::optional<QString> &nebenstelleId)
{
    Q_UNUSED(nebenstelleId);
}

} // namespace kavoro
