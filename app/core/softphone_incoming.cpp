// The Softphone's reactions to the bridge's call events: incoming calls (refused, ringing
// or waiting), call states (connected, handed on, ended with its notice and call-list
// entry) and media, and the tidying up after a call has gone.

#include "softphone.h"

#include "core/anruftoene.h"
#include "core/call_rules.h"
#include "core/missed_call_notifier.h"
#include "core/ringtone_player.h"
#include "engine/sip_engine_interface.h"
#include "features/kontaktbuch.h"
#include "core/anrufliste.h"
#include "core/connection_keeper.h"
#include "core/service_account.h"
#include "core/weiterleitung.h"
#include "features/waehlauftrag_manager.h"

namespace kavoro {

// Decides once per reported call whether it is refused or offered. A refused call gets a call-list
// entry and no ringing. An offered one is put into calls_ first, so that the tones, the
// notification and the window find it there.
void Softphone::handleIncomingCall(const IncomingCallEvent &event)
{
    setAnrufHinweis(std::nullopt);
    const auto callId = qint32(event.callId);

    // A call the bridge already reported by its state is the same call, not a second one
    // that finds the line busy with itself.
    const std::optional<ActiveCall> known = callWithId(callId);
    // An id already held by an outgoing call is no incoming call, so nothing is rung or refused
    // for it.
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
    const QString name = nameOfCall(call);

    // The call itself is taken out before the rules look at the line. If call 7 is known by its
    // state and is the only one, others is empty and 7 is not refused as a second call.
    QList<ActiveCall> others = calls_;
    others.removeIf([callId](const ActiveCall &other) { return other.id == callId; });
    const anrufregeln::Eingang eingang = anrufregeln::eingang(others, isNichtStoeren());
    if (eingang == anrufregeln::Eingang::AbgewiesenNichtStoeren)
        appendLog(QStringLiteral("Anruf von ") + name + QStringLiteral(" abgewiesen (Nicht stoeren)"));
    else if (eingang == anrufregeln::Eingang::AbgewiesenBesetzt)
        appendLog(QStringLiteral("Weiterer Anruf von ") + name + QStringLiteral(" abgewiesen (besetzt)"));
    if (eingang == anrufregeln::Eingang::AbgewiesenNichtStoeren || eingang == anrufregeln::Eingang::AbgewiesenBesetzt) {
        // The outcome of the refusal does not matter: the call is never offered either way.
        refusedCalls_.insert(callId);
        // The id is in refusedCalls_ before the hangup goes out, so handleCallState swallows the
        // reports that follow instead of adding the call again. 486 is SIP's "Busy Here";
        // do-not-disturb and a busy line both answer with it.
        engine_.hangupCall(callId, 486);
        anrufliste_->hinzufuegen(Anruflisteneintrag::Art::Abgewiesen, call);
        // Only a call reported earlier by its state is in calls_; a new one has not been added yet
        // at this point.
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
    appendLog((second ? QStringLiteral("Anklopfen: ") : QStringLiteral("Eingehender Anruf von ")) + name +
              QStringLiteral(" (Klingelton ") + klingeltonName(klingelton) + u')');
    tones_->incoming(callId, klingelton, second);
    missedCalls_->notifyIncoming(callId, call.userPart(), name, second);
    showMainWindow();
}

// Follows a call from its first report to its end. An unknown call is added, a known one gets the
// new state, and Disconnected hands over to endCall. This may run before handleIncomingCall for
// the same call, which then reuses the entry made here.
void Softphone::handleCallState(const CallStateEvent &event)
{
    const auto callId = qint32(event.callId);

    // Reports of a refused call stop here, so it gets neither an entry in calls_ nor a second one
    // in the call list. Disconnected is the last report waited for and frees the id.
    if (refusedCalls_.contains(callId)) {
        if (event.state == CallState::Disconnected) refusedCalls_.remove(callId);
        return;
    }
    // Null and Disconnected create no entry: a late end report for a call already removed would
    // otherwise bring it back.
    if (!callWithId(callId) && event.state != CallState::Null && event.state != CallState::Disconnected) {
        setAnrufHinweis(std::nullopt);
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

    // An incoming call keeps its stored state when Early is reported, and the catch-up below is
    // skipped as well.
    if (event.state == CallState::Early && call.incoming) return;
    if (event.state == CallState::Disconnected) {
        endCall(call, event);
        return;
    }

    bool reconfirmed = false;
    if (event.state == CallState::Confirmed) {
        // connectedAt is set at the first Confirmed only. A second one, such as after a re-INVITE,
        // keeps the start time and leads to reapplyMute instead.
        if (!call.connectedAt) {
            call.connectedAt = clock_.now();
            if (call.incoming) missedCalls_->resetMissed();
            appendLog(QStringLiteral("Verbunden mit ") + nameOfCall(call));
        } else {
            reconfirmed = true;
        }
    }
    call.state = event.state;
    updateCall(callId, [&call](ActiveCall &stored) { stored = call; });
    // Once the call is answered, a network change passed over while it rang is made up.
    connection_->catchUp();

    if (event.state != CallState::Confirmed) return;
    // A re-INVITE renewed the media of a call that was connected before.
    if (reconfirmed) reapplyMute(callId);
    weiterleitung_->callConfirmed(callId);
}

// Works on the caller's copy of the call, so its data stays usable after removeCall. The starter
// and the other parts hear of the end first, then the entry is written and the call removed, and
// afterCallsChanged comes last because it judges by the calls that remain.
void Softphone::endCall(const ActiveCall &call, const CallStateEvent &event)
{
    const QString name = nameOfCall(call);

    // The notice is for outgoing calls that failed by themselves: one that was connected, or that
    // the user hung up, gets none.
    if (!call.incoming && !call.connectedAt && !call.endedByUser) {
        if (const std::optional<QString> text = hinweisText(int(event.lastStatus), event.lastReason)) {
            setAnrufHinweis(AnrufHinweis::neu(*text, name));
            appendLog(QStringLiteral("Ausgehender Anruf an ") + name + QStringLiteral(" nicht zustande gekommen: ") +
                      *text);
            if (!isApplicationActive()) missedCalls_->notifyCallFailed(*text, name);
        }
    }
    appendLog(QStringLiteral("Gespraech mit %1 beendet (%2 %3)").arg(name).arg(event.lastStatus).arg(event.lastReason));
    starter_->callEnded(call.id);
    forgetCall(call.id);

    const Anruflisteneintrag::Art art = anrufregeln::eintragArt(call, event.lastStatus);
    if (art == Anruflisteneintrag::Art::Verpasst) missedCalls_->notifyMissed(call.userPart(), name);
    anrufliste_->hinzufuegen(art, call);
    removeCall(call.id);
    missedCalls_->removeIncoming(call.id);
    afterCallsChanged();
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
    // An unknown id changes nothing in the copy, which is then stored as it was.
    setCalls(calls);
    // New media must not bring back the microphone of a muted call.
    reapplyMute(qint32(event.callId));

    QString line = QStringLiteral("Medien Gespraech %1: Audio ").arg(event.callId);
    line += event.audioActive ? QStringLiteral("aktiv") : QStringLiteral("inaktiv");
    if (event.localHold) line += QStringLiteral(", gehalten");
    if (event.remoteHold) line += QStringLiteral(", von Gegenseite gehalten");
    appendLog(line);
}

// Must run after the ended call has left calls_, since both branches depend on what remains. With
// calls left, a held one may be resumed; with none, the sound device is let go and waiting
// settings are applied, before the connection and the deferred dial jobs get their turn.
void Softphone::afterCallsChanged()
{
    tones_->callsChanged(calls_);
    if (!calls_.isEmpty()) {
        if (const std::optional<qint32> held = anrufregeln::heldCallToResume(calls_)) setHold(*held, false);
    } else {
        detachSoundDeviceIfIdle();
        sip_->applyPending();
    }
    connection_->catchUp();
    waehlauftraege_->retryDeferred();
}

void Softphone::forgetCall(qint32 callId)
{
    weiterleitung_->forget(callId);
    tones_->forget(callId);
}

// What the call rules ask of the collaborators.

std::optional<QString> Softphone::kontaktName(const QString &nummer) const
{
    return kontakte().nameForNummer(nummer);
}

QString Softphone::nameOfCall(const ActiveCall &call) const
{
    // A contact's name wins over the name the call itself carries.
    return kontaktName(call.userPart()).value_or(call.displayName());
}

bool Softphone::isApplicationActive() const
{
    // Without a main window the application counts as not active, so a failed call is then
    // notified.
    return mainWindow_ && mainWindow_->isApplicationActive();
}

} // namespace kavoro
