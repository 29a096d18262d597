#include "anrufe.h"

#include "core/anrufliste.h"
#include "core/anruftoene.h"
#include "core/audio_device_selection.h"
#include "core/anrufregeln.h"
#include "core/missed_call_notifier.h"
#include "core/ringtone_player.h"
#include "core/waehlauftrag_starter.h"
#include "core/weiterleitung.h"
#include "domain/phone_number.h"
#include "engine/sip_engine_interface.h"
#include "platform/clock.h"

#include <QPointer>

namespace kavoro {

namespace {

bool isConfirmed(const ActiveCall &call)
{
    return call.state == CallState::Confirmed;
}

} // namespace

Anrufe::Anrufe(SipEngineInterface &engine, Clock &clock, Phone &phone, Parts parts, QObject *parent)
    : QObject(parent), engine_(engine), clock_(clock), phone_(phone), parts_(parts)
{
}

// Queries: the call rules asked with these calls

std::optional<ActiveCall> Anrufe::activeCall() const
{
    return anrufregeln::activeCall(calls_);
}

std::optional<ActiveCall> Anrufe::heldCall() const
{
    return anrufregeln::heldCall(calls_);
}

std::optional<ActiveCall> Anrufe::ringingCall() const
{
    return anrufregeln::ringingCall(calls_);
}

std::optional<ActiveCall> Anrufe::currentCall() const
{
    return anrufregeln::currentCall(calls_);
}

std::optional<ActiveCall> Anrufe::otherCall() const
{
    return anrufregeln::otherCall(calls_);
}

std::optional<ActiveCall> Anrufe::waitingCall() const
{
    return anrufregeln::waitingCall(calls_);
}

std::optional<ActiveCall> Anrufe::callWithId(qint32 callId) const
{
    for (const ActiveCall &call : calls_)
        if (call.id == callId) return call;
    return std::nullopt;
}

bool Anrufe::canPlaceCall() const
{
    // A call being placed counts as a call that is not connected yet.
    return !placing_ && anrufregeln::canPlaceCall(calls_, phone_.registration());
}

bool Anrufe::hasTwoConnectedCalls() const
{
    return anrufregeln::hasTwoConnectedCalls(calls_);
}

// Operations

bool Anrufe::dial(const QString &number)
{
    QString why;
    const std::optional<QString> cleaned = waehlnummer(number, &why);
    if (!cleaned && why.isEmpty()) return false;
    if (phone_.registration().kind() != RegistrationState::Case::Registered || !canPlaceCall()) return false;
    if (!cleaned) {
        // Never silent: the phone screen shows what was refused, as the user wrote it.
        const AnrufHinweis hinweis = hinweisRufnummerUngueltig(number);
        phone_.log(QStringLiteral("Anruf konnte nicht gestartet werden: ") + why + QStringLiteral(" (") +
                   hinweis.gegenstelle + u')');
        phone_.setAnrufHinweis(hinweis);
        return false;
    }

    return placeCall(*cleaned, std::nullopt, phone_.callerId());
}

bool Anrufe::placeCall(const QString &number, const std::optional<QUuid> &auftragId,
                       const std::optional<QString> &callerId)
{
    const std::optional<int32_t> accId = phone_.callAccount();
    if (!accId) return false;
    phone_.setAnrufHinweis(std::nullopt);

    // Everything that goes into the INVITE is checked before anything changes, so that a
    // refused number does not put the connected call on hold for nothing.
    QString why;
    const std::optional<QString> uri = sipUriFuerRufnummer(number, phone_.domain(), &why);
    if (!uri) {
        phone_.log(QStringLiteral("Anruf konnte nicht gestartet werden: ") + why);
        if (auftragId) parts_.starter.startFailed(*auftragId, why, why);
        return false;
    }
    const std::optional<QString> headers = anrufregeln::kopfzeilen(auftragId, callerId, &why);
    if (!headers) {
        phone_.log(QStringLiteral("Anruf konnte nicht gestartet werden: ") + why);
        return false;
    }

    std::optional<qint32> gehalten;
    if (const std::optional<ActiveCall> active = activeCall(); active && isConfirmed(*active)) {
        const int32_t result = engine_.holdCall(active->id);
        if (const auto error = sipResultError(QStringLiteral("ksip_call_hold"), result)) {
            phone_.log(QStringLiteral("Halten vor zweitem Anruf fehlgeschlagen: ") + error->description());
            if (auftragId)
                parts_.starter.startFailed(*auftragId, QStringLiteral("Halten fehlgeschlagen"), std::nullopt);
            return false;
        }
        updateCall(active->id, [](ActiveCall &call) { call.onHold = true; });
        reapplyMute(active->id);
        gehalten = active->id;
    }

    parts_.audio.apply();

    // The stack takes several milliseconds to build the call and send its INVITE; the
    // window goes on meanwhile, and the call appears with its identifier.
    placing_ = true;
    const qsizetype vorher = calls_.size();
    // No lines: no header text at all (the engine passes none to the bridge).
    engine_.makeCallAsync(
        *accId, *uri, *headers,
        [self = QPointer<Anrufe>(this), number, uri = *uri, auftragId, callerId, gehalten](int32_t result) {
            if (self) self->callPlaced(result, number, uri, auftragId, callerId, gehalten);
        });
    // An engine that answers at once has told already whether the call is there.
    return placing_ || calls_.size() > vorher;
}

void Anrufe::callPlaced(int32_t result, const QString &number, const QString &uri,
                        const std::optional<QUuid> &auftragId, const std::optional<QString> &callerId,
                        std::optional<qint32> gehalten)
{
    placing_ = false;
    if (const auto error = sipIdentifierError(QStringLiteral("ksip_call_make"), result)) {
        phone_.log(QStringLiteral("Anruf konnte nicht gestartet werden: ") + error->description());
        // The first call was held only for this one: without it, it is resumed.
        if (gehalten) setHold(*gehalten, false);
        detachSoundDeviceIfIdle();
        if (auftragId) parts_.starter.startFailed(*auftragId, error->description(), error->description());
        // What waited for the line while the call was being placed goes on, as after a call.
        phone_.callGone(calls_.isEmpty());
        return;
    }

    ActiveCall call;
    call.id = result;
    call.remoteUri = uri;
    call.state = CallState::Calling;
    call.incoming = false;
    QList<ActiveCall> calls = calls_;
    calls.append(call);
    setCalls(calls);

    if (auftragId) parts_.starter.callPlaced(call.id, *auftragId);
    phone_.log(anrufregeln::rufZeile(number, auftragId.has_value(), callerId.has_value()));
}

void Anrufe::answer(const ActiveCall &call)
{
    if (!call.isRingingIncoming()) return;

    std::optional<qint32> gehalten;
    if (const std::optional<ActiveCall> active = activeCall(); active && isConfirmed(*active)) {
        const int32_t result = engine_.holdCall(active->id);
        if (const auto error = sipResultError(QStringLiteral("ksip_call_hold"), result)) {
            // Answering now would leave the caller of the first call listening to this
            // one: the second call keeps ringing, as a second outgoing call is not placed.
            phone_.log(QStringLiteral("Halten vor Annahme fehlgeschlagen: ") + error->description());
            parts_.weiterleitung.answerFailed(call.id);
            return;
        }
        updateCall(active->id, [](ActiveCall &held) { held.onHold = true; });
        reapplyMute(active->id);
        gehalten = active->id;
    }

    parts_.tones.silence();
    parts_.audio.apply();

    const int32_t result = engine_.answerCall(call.id, 200);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_answer"), result)) {
        phone_.log(QStringLiteral("Annahme fehlgeschlagen: ") + error->description());
        parts_.weiterleitung.answerFailed(call.id);
        if (gehalten) setHold(*gehalten, false);
        return;
    }
    parts_.notifications.removeIncoming(call.id);
    parts_.notifications.resetMissed();
    phone_.log(QStringLiteral("Anruf angenommen"));
}

