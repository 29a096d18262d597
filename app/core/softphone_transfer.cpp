// The Softphone hands calls on: blind transfer to a typed number, attended transfer that
// joins the held and the active call, and forwarding to a voice agent or the mailbox,
// also for a ringing call that is answered first. Beside these, the do-not-disturb rule
// and its switch, which also sets the user's presence at the service.

#include "softphone.h"

#include "core/call_rules.h"
#include "domain/phone_number.h"
#include "engine/sip_engine_interface.h"
#include "features/praesenz_manager.h"
#include "platform/settings_key.h"

#include <QPointer>
#include <QSettings>

namespace kavoro {

std::optional<QString> Softphone::forwardTarget(const Weiterleitungsziel &ziel) const
{
    if (ziel.istMailbox()) return QStringLiteral("voicemail");
    if (!ziel.agent->phoneNumber) return std::nullopt;
    const QString nummer = waehlbareZeichen(*ziel.agent->phoneNumber);
    if (nummer.isEmpty()) return std::nullopt;
    return nummer;
}

void Softphone::transfer(const QString &number)
{
    QString why;
    const std::optional<QString> written = waehlnummer(number, &why);
    if (!written && why.isEmpty()) return;
    const std::optional<ActiveCall> call = currentCall();
    if (!call || call->state != CallState::Confirmed || call->transferring) return;

    const QString cleaned = written.value_or(QString());
    const std::optional<QString> uri =
        written ? sipUriFuerRufnummer(cleaned, settings().domain, &why) : std::optional<QString>();
    if (!uri) {
        appendLog(QStringLiteral("Weiterleitung fehlgeschlagen: ") + why);
        return;
    }
    const int32_t result = engine_.transfer(call->id, *uri);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_transfer"), result)) {
        appendLog(QStringLiteral("Weiterleitung fehlgeschlagen: ") + error->description());
        return;
    }
    updateCall(call->id, [](ActiveCall &changed) { changed.transferring = true; });
    appendLog(QStringLiteral("Weiterleitung von ") + call->displayName() + QStringLiteral(" an ") + cleaned +
              QStringLiteral(" angestossen"));
}

void Softphone::connectCalls()
{
    if (!hasTwoConnectedCalls()) return;
    const ActiveCall active = *activeCall();
    const ActiveCall held = *heldCall();
    // The held call's party is asked to replace the active call: the two remote parties
    // then talk to each other.
    const int32_t result = engine_.transferAttended(held.id, active.id);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_transfer_attended"), result)) {
        appendLog(QStringLiteral("Verbinden fehlgeschlagen: ") + error->description());
        return;
    }
    updateCall(held.id, [](ActiveCall &call) { call.transferring = true; });
    updateCall(active.id, [](ActiveCall &call) { call.transferring = true; });
    verbindungsPartner_.insert(held.id, active.id);
    verbindungsPartner_.insert(active.id, held.id);
    appendLog(QStringLiteral("Verbinde ") + held.displayName() + QStringLiteral(" mit ") + active.displayName());
}

void Softphone::answerAndForward(const ActiveCall &call, const Weiterleitungsziel &ziel)
{
    if (!forwardTarget(ziel)) {
        appendLog(QStringLiteral("Weitergeben an ") + ziel.wort() + QStringLiteral(" nicht moeglich: keine Rufnummer"));
        return;
    }
    if (call.state == CallState::Confirmed) {
        forward(call, ziel);
        return;
    }
    if (!call.isRingingIncoming()) return;

    weiterleitungNachAnnahme_.insert(call.id, ziel);
    appendLog(QStringLiteral("Anruf von ") + nameOfCall(call) + QStringLiteral(" wird angenommen und an ") +
              ziel.wort() + QStringLiteral(" gegeben"));
    answer(call);
}

void Softphone::forward(const ActiveCall &call, const Weiterleitungsziel &ziel)
{
    const std::optional<QString> target = forwardTarget(ziel);
    if (!target) return;
    if (call.transferring) return;

    // The mailbox is a fixed user at the account's domain, not a number.
    QString why;
    const std::optional<QString> uri = ziel.istMailbox() ? sipUriFuerMailbox(settings().domain, &why)
                                                         : sipUriFuerRufnummer(*target, settings().domain, &why);
    const QString failed = QStringLiteral("Weitergeben an ") + ziel.wort() + QStringLiteral(" fehlgeschlagen: ");
    if (!uri) {
        appendLog(failed + why);
        return;
    }
    const int32_t result = engine_.transfer(call.id, *uri);
    if (const auto error = sipResultError(QStringLiteral("ksip_call_transfer"), result)) {
        appendLog(failed + error->description());
        return;
    }
    updateCall(call.id, [](ActiveCall &changed) { changed.transferring = true; });
    appendLog(QStringLiteral("Gespraech mit ") + nameOfCall(call) + QStringLiteral(" an ") + ziel.wort() +
              QStringLiteral(" weitergegeben"));
}

bool Softphone::isNichtStoeren() const
{
    // The service's presence is asked only while the local switch is off.
    if (nichtStoerenLokal_) return true;
    return anrufregeln::istNichtStoeren(false, servicePraesenz(), clock_.now());
}

void Softphone::setNichtStoeren(bool on)
{
    setNichtStoerenLokal(on);
    defaults_->setValue(SettingsKeys::nichtStoeren.name, on);
    appendLog(on ? QStringLiteral("Nicht stoeren ein") : QStringLiteral("Nicht stoeren aus"));
    if (!praesenz().nebenstelleId()) return;
    // The local switch holds at once; the presence follows when the service has answered.
    const PraesenzStatus status = on ? PraesenzStatus::nichtErreichbar : PraesenzStatus::verfuegbar;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<Softphone>(this), status] {
            if (self) self->setServicePraesenz(status);
        },
        Qt::QueuedConnection);
}

// The presence manager's side.

std::optional<Praesenz> Softphone::servicePraesenz() const
{
    return praesenz().praesenz();
}

void Softphone::setServicePraesenz(PraesenzStatus status)
{
    // Success and failure are the presence manager's to report.
    praesenz().setPraesenz(status, std::nullopt, std::nullopt);
}

} // namespace kavoro
