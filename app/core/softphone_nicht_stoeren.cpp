// The Softphone's do-not-disturb rule and its switch, which also sets the user's presence at
// the service.

#include "softphone.h"

#include "core/anrufregeln.h"
#include "features/praesenz_manager.h"
#include "platform/settings_key.h"

#include <QPointer>
#include <QSettings>

namespace kavoro {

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