void Anrufe::hangup(const ActiveCall &call)
{
    updateCall(call.id, [](ActiveCall &ended) { ended.endedByUser = true; });
    // Declining a ringing call answers it with Busy Here; any other call ends normally.
    const int32_t code = call.isRingingIncoming() ? 486 : 200;
    const int32_t result = engine_.hangupCall(call.id, code);
    const auto error = sipResultError(QStringLiteral("ksip_call_hangup"), result);
    if (!error) return;

    phone_.log(QStringLiteral("Auflegen fehlgeschlagen: ") + error->description());
    // The stack may still report this call later: those states must not bring it back as a
    // ghost, nor fire its forwarding, nor report its dial job.
    refusedCalls_.insert(call.id);
    parts_.starter.callEnded(call.id);
    forgetCall(call.id);
    removeCall(call.id);
    parts_.notifications.removeIncoming(call.id);
    afterCallsChanged();
}

void Anrufe::setHold(qint32 callId, bool hold)
{
    const int32_t result = hold ? engine_.holdCall(callId) : engine_.unholdCall(callId);
    const QString operation = hold ? QStringLiteral("ksip_call_hold") : QStringLiteral("ksip_call_unhold");
    if (const auto error = sipResultError(operation, result)) {
        phone_.log((hold ? QStringLiteral("Halten") : QStringLiteral("Zurueckholen")) +
                   QStringLiteral(" fehlgeschlagen: ") + error->description());
        return;
    }
    updateCall(callId, [hold](ActiveCall &call) { call.onHold = hold; });
    reapplyMute(callId);
}

