// The Softphone's call queries and call operations: dialling, placing, answering,
// hanging up, hold, mute and DTMF. What the bridge reports about a call afterwards is
// handled in softphone_incoming.cpp.

#include "softphone.h"

#include "core/anruftoene.h"
#include "core/call_rules.h"
#include "core/missed_call_notifier.h"
#include "core/service_account.h"
#include "core/weiterleitung.h"
#include "domain/phone_number.h"
#include "engine/sip_engine_interface.h"
#include "features/kontaktbuch.h"
#include "features/waehlauftrag_manager.h"

#include <QPointer>

namespace kavoro {

namespace {

bool isConfirmed(const ActiveCall &call)
{
    return call.state == CallState::Confirmed;
}

} // namespace

// Queries: the call rules asked with this controller's calls

std::optional<ActiveCall> Softphone::activeCall() const
{
    return anrufregeln::activeCall(calls_);
}

std::optional<ActiveCall> Softphone::heldCall() const
{
    return anrufregeln::heldCall(calls_);
}

std::optional<ActiveCall> Softphone::ringingCall() const
{
    return anrufregeln::ringingCall(calls_);
}

std::optional<ActiveCall> Softphone::currentCall() const
{
    return anrufregeln::currentCall(calls_);
}

std::optional<ActiveCall> Softphone::otherCall() const
{
    return anrufregeln::otherCall(calls_);
}

std::optional<ActiveCall> Softphone::waitingCall() const
{
    return anrufregeln::waitingCall(calls_);
}

std::optional<ActiveCall> Softphone::callWithId(qint32 callId) const
{
    for (const ActiveCall &call : calls_)
        if (call.id == callId) return call;
    return std::nullopt;
}

bool Softphone::canPlaceCall() const
{
    return anrufregeln::canPlaceCall(calls_, registration_);
}

bool Softphone::hasTwoConnectedCalls() const
{
    return anrufregeln::hasTwoConnectedCalls(calls_);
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

// Operations

void Softphone::dial(const QString &number)
{
    QString why;
    const std::optional<QString> cleaned = waehlnummer(number, &why);
    if (!cleaned && why.isEmpty()) return;
    if (registration_.kind() != RegistrationState::Case::Registered || !canPlaceCall()) return;
    if (!cleaned) {
        // Never silent: the phone screen shows what was refused, as the user wrote it.
        const AnrufHinweis hinweis = hinweisRufnummerUngueltig(number);
        appendLog(QStringLiteral("Anruf konnte nicht gestartet werden: ") + why + QStringLiteral(" (") +
                  hinweis.gegenstelle + u')');
        setAnrufHinweis(hinweis);
        return;
    }

    std::optional<QString> callerId;
    const AusgehendeRufnummer wahl = validAusgehendeRufnummer();
    switch (wahl.art()) {
    case AusgehendeRufnummer::Art::Rufnummer: callerId = wahl.phoneNumberId(); break;
    case AusgehendeRufnummer::Art::Anonym: callerId = QStringLiteral("anonym"); break;
    case AusgehendeRufnummer::Art::Standard: break;
    }
    placeCall(*cleaned, std::nullopt, callerId);
}

void Softphone::placeCall(const QString &number, const std::optional<QUuid> &auftragId,
                          const std::optional<QString> &callerId)
{
    const std::optional<int32_t> accId = sip_->accId();
    if (!accId) return;
    setAnrufHinweis(std::nullopt);

    // Everything that goes into the INVITE is checked before anything changes, so that a
    // refused number does not put the connected call on hold for nothing.
    QString why;
    const std::optional<QString> uri = sipUriFuerRufnummer(number, settings().domain, &why);
    if (!uri) {
        appendLog(QStringLiteral("Anruf konnte nicht gestartet werden: ") + why);
        if (auftragId) starter_->startFailed(*auftragId, why, why);
        return;
    }
    const std::optional<QString> headers = anrufregeln::kopfzeilen(auftragId, callerId, &why);
    if (!headers) {
        appendLog(QStringLiteral("Anruf konnte nicht gestartet werden: ") + why);
        return;
    }

    std::optional<qint32> gehalten;
    if (const std::optional<ActiveCall> active = activeCall(); active && isConfirmed(*active)) {
        const int32_t result = engine_.holdCall(active->id);
        if (const auto error = sipResultError(QStringLiteral("ksip_call_hold"), result)) {
            appendLog(QStringLiteral("Halten vor zweitem Anruf fehlgeschlagen: ") + error->description());
            if (auftragId) starter_->startFailed(*auftragId, QStringLiteral("Halten fehlgeschlagen"), std::nullopt);
            return;
        }
        updateCall(active->id, [](ActiveCall &call) { call.onHold = true; });
        reapplyMute(active->id);
        gehalten = active->id;
    }

    audio_->apply();

    // No lines: no header text at all (the engine passes none to the bridge).
    const int32_t result = engine_.makeCall(*accId, *uri, *headers);

    if (const auto error = sipIdentifierError(QStringLiteral("ksip_call_make"), result)) {
        appendLog(QStringLiteral("Anruf konnte nicht gestartet werden: ") + error->description());
        // The first call was held only for this one: without it, it is resumed.
        if (gehalten) setHold(*gehalten, false);
        detachSoundDeviceIfIdle();
        if (auftragId) starter_->startFailed(*auftragId, error->description(), error->description());
        return;
    }

    ActiveCall call;
    call.id = result;
    call.remoteUri = *uri;
    call.state = CallState::Calling;
    call.incoming = false;
    QList<ActiveCall> calls = calls_;
    calls.append(call);
    setCalls(calls);

    if (auftragId) starter_->callPlaced(call.id, *auftragId);
    appendLog(anrufregeln::rufZeile(number, auftragId.has_value(), callerId.has_value()));
}

void Softphone::answer(const ActiveCall &call)
{
    if (!call.isRingingIncoming()) return;

    std::optional<qint32> gehalten;
    if (const std::optional<ActiveCall> active = activeCall(); active && isConfirmed(*active)) {
        const int32_t result = engine_.holdCall(active->id);
        if (const auto error = sipResultError(QStringLiteral("ksip_call_hold"), result)) {
            // Answering now would leave the caller of the first call listening to this
            // one: the second call keeps ringing, as a second outgoing call is not placed.
            appendLog(QStringLiteral("Halten vor Annahme fehlgeschlagen: ") + error->description());
            weiterleitung_->answerFailed(call.id);
            return;
        }
        updateCall(active->id, [](ActiveCall &held) { held.onHold = true; });
        reapplyMute(active->id);
        gehalten = active->id;
    }

    tones_->silence();
    audio_->apply();

    const int32_t result = engine_.answerCall(call.id, 200);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_answer"), result)) {
        appendLog(QStringLiteral("Annahme fehlgeschlagen: ") + error->description());
        weiterleitung_->answerFailed(call.id);
        if (gehalten) setHold(*gehalten, false);
        return;
    }
    missedCalls_->removeIncoming(call.id);
    missedCalls_->resetMissed();
    appendLog(QStringLiteral("Anruf angenommen"));
}

void Softphone::hangup(const ActiveCall &call)
{
    updateCall(call.id, [](ActiveCall &ended) { ended.endedByUser = true; });
    // Declining a ringing call answers it with Busy Here; any other call ends normally.
    const int32_t code = call.isRingingIncoming() ? 486 : 200;
    const int32_t result = engine_.hangupCall(call.id, code);
    const auto error = sipResultError(QStringLiteral("ksip_call_hangup"), result);
    if (!error) return;

    appendLog(QStringLiteral("Auflegen fehlgeschlagen: ") + error->description());
    // The stack may still report this call later: those states must not bring it back as a
    // ghost, nor fire its forwarding, nor report its dial job.
    refusedCalls_.insert(call.id);
    starter_->callEnded(call.id);
    forgetCall(call.id);
    removeCall(call.id);
    missedCalls_->removeIncoming(call.id);
    afterCallsChanged();
}

void Softphone::setHold(qint32 callId, bool hold)
{
    const int32_t result = hold ? engine_.holdCall(callId) : engine_.unholdCall(callId);
    const QString operation = hold ? QStringLiteral("ksip_call_hold") : QStringLiteral("ksip_call_unhold");
    if (const auto error = sipResultError(operation, result)) {
        appendLog((hold ? QStringLiteral("Halten") : QStringLiteral("Zurueckholen")) +
                  QStringLiteral(" fehlgeschlagen: ") + error->description());
        return;
    }
    updateCall(callId, [hold](ActiveCall &call) { call.onHold = hold; });
    reapplyMute(callId);
}

void Softphone::toggleMute()
{
    const std::optional<ActiveCall> call = currentCall();
    if (!call) return;
    const bool mute = !call->muted;
    const int32_t result = engine_.setMute(call->id, mute);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_set_mute"), result)) {
        appendLog(QStringLiteral("Stummschaltung fehlgeschlagen: ") + error->description());
        return;
    }
    updateCall(call->id, [mute](ActiveCall &changed) { changed.muted = mute; });
}

