// The Softphone keeps its registration alive across network changes and across sleep
// and wake, and selects the stack's sound devices by the names the user chose.

#include "softphone.h"

#include "engine/sip_engine_error.h"
#include "engine/sip_engine_interface.h"
#include "platform/sleep_wake_source.h"

#include <QSettings>

namespace kavoro {

namespace {

const QString kCaptureKey = QStringLiteral("audio.capture");
const QString kPlaybackKey = QStringLiteral("audio.playback");
// The bridge's identifiers of the system's default devices.
constexpr int32_t kDefaultCapture = -1;
constexpr int32_t kDefaultPlayback = -2;

} // namespace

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

void Softphone::applyAudioDevices()
{
    if (!engine_.isRunning()) return;
    setAudioDevices(engine_.listAudioDevices());
    if (!captureDeviceName_ && !playbackDeviceName_) {
        engine_.enableAudio(true);
        return;
    }

    int32_t capture = kDefaultCapture;
    int32_t playback = kDefaultPlayback;
    if (captureDeviceName_) {
        for (const SipAudioDevice &device : audioDevices_) {
            if (device.name == *captureDeviceName_ && device.inputCount > 0) {
                capture = device.id;
                break;
            }
        }
    }
    if (playbackDeviceName_) {
        for (const SipAudioDevice &device : audioDevices_) {
            if (device.name == *playbackDeviceName_ && device.outputCount > 0) {
                playback = device.id;
                break;
            }
        }
    }

    const int32_t result = engine_.setAudioDevices(capture, playback);
    if (const auto error = sipResultError(QStringLiteral("ksip_audio_set_devices"), result)) {
        appendLog(QStringLiteral("Gewaehltes Audiogeraet nicht verfuegbar (") + error->description() +
                  QStringLiteral("), Systemstandard"));
        engine_.enableAudio(true);
    }
}

void Softphone::saveAudioDeviceNames(const std::optional<QString> &capture, const std::optional<QString> &playback)
{
    if (capture)
        defaults_->setValue(kCaptureKey, *capture);
    else
        defaults_->remove(kCaptureKey);
    if (playback)
        defaults_->setValue(kPlaybackKey, *playback);
    else
        defaults_->remove(kPlaybackKey);
}

Softphone::AudioDeviceNames Softphone::loadAudioDeviceNames() const
{
    const auto text = [this](const QString &key) -> std::optional<QString> {
        const QVariant value = defaults_->value(key);
        if (value.typeId() != QMetaType::QString) return std::nullopt;
        return value.toString();
    };
    return {text(kCaptureKey), text(kPlaybackKey)};
}

void Softphone::audioDeviceNamesChanged()
{
    saveAudioDeviceNames(captureDeviceName_, playbackDeviceName_);
    if (engine_.isRunning() && !calls_.isEmpty() && engine_.isAudioEnabled()) applyAudioDevices();
}

} // namespace kavoro
