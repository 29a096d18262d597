#pragma once

// The decisions of the Softphone's call handling that need neither the engine nor the
// controller's state: which call is which, whether a call may be placed, what an incoming
// call gets, when a held call is resumed, when new settings wait, and what a call leaves in
// the call list. The controller asks these with its calls; the tests ask them with tables.

#include "domain/active_call.h"
#include "domain/anruflisteneintrag.h"
#include "domain/registration_state.h"
#include "engine/sip_settings.h"
#include "features/praesenz.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace kavoro::anrufregeln {

// The connected (or connecting) call not on hold, that is not ringing in.
std::optional<ActiveCall> activeCall(const QList<ActiveCall> &calls);
std::optional<ActiveCall> heldCall(const QList<ActiveCall> &calls);
// The incoming call that rings.
std::optional<ActiveCall> ringingCall(const QList<ActiveCall> &calls);
// The call the screens show first: active, else ringing, else held, else the first.
std::optional<ActiveCall> currentCall(const QList<ActiveCall> &calls);
// The call beside the current one.
std::optional<ActiveCall> otherCall(const QList<ActiveCall> &calls);
// A second call that rings while another is the current one.
std::optional<ActiveCall> waitingCall(const QList<ActiveCall> &calls);

// A further call needs the registration, a free line (at most one call, none ringing) and
// every existing call connected, since that one is put on hold first.
bool canPlaceCall(const QList<ActiveCall> &calls, const RegistrationState &registration);
// One connected active and one connected held call, neither being handed on: they can be joined.
bool hasTwoConnectedCalls(const QList<ActiveCall> &calls);

// What an incoming call gets, given the other calls.
enum class Eingang {
    Klingeln,  // the only call: it rings with its ringtone
    Anklopfen, // beside one other call: the call-waiting tone
    AbgewiesenNichtStoeren,
    AbgewiesenBesetzt, // two calls already, or another one rings
};
Eingang eingang(const QList<ActiveCall> &otherCalls, bool nichtStoeren);

// Do-not-disturb holds while the local switch is on, or while the service's presence says
// busy or unreachable until its end (an end equal to now still counts).
bool istNichtStoeren(bool lokal, const std::optional<Praesenz> &servicePraesenz, const QDateTime &now);

// The held call to resume once it is the only call left; a call being handed on is left alone.
std::optional<qint32> heldCallToResume(const QList<ActiveCall> &calls);

// What provisioned settings do: nothing when they are those in use (and the account is as it
// should be), wait while calls exist (a new account would end them), else apply.
enum class SettingsSchritt { Behalten, Warten, Anwenden };
SettingsSchritt settingsSchritt(const SipSettings &neu, const SipSettings &inUse, bool hasAccount, bool hasCalls);

// The call-list entry an ended call leaves: outgoing; incoming answered; refused (declined by
// the user or answered elsewhere, final status 200); or missed.
Anruflisteneintrag::Art eintragArt(const ActiveCall &call, qint64 lastStatus);

// The header text an outgoing call carries: the dial job's identifier, then the caller ID,
// one line each; no text at all (a null text) when neither. A caller ID goes into a header
// line as it is, so it must be printable ASCII: otherwise none, and `why` says so.
std::optional<QString> kopfzeilen(const std::optional<QUuid> &auftragId, const std::optional<QString> &callerId,
                                  QString *why);
// The activity log's line for a call placed to `nummer`.
QString rufZeile(const QString &nummer, bool waehlauftrag, bool callerId);

} // namespace kavoro::anrufregeln