void Softphone::reapplyMute(qint32 callId)
{
    // A hold, a resume or a re-INVITE renews the call's media; a muted call must stay
    // silent through it, whatever the stack does with the microphone on the way.
    const std::optional<ActiveCall> call = callWithId(callId);
    if (!call || !call->muted) return;
    const int32_t result = engine_.setMute(callId, true);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_set_mute"), result))
        appendLog(QStringLiteral("Stummschaltung fehlgeschlagen: ") + error->description());
}

void Softphone::sendDTMF(const QString &digits)
{
    const std::optional<ActiveCall> call = activeCall();
    if (!call || !isConfirmed(*call)) return;
    const int32_t result = engine_.sendDtmf(call->id, digits);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_send_dtmf"), result))
        appendLog(QStringLiteral("DTMF fehlgeschlagen: ") + error->description());
}

void Softphone::appDidBecomeActive()
{
    missedCalls_->resetMissed();
    handleForegroundWaehlauftraege();
    kontakte().loadIfStale();
}

// Helpers shared by the call files

void Softphone::updateCall(qint32 callId, const std::function<void(ActiveCall &)> &change)
{
    QList<ActiveCall> calls = calls_;
    for (ActiveCall &call : calls) {
        if (call.id != callId) continue;
        change(call);
        setCalls(calls);
        return;
    }
}

void Softphone::removeCall(qint32 callId)
{
    QList<ActiveCall> calls = calls_;
    calls.removeIf([callId](const ActiveCall &call) { return call.id == callId; });
    setCalls(calls);
}

void Softphone::detachSoundDeviceIfIdle()
{
    if (calls_.isEmpty() && engine_.isRunning() && engine_.isAudioEnabled()) engine_.enableAudio(false);
}

} // namespace kavoro
