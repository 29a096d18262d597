#pragma once

// A private PulseAudio server for tests without a sound card: a null sink whose
// monitor can be recorded, and optionally a sine tone as the default source. start()
// points PULSE_SERVER of this process at it (restored when the server stops), so
// that the SIP stack opens this server's devices. Start it before the engine.

#include "process_peer.h"

namespace testsupport {

class PulseAudio : public ProcessPeer {
public:
    ~PulseAudio() override;

    // `toneHz` > 0 makes a sine source of that frequency the default source.
    bool start(int toneHz = 0);
    QString server() const { return server_; }
    QProcessEnvironment environment() const;

    // Runs pactl against this server; its exit code.
    int pactl(const QStringList &args, QByteArray *output = nullptr) const;

    // Records `seconds` of the null sink's monitor (what was played) into a WAV file.
    bool recordSink(const QString &wavPath, double seconds);
    // Records the default source for `seconds` to a WAV file.
    bool recordSource(const QString &wavPath, double seconds);

private:
    QString server_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

// The dominant frequency (Hz) of a WAV file and its RMS amplitude, from sox.
struct ToneInfo {
    double frequencyHz = 0;
    double rms = 0;
};
ToneInfo analyseTone(const QString &wavPath, double skipSeconds = 0);

} // namespace testsupport
