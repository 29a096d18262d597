/*
 * Decides what may happen to calls purely from the list and values handed in, without keeping
 * state or touching the engine. The lookups return a copy of the first match, so the order of the
 * list settles ties. currentCall ranks the three basic lookups, and otherCall and waitingCall
 * build on its answer. Anrufe carries the decisions out.
 */
#include "anrufregeln.h"

#include <algorithm>

namespace kavoro::anrufregeln {

namespace {

bool isConfirmed(const ActiveCall &call)
{
    return call.state == CallState::Confirmed;
}

} // namespace

std::optional<ActiveCall> activeCall(const QList<ActiveCall> &calls)
{
    // Confirmed is not required here, so a call still in Calling can be the active one; Anrufe
    // therefore tests for Confirmed itself before it holds a call or sends DTMF.
    for (const ActiveCall &call : calls)
        if (!call.onHold && call.state != CallState::Disconnected && !call.isRingingIncoming()) return call;
    return std::nullopt;
}

std::optional<ActiveCall> heldCall(const QList<ActiveCall> &calls)
{
    for (const ActiveCall &call : calls)
        if (call.onHold) return call;
    return std::nullopt;
}

std::optional<ActiveCall> ringingCall(const QList<ActiveCall> &calls)
{
    for (const ActiveCall &call : calls)
        if (call.isRingingIncoming()) return call;
    return std::nullopt;
}

// The order is the rule: an active call beats a ringing one, and a ringing one beats a held one.
// The first entry is the last resort, for example for a lone Disconnected call that is not on
// hold.
std::optional<ActiveCall> currentCall(const QList<ActiveCall> &calls)
{
    if (auto call = activeCall(calls)) return call;
    if (auto call = ringingCall(calls)) return call;
    if (auto call = heldCall(calls)) return call;
    if (!calls.isEmpty()) return calls.first();
    return std::nullopt;
}

std::optional<ActiveCall> otherCall(const QList<ActiveCall> &calls)
{
    const std::optional<ActiveCall> current = currentCall(calls);
    if (!current) return std::nullopt;
    for (const ActiveCall &call : calls)
        if (call.id != current->id) return call;
    return std::nullopt;
}

std::optional<ActiveCall> waitingCall(const QList<ActiveCall> &calls)
{
    if (calls.size() < 2) return std::nullopt;
    const std::optional<ActiveCall> ringing = ringingCall(calls);
    if (!ringing) return std::nullopt;
    const std::optional<ActiveCall> current = currentCall(calls);
    // With A active and B ringing, the current call is A and B waits. With A on hold, B itself is
    // current, so nothing waits.
    if (current && current->id == ringing->id) return std::nullopt;
    return ringing;
}

bool canPlaceCall(const QList<ActiveCall> &calls, const RegistrationState &registration)
{
    if (calls.size() >= 2) return false;
    if (registration.kind() != RegistrationState::Case::Registered) return false;
    if (ringingCall(calls)) return false;
    // True for an empty list, so a first call passes. A held call passes too if its state is
    // Confirmed, as onHold is a separate flag.
    return std::all_of(calls.begin(), calls.end(), isConfirmed);
}

bool hasTwoConnectedCalls(const QList<ActiveCall> &calls)
{
    const std::optional<ActiveCall> active = activeCall(calls);
    const std::optional<ActiveCall> held = heldCall(calls);
    // One call must be on hold and the other not: two held calls give false because activeCall
    // finds none.
    return active && held && isConfirmed(*active) && isConfirmed(*held) && !active->transferring && !held->transferring;
}

// The arriving call must not be in otherCalls, or it would count as another ringing call and be
// refused as busy; handleIncomingCall takes it out first.
Eingang eingang(const QList<ActiveCall> &otherCalls, bool nichtStoeren)
{
    if (nichtStoeren) return Eingang::AbgewiesenNichtStoeren;
    const bool otherRinging = std::any_of(otherCalls.begin(), otherCalls.end(),
                                          [](const ActiveCall &other) { return other.isRingingIncoming(); });
    if (otherCalls.size() >= 2 || otherRinging) return Eingang::AbgewiesenBesetzt;
    return otherCalls.isEmpty() ? Eingang::Klingeln : Eingang::Anklopfen;
}

bool istNichtStoeren(bool lokal, const std::optional<Praesenz> &servicePraesenz, const QDateTime &now)
{
    if (lokal) return true;
    if (!servicePraesenz || servicePraesenz->status == PraesenzStatus::verfuegbar) return false;
    // Without an end time the status holds indefinitely. The end itself still counts: with bis at
    // 12:00:00, the answer turns false only after that instant.
    return !servicePraesenz->bis || !(*servicePraesenz->bis < now);
}

std::optional<qint32> heldCallToResume(const QList<ActiveCall> &calls)
{
    // While a second call exists the held one stays held, and a call being transferred is not
    // resumed.
    if (calls.size() != 1) return std::nullopt;
    const std::optional<ActiveCall> held = heldCall(calls);
    if (!held || held->transferring) return std::nullopt;
    return held->id;
}

// Equal settings are still applied when they are complete but no account exists yet.
SettingsSchritt settingsSchritt(const SipSettings &neu, const SipSettings &inUse, bool hasAccount, bool hasCalls)
{
    // Provisioning that yields the settings in use changes nothing in the stack: no
    // un-registration, no new account, and a live call goes on.
    if (neu == inUse && (hasAccount || !neu.isComplete())) return SettingsSchritt::Behalten;
    // Replacing or removing the account would end every call.
    if (hasCalls) return SettingsSchritt::Warten;
    return SettingsSchritt::Anwenden;
}

Anruflisteneintrag::Art eintragArt(const ActiveCall &call, qint64 lastStatus)
{
    if (!call.incoming) return Anruflisteneintrag::Art::Ausgehend;
    if (call.connectedAt) return Anruflisteneintrag::Art::Eingehend;
    // hangup sets endedByUser before the call ends, so a declined call lands here even with status
    // 486. An unanswered call ending with 487 and no such flag is Verpasst.
    if (lastStatus == 200 || call.endedByUser) return Anruflisteneintrag::Art::Abgewiesen;
    return Anruflisteneintrag::Art::Verpasst;
}

namespace {

// A value written into a SIP header line: printable ASCII only, so that it can neither
// end the line nor smuggle in another header.
bool isSafeHeaderValue(const QString &value)
{
    // An empty caller ID is refused, not skipped; to send none, pass nullopt.
    if (value.isEmpty()) return false;
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

} // namespace

std::optional<QString> kopfzeilen(const std::optional<QUuid> &auftragId, const std::optional<QString> &callerId,
                                  QString *why)
{
    if (callerId && !isSafeHeaderValue(*callerId)) {
        if (why) *why = QStringLiteral("ausgehende Rufnummer ungueltig");
        return std::nullopt;
    }
    QStringList lines;
    if (auftragId)
        lines.append(QStringLiteral("X-Kavoro-Waehlauftrag: ") + auftragId->toString(QUuid::WithoutBraces).toLower());
    if (callerId) lines.append(QStringLiteral("X-Kavoro-CLI: ") + *callerId);
    // With neither value this is an empty string, which still means success; only nullopt makes
    // placeCall stop.
    return lines.join(u'\n');
}

QString rufZeile(const QString &nummer, bool waehlauftrag, bool callerId)
{
    QStringList notes;
    if (waehlauftrag) notes.append(QStringLiteral("Waehlauftrag"));
    if (callerId) notes.append(QStringLiteral("ausgehende Rufnummer gewaehlt"));
    QString line = QStringLiteral("Rufe ") + nummer + QStringLiteral(" an");
    // Both flags with number 123 give "Rufe 123 an (Waehlauftrag, ausgehende Rufnummer gewaehlt)".
    if (!notes.isEmpty()) line += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + u')';
    return line;
}

} // namespace kavoro::anrufregeln
