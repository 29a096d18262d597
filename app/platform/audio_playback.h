#pragma once

// Sound output for ringtones and alert sounds. Files are WAV files given as local or
// resource paths (":/sounds/glocke.wav").

#include <QString>

#include <functional>
#include <memory>

namespace kavoro {

// A sound that keeps playing until the object is destroyed.
class PlayingSound {
public:
    virtual ~PlayingSound() = default;
};

class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;

    // Starts `file` looping without end. Returns null and sets `error` when the file cannot
    // be played; a failure that shows only later is reported once through `onFailure`
    // (never from inside this call, and never after the returned sound is destroyed).
    virtual std::unique_ptr<PlayingSound>
    playLooping(const QString &file, std::function<void(const QString &error)> onFailure, QString *error) = 0;
    // Plays `file` once at `volume` (0 to 1) and lets it finish on its own.
    virtual void playOnce(const QString &file, float volume) = 0;
    // The short alert tone used when a named sound does not exist.
    virtual void beep() = 0;
};

// Playback through Qt Multimedia on the system's default output device.
std::unique_ptr<AudioPlayback> createQtAudioPlayback();

} // namespace kavoro
