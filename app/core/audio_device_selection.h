#pragma once

// The sound devices the user chose, by name: stored in the user defaults, selected in the
// stack when a call needs the sound device, and the engine's device list the screens show.
// A name the stack no longer lists falls back to the system's default device.

#include "engine/sip_audio_device.h"
#include "platform/log_sink.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace kavoro {

class SipEngineInterface;

class AudioDeviceSelection : public QObject {
    Q_OBJECT
public:
    struct Names {
        std::optional<QString> capture;
        std::optional<QString> playback;
    };

    // `defaults` and `engine` must outlive this object; `duringCall` tells whether a call
    // holds the sound device, so that a new choice is selected at once.
    AudioDeviceSelection(QSettings &defaults, SipEngineInterface &engine, LogSink log, std::function<bool()> duringCall,
                         QObject *parent = nullptr);

    QList<SipAudioDevice> devices() const { return devices_; }
    std::optional<QString> captureName() const { return captureName_; }
    std::optional<QString> playbackName() const { return playbackName_; }

    // Each assignment stores both names and, during a call, selects the devices again.
    void setCaptureName(const std::optional<QString> &name);
    void setPlaybackName(const std::optional<QString> &name);

    // Reads the engine's device list afresh (while the engine runs); selects nothing.
    void refresh();
    // Attaches the sound device with the chosen devices, or the system's defaults.
    void apply();

    void save(const Names &names);
    Names load() const;

signals:
    void devicesChanged();
    void captureNameChanged();
    void playbackNameChanged();

private:
    void setDevices(const QList<SipAudioDevice> &devices);
    void namesChanged();

    QSettings &defaults_;
    SipEngineInterface &engine_;
    LogSink log_;
    std::function<bool()> duringCall_;
    QList<SipAudioDevice> devices_;
    std::optional<QString> captureName_;
    std::optional<QString> playbackName_;
};

} // namespace kavoro