void Anrufe::toggleMute()
{
    const std::optional<ActiveCall> call = currentCall();
    if (!call) return;
    const bool mute = !call->muted;
    const int32_t result = engine_.setMute(call->id, mute);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_set_mute"), result)) {
        phone_.log(QStringLiteral("Stummschaltung fehlgeschlagen: ") + error->description());
        return;
    }
    updateCall(call->id, [mute](ActiveCall &changed) { changed.muted = mute; });
}

void Anrufe::reapplyMute(qint32 callId)
{
    // A hold, a resume or a re-INVITE renews the call's media; a muted call must stay
    // silent through it, whatever the stack does with the microphone on the way.
    const std::optional<ActiveCall> call = callWithId(callId);
    if (!call || !call->muted) return;
    const int32_t result = engine_.setMute(callId, true);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_set_mute"), result))
        phone_.log(QStringLiteral("Stummschaltung fehlgeschlagen: ") + error->description());
}

void Anrufe::sendDTMF(const QString &digits)
{
    const std::optional<ActiveCall> call = activeCall();
    if (!call || !isConfirmed(*call)) return;
    const int32_t result = engine_.sendDtmf(call->id, digits);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_send_dtmf"), result))
        phone_.log(QStringLiteral("DTMF fehlgeschlagen: ") + error->description());
}

// The list

void Anrufe::setCalls(const QList<ActiveCall> &calls)
{
    if (calls_ == calls) return;
    calls_ = calls;
    emit changed();
}

void Anrufe::updateCall(qint32 callId, const std::function<void(ActiveCall &)> &change)
{
    QList<ActiveCall> calls = calls_;
    for (ActiveCall &call : calls) {
        if (call.id != callId) continue;
        change(call);
        setCalls(calls);
        return;
    }
}

void Anrufe::removeCall(qint32 callId)
{
    QList<ActiveCall> calls = calls_;
    calls.removeIf([callId](const ActiveCall &call) { return call.id == callId; });
    setCalls(calls);
}

void Anrufe::detachSoundDeviceIfIdle()
{
    if (calls_.isEmpty() && engine_.isRunning() && engine_.isAudioEnabled()) engine_.enableAudio(false);
}

void Anrufe::handleIncomingCall(const IncomingCallEvent &event)
{
    phone_.setAnrufHinweis(std::nullopt);
    const auto callId = qint32(event.callId);

    // A call the bridge already reported by its state is the same call, not a second one
    // that finds the line busy with itself.
    const std::optional<ActiveCall> known = callWithId(callId);
    if (known && !known->incoming) return;

    ActiveCall call;
    if (known) {
        call = *known;
    } else {
        call.id = callId;
        call.remoteUri = event.remoteUri;
        call.state = CallState::Incoming;
        call.incoming = true;
    }
    const QString name = phone_.nameOfCall(call);

    QList<ActiveCall> others = calls_;
    others.removeIf([callId](const ActiveCall &other) { return other.id == callId; });
    const anrufregeln::Eingang eingang = anrufregeln::eingang(others, phone_.isNichtStoeren());
    if (eingang == anrufregeln::Eingang::AbgewiesenNichtStoeren)
        phone_.log(QStringLiteral("Anruf von ") + name + QStringLiteral(" abgewiesen (Nicht stoeren)"));
    else if (eingang == anrufregeln::Eingang::AbgewiesenBesetzt)
        phone_.log(QStringLiteral("Weiterer Anruf von ") + name + QStringLiteral(" abgewiesen (besetzt)"));
    if (eingang == anrufregeln::Eingang::AbgewiesenNichtStoeren || eingang == anrufregeln::Eingang::AbgewiesenBesetzt) {
        // The outcome of the refusal does not matter: the call is never offered either way.
        refusedCalls_.insert(callId);
        engine_.hangupCall(callId, 486);
        parts_.anrufliste.hinzufuegen(Anruflisteneintrag::Art::Abgewiesen, call);
        if (known) removeCall(callId);
        return;
    }

    if (!known) {
        QList<ActiveCall> calls = calls_;
        calls.append(call);
        setCalls(calls);
    }
    const bool second = eingang == anrufregeln::Eingang::Anklopfen;

    const std::optional<QString> klingelton = gueltigeKlingeltonId(event.ringtone);
    phone_.log((second ? QStringLiteral("Anklopfen: ") : QStringLiteral("Eingehender Anruf von ")) + name +
               QStringLiteral(" (Klingelton ") + klingeltonName(klingelton) + u')');
    parts_.tones.incoming(callId, klingelton, second);
    parts_.notifications.notifyIncoming(callId, call.userPart(), name, second);
    phone_.showMainWindow();
}

