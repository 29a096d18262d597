/*
 * Hands connected calls to another party through the SIP engine and follows how each attempt ends.
 * The transfers check the call first, then ask the engine, and mark the call as `transferring`
 * through the Phone only once the engine has accepted; handleStatus clears that mark again on a
 * failure. A ringing call takes a detour: its target waits in nachAnnahme_ until callConfirmed
 * hands it to forward, or answerFailed or forget drops it. Calls come from the Phone as copies, so
 * a change has to go through updateCall to take effect.
 */
#include "core/weiterleitung.h"

#include "core/anrufregeln.h"
#include "domain/phone_number.h"
#include "engine/sip_engine_error.h"
#include "engine/sip_engine_interface.h"

namespace kavoro {

namespace {

// The number or user a forwarding goes to; none for an agent without a number.
std::optional<QString> forwardTarget(const Weiterleitungsziel &ziel)
{
    // The mailbox has to be ruled out first: its `agent` is empty and is dereferenced from the
    // next line on.
    if (ziel.istMailbox()) return QStringLiteral("voicemail");
    if (!ziel.agent->phoneNumber) return std::nullopt;
    const QString nummer = waehlbareZeichen(*ziel.agent->phoneNumber);
    // A stored number that leaves nothing to dial counts as no number, so callers have one refusal
    // to handle.
    if (nummer.isEmpty()) return std::nullopt;
    return nummer;
}

} // namespace

Weiterleitung::Weiterleitung(SipEngineInterface &engine, Phone &phone) : engine_(engine), phone_(phone) {}

std::optional<ActiveCall> Weiterleitung::callWithId(qint32 callId) const
{
    for (const ActiveCall &call : phone_.calls())
        if (call.id == callId) return call;
    return std::nullopt;
}

void Weiterleitung::transfer(const QString &number)
{
    QString why;
    const std::optional<QString> written = waehlnummer(number, &why);
    // No number and no reason means there is nothing to report, and the request ends silently.
    // With a reason it goes on, so that a refused number is logged only while there is a call that
    // could be transferred.
    if (!written && why.isEmpty()) return;
    const std::optional<ActiveCall> call = anrufregeln::currentCall(phone_.calls());
    // A call already being transferred is left alone: a second request must not start before the
    // first has reported its end.
    if (!call || call->state != CallState::Confirmed || call->transferring) return;

    const QString cleaned = written.value_or(QString());
    // For a refused number the conversion is skipped, so `why` still holds the reason from
    // waehlnummer; otherwise sipUriFuerRufnummer fills it. Both failures then share the log line
    // below.
    const std::optional<QString> uri =
        written ? sipUriFuerRufnummer(cleaned, phone_.domain(), &why) : std::optional<QString>();
    if (!uri) {
        phone_.log(QStringLiteral("Weiterleitung fehlgeschlagen: ") + why);
        return;
    }
    const int32_t result = engine_.transfer(call->id, *uri);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_transfer"), result)) {
        phone_.log(QStringLiteral("Weiterleitung fehlgeschlagen: ") + error->description());
        return;
    }
    phone_.updateCall(call->id, [](ActiveCall &changed) { changed.transferring = true; });
    phone_.log(QStringLiteral("Weiterleitung von ") + call->displayName() + QStringLiteral(" an ") + cleaned +
               QStringLiteral(" angestossen"));
}

void Weiterleitung::connectCalls()
{
    // One snapshot serves the check and both lookups. The two dereferences below rely on that
    // check having found an active and a held call in this same list.
    const QList<ActiveCall> calls = phone_.calls();
    if (!anrufregeln::hasTwoConnectedCalls(calls)) return;
    const ActiveCall active = *anrufregeln::activeCall(calls);
    const ActiveCall held = *anrufregeln::heldCall(calls);
    // The held call's party is asked to replace the active call: the two remote parties
    // then talk to each other.
    const int32_t result = engine_.transferAttended(held.id, active.id);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_transfer_attended"), result)) {
        phone_.log(QStringLiteral("Verbinden fehlgeschlagen: ") + error->description());
        return;
    }
    phone_.updateCall(held.id, [](ActiveCall &call) { call.transferring = true; });
    phone_.updateCall(active.id, [](ActiveCall &call) { call.transferring = true; });
    // Kept in both directions, so that a report about either call finds the other with one lookup:
    // calls 3 and 5 are stored as 3 -> 5 and 5 -> 3.
    verbindungsPartner_.insert(held.id, active.id);
    verbindungsPartner_.insert(active.id, held.id);
    phone_.log(QStringLiteral("Verbinde ") + held.displayName() + QStringLiteral(" mit ") + active.displayName());
}

