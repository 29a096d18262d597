// The Softphone keeps its registration alive across network changes and across sleep
// and wake; the sound-device choice is built here too.

#include "softphone.h"

#include "engine/sip_engine_error.h"
#include "engine/sip_engine_interface.h"
#include "platform/sleep_wake_source.h"

#include <QPointer>

namespace kavoro {

void Softphone::handleNetworkChange(const NetworkMonitor::Change &change)
{
    if (!engine_.isRunning() || !settings_.isComplete()) return;
    switch (change.kind) {
    case NetworkMonitor::Change::Kind::lost:
        appendLog(QStringLiteral("Netz verloren"));
        return;
    case NetworkMonitor::Change::Kind::restored:
        appendLog(QStringLiteral("Netz zurueck (") + change.to + QStringLiteral(")"));
        break;
    case NetworkMonitor::Change::Kind::changed:
        appendLog(QStringLiteral("Netzwechsel ") + change.from + QStringLiteral(" -> ") + change.to);
        break;
    }
    reconnectUnlessRinging();
    resumeWaehlauftraege();
}

void Softphone::reconnectUnlessRinging()
{
    // Rebuilding the transports would drop the INVITE transaction of the ringing call.
    if (ringingCall()) {
        appendLog(QStringLiteral("Netz-Ereignis waehrend eingehendem Anruf: Verbindung bleibt"));
        // The transports still point at the old network: rebuilt once the call stops ringing.
        netzwechselAusstehend_ = true;
        return;
    }
    netzwechselAusstehend_ = false;
    reconnectAfterNetworkChange();
}

void Softphone::catchUpNetworkChange()
{
    if (!netzwechselAusstehend_ || ringingCall()) return;
    netzwechselAusstehend_ = false;
    if (!engine_.isRunning() || !settings_.isComplete()) return;
    reconnectAfterNetworkChange();
}

void Softphone::reconnectAfterNetworkChange()
{
    const int32_t result = engine_.handleIpChange();
    const auto error = sipResultError(QStringLiteral("ksip_handle_ip_change"), result);
    if (!error) return;
    appendLog(QStringLiteral("Netzwechsel: Neuverbindung fehlgeschlagen (") + error->description() +
              QStringLiteral("), registriere neu"));
    // The bridge keeps retrying on its own; its result adds nothing here.
    if (accId_) engine_.setRegistration(*accId_, true);
}

void Softphone::observeSleepWake()
{
    sleepWake_ = parts_.sleepWake ? parts_.sleepWake() : createLogindSleepWakeSource();
    // Queued: each report is handled after the work at hand, like every other event.
    connect(sleepWake_.get(), &SleepWakeSource::didWake, this, &Softphone::handleWake, Qt::QueuedConnection);
    connect(sleepWake_.get(), &SleepWakeSource::willSleep, this, &Softphone::handleSleep, Qt::QueuedConnection);
}

void Softphone::handleWake()
{
    if (!engine_.isRunning() || !settings_.isComplete() || !accId_) return;
    appendLog(QStringLiteral("Computer aufgewacht: SIP verbindet neu"));
    // The old registration may have lapsed while asleep; show it as pending at once.
    setRegistration(RegistrationState::registering());
    reconnectAfterNetworkChange();
    resumeWaehlauftraege();
}

void Softphone::handleSleep()
{
    appendLog(QStringLiteral("Computer geht in den Ruhezustand"));
}

void Softphone::createAudioDeviceSelection()
{
    const LogSink log = [self = QPointer<Softphone>(this)](const QString &line) {
        if (self) self->appendLog(line);
    };
    audio_ = std::make_unique<AudioDeviceSelection>(*defaults_, engine_, log, [this] { return !calls_.isEmpty(); });
    connect(audio_.get(), &AudioDeviceSelection::devicesChanged, this, &Softphone::audioDevicesChanged);
    connect(audio_.get(), &AudioDeviceSelection::captureNameChanged, this, &Softphone::captureDeviceNameChanged);
    connect(audio_.get(), &AudioDeviceSelection::playbackNameChanged, this, &Softphone::playbackDeviceNameChanged);
}

} // namespace kavoro