void Anrufe::handleCallState(const CallStateEvent &event)
{
    const auto callId = qint32(event.callId);

    if (refusedCalls_.contains(callId)) {
        if (event.state == CallState::Disconnected) refusedCalls_.remove(callId);
        return;
    }
    if (!callWithId(callId) && event.state != CallState::Null && event.state != CallState::Disconnected) {
        phone_.setAnrufHinweis(std::nullopt);
        ActiveCall call;
        call.id = callId;
        call.remoteUri = event.remoteUri;
        call.state = event.state;
        call.incoming = event.incoming;
        QList<ActiveCall> calls = calls_;
        calls.append(call);
        setCalls(calls);
    }

    const std::optional<ActiveCall> found = callWithId(callId);
    if (!found) return;
    ActiveCall call = *found;

    if (event.state == CallState::Early && call.incoming) return;
    if (event.state == CallState::Disconnected) {
        endCall(call, event);
        return;
    }

    bool reconfirmed = false;
    if (event.state == CallState::Confirmed) {
        if (!call.connectedAt) {
            call.connectedAt = clock_.now();
            if (call.incoming) parts_.notifications.resetMissed();
            phone_.log(QStringLiteral("Verbunden mit ") + phone_.nameOfCall(call));
        } else {
            reconfirmed = true;
        }
    }
    call.state = event.state;
    updateCall(callId, [&call](ActiveCall &stored) { stored = call; });
    // Once the call is answered, a network change passed over while it rang is made up.
    phone_.catchUpConnection();

    if (event.state != CallState::Confirmed) return;
    // A re-INVITE renewed the media of a call that was connected before.
    if (reconfirmed) reapplyMute(callId);
    parts_.weiterleitung.callConfirmed(callId);
}

void Anrufe::endCall(const ActiveCall &call, const CallStateEvent &event)
{
    const QString name = phone_.nameOfCall(call);

    if (!call.incoming && !call.connectedAt && !call.endedByUser) {
        if (const std::optional<QString> text = hinweisText(int(event.lastStatus), event.lastReason)) {
            phone_.setAnrufHinweis(AnrufHinweis::neu(*text, name));
            phone_.log(QStringLiteral("Ausgehender Anruf an ") + name + QStringLiteral(" nicht zustande gekommen: ") +
                       *text);
            if (!phone_.isApplicationActive()) parts_.notifications.notifyCallFailed(*text, name);
        }
    }
    phone_.log(
        QStringLiteral("Gespraech mit %1 beendet (%2 %3)").arg(name).arg(event.lastStatus).arg(event.lastReason));
    parts_.starter.callEnded(call.id);
    forgetCall(call.id);

    const Anruflisteneintrag::Art art = anrufregeln::eintragArt(call, event.lastStatus);
    if (art == Anruflisteneintrag::Art::Verpasst) parts_.notifications.notifyMissed(call.userPart(), name);
    parts_.anrufliste.hinzufuegen(art, call);
    removeCall(call.id);
    parts_.notifications.removeIncoming(call.id);
    afterCallsChanged();
}

void Anrufe::handleMediaState(const CallMediaStateEvent &event)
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
    phone_.log(line);
}

void Anrufe::afterCallsChanged()
{
    parts_.tones.callsChanged(calls_);
    if (!calls_.isEmpty()) {
        if (const std::optional<qint32> held = anrufregeln::heldCallToResume(calls_)) setHold(*held, false);
    } else {
        detachSoundDeviceIfIdle();
    }
    phone_.callGone(calls_.isEmpty());
}

void Anrufe::forgetCall(qint32 callId)
{
    parts_.weiterleitung.forget(callId);
    parts_.tones.forget(callId);
}

} // namespace kavoro