void Weiterleitung::answerAndForward(const ActiveCall &call, const Weiterleitungsziel &ziel)
{
    // Tested before anything is answered, so that a caller is not picked up with nowhere to go.
    if (!forwardTarget(ziel)) {
        phone_.log(QStringLiteral("Weitergeben an ") + ziel.wort() +
                   QStringLiteral(" nicht moeglich: keine Rufnummer"));
        return;
    }
    if (call.state == CallState::Confirmed) {
        forward(call, ziel);
        return;
    }
    if (!call.isRingingIncoming()) return;

    // Stored before answer() is called, so that a confirmation or failure reported from within it
    // already finds the entry. A second request for the same call replaces the earlier target.
    nachAnnahme_.insert(call.id, ziel);
    phone_.log(QStringLiteral("Anruf von ") + phone_.nameOfCall(call) + QStringLiteral(" wird angenommen und an ") +
               ziel.wort() + QStringLiteral(" gegeben"));
    phone_.answer(call);
}

void Weiterleitung::callConfirmed(qint32 callId)
{
    if (!nachAnnahme_.contains(callId)) return;
    // Taken out, not just read: a further confirmation of the same call must not hand it on again.
    const Weiterleitungsziel ziel = nachAnnahme_.take(callId);
    // Looked up afresh, because the state has changed since the call was ringing. If the call is
    // gone by now, the target is simply dropped.
    if (const std::optional<ActiveCall> connected = callWithId(callId)) forward(*connected, ziel);
}

void Weiterleitung::answerFailed(qint32 callId)
{
    nachAnnahme_.remove(callId);
}

void Weiterleitung::forward(const ActiveCall &call, const Weiterleitungsziel &ziel)
{
    // For the mailbox only the presence of a value counts here; its text goes unused, since
    // sipUriFuerMailbox builds the address from the domain.
    const std::optional<QString> target = forwardTarget(ziel);
    if (!target) return;
    if (call.transferring) return;

    // The mailbox is a fixed user at the account's domain, not a number.
    QString why;
    const QString domain = phone_.domain();
    const std::optional<QString> uri =
        ziel.istMailbox() ? sipUriFuerMailbox(domain, &why) : sipUriFuerRufnummer(*target, domain, &why);
    const QString failed = QStringLiteral("Weitergeben an ") + ziel.wort() + QStringLiteral(" fehlgeschlagen: ");
    if (!uri) {
        phone_.log(failed + why);
        return;
    }
    const int32_t result = engine_.transfer(call.id, *uri);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_transfer"), result)) {
        phone_.log(failed + error->description());
        return;
    }
    phone_.updateCall(call.id, [](ActiveCall &changed) { changed.transferring = true; });
    phone_.log(QStringLiteral("Gespraech mit ") + phone_.nameOfCall(call) + QStringLiteral(" an ") + ziel.wort() +
               QStringLiteral(" weitergegeben"));
}

void Weiterleitung::handleStatus(const TransferStatusEvent &event)
{
    const std::optional<ActiveCall> call = callWithId(qint32(event.callId));
    if (!call) return;
    const QString subject = QStringLiteral("Weiterleitung von ") + call->displayName();
    const qint64 status = event.statusCode;

    // Progress is only logged, and success leaves `transferring` set. A 3xx status counts as a
    // failure only when it is final: 302 with `isFinal` ends the attempt, without it no branch
    // applies.
    if (status >= 100 && status <= 199) {
        phone_.log(subject + QStringLiteral(": %1 %2").arg(status).arg(event.reason));
    } else if (status >= 200 && status <= 299) {
        phone_.log(subject + QStringLiteral(" erfolgreich"));
    } else if (status >= 400 || event.isFinal) {
        phone_.log(subject + QStringLiteral(" fehlgeschlagen: %1 %2").arg(status).arg(event.reason));
        phone_.updateCall(call->id, [](ActiveCall &failed) { failed.transferring = false; });
        // A failed attended transfer leaves both calls as they were: held and active, free
        // to be swapped, joined or transferred again.
        if (const auto partner = verbindungsPartner_.constFind(call->id); partner != verbindungsPartner_.constEnd()) {
            // Copied out before the removals, which invalidate the iterator.
            const qint32 other = *partner;
            verbindungsPartner_.remove(call->id);
            verbindungsPartner_.remove(other);
            phone_.updateCall(other, [](ActiveCall &failed) { failed.transferring = false; });
        }
        // The calls are read again here, so the choice of the call to resume sees the marks just
        // cleared.
        if (const std::optional<qint32> held = anrufregeln::heldCallToResume(phone_.calls()))
            phone_.setHold(*held, false);
    }
}

void Weiterleitung::forget(qint32 callId)
{
    nachAnnahme_.remove(callId);
    // Both directions go together, so that a later failure of the remaining call does not reach
    // for an identifier that is gone. The remaining call's own `transferring` mark is not touched.
    if (const auto partner = verbindungsPartner_.constFind(callId); partner != verbindungsPartner_.constEnd()) {
        const qint32 other = *partner;
        verbindungsPartner_.remove(other);
        verbindungsPartner_.remove(callId);
    }
}

} // namespace kavoro
