/*
 * Keeps the chosen capture and playback device names and turns them into device identifiers when
 * the engine needs the sound device. A setter updates its member, then namesChanged() stores both
 * names and runs apply() if a call is using the sound device. apply() reads the device list again
 * before matching, because names are what is kept and identifiers are looked up afresh.
 */
#include "audio_device_selection.h"

#include "engine/sip_engine_error.h"
#include "engine/sip_engine_interface.h"
#include "platform/settings_key.h"

#include <QSettings>

namespace kavoro {

namespace {

const QString kCaptureKey = SettingsKeys::audioCapture.name;
const QString kPlaybackKey = SettingsKeys::audioPlayback.name;
// The bridge's identifiers of the system's default devices.
constexpr int32_t kDefaultCapture = -1;
constexpr int32_t kDefaultPlayback = -2;

} // namespace

AudioDeviceSelection::AudioDeviceSelection(QSettings &defaults, SipEngineInterface &engine, LogSink log,
                                           std::function<bool()> duringCall, QObject *parent)
    : QObject(parent), defaults_(defaults), engine_(engine), log_(std::move(log)), duringCall_(std::move(duringCall))
{
}

void AudioDeviceSelection::setDevices(const QList<SipAudioDevice> &devices)
{
    // An unchanged list emits nothing, so listeners are not updated on every refresh.
    if (devices_ == devices) return;
    devices_ = devices;
    emit devicesChanged();
}

void AudioDeviceSelection::setCaptureName(const std::optional<QString> &name)
{
    if (captureName_ != name) {
        captureName_ = name;
        emit captureNameChanged();
    }
    // Runs even when the name is unchanged, so choosing the same device again during a call
    // selects it again.
    namesChanged();
}

void AudioDeviceSelection::setPlaybackName(const std::optional<QString> &name)
{
    if (playbackName_ != name) {
        playbackName_ = name;
        emit playbackNameChanged();
    }
    namesChanged();
}

void AudioDeviceSelection::refresh()
{
    if (engine_.isRunning()) setDevices(engine_.listAudioDevices());
}

void AudioDeviceSelection::apply()
{
    if (!engine_.isRunning()) return;
    setDevices(engine_.listAudioDevices());
    if (!captureName_ && !playbackName_) {
        engine_.enableAudio(true);
        return;
    }

    int32_t capture = kDefaultCapture;
    int32_t playback = kDefaultPlayback;
    if (captureName_) {
        for (const SipAudioDevice &device : devices_) {
            // The name alone is not enough: with two entries of the same name, id 3 with no inputs
            // and id 4 with one input, capture becomes 4.
            if (device.name == *captureName_ && device.inputCount > 0) {
                capture = device.id;
                break;
            }
        }
    }
    if (playbackName_) {
        for (const SipAudioDevice &device : devices_) {
            if (device.name == *playbackName_ && device.outputCount > 0) {
                playback = device.id;
                break;
            }
        }
    }

    // The two directions fall back separately: a missing capture name and a playback match with id
    // 5 give (-1, 5).
    const int32_t result = engine_.setAudioDevices(capture, playback);
    if (const auto error = sipResultError(QStringLiteral("ksip_audio_set_devices"), result)) {
        if (log_)
            log_(QStringLiteral("Gewaehltes Audiogeraet nicht verfuegbar (") + error->description() +
                 QStringLiteral("), Systemstandard"));
        engine_.enableAudio(true);
    }
}

void AudioDeviceSelection::save(const Names &names)
{
    // No choice removes the key, so load() reports it as absent and not as an empty name.
    if (names.capture)
        defaults_.setValue(kCaptureKey, *names.capture);
    else
        defaults_.remove(kCaptureKey);
    if (names.playback)
        defaults_.setValue(kPlaybackKey, *names.playback);
    else
        defaults_.remove(kPlaybackKey);
}

// Returns the stored names and leaves the members as they are. Both come in one result because the
// first setter called afterwards saves both members, which removes the other key while that member
// is still empty.
AudioDeviceSelection::Names AudioDeviceSelection::load() const
{
    const auto text = [this](const QString &key) -> std::optional<QString> {
        const QVariant value = defaults_.value(key);
        if (value.typeId() != QMetaType::QString) return std::nullopt;
        return value.toString();
    };
    return {text(kCaptureKey), text(kPlaybackKey)};
}

void AudioDeviceSelection::namesChanged()
{
    save({captureName_, playbackName_});
    // The closure may be empty, so it is tested before the call. Outside a call the new names are
    // only stored, and the next apply() uses them.
    if (engine_.isRunning() && duringCall_ && duringCall_() && engine_.isAudioEnabled()) apply();
}

} // namespace kavoro
