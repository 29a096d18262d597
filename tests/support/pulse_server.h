#pragma once

// A private PulseAudio server with one null sink, for playing sound without a sound
// card; what is played can be recorded from the sink's monitor and analysed. start()
// points PULSE_SERVER of this process at it: start it before the first use of Qt
// Multimedia. (Kept apart from pulseaudio.h, which serves the SIP tests.)

#include "process_peer.h"

#include <QList>

namespace testsupport {

class NullSinkPulseServer : public ProcessPeer {
public:
    NullSinkPulseServer() = default;
    ~NullSinkPulseServer() override;

    bool start();
    QString serverAddress() const { return address_; }
    static QString sinkName() { return QStringLiteral("kavoro_test_sink"); }

private:
    QString address_;
    QByteArray previous_;
    bool replacedVariable_ = false;
};

// Records the null sink's monitor with parec: 16 kHz, mono, signed 16 bit.
class SinkRecorder : public ProcessPeer {
public:
    static constexpr int kRate = 16000;
    bool start(const NullSinkPulseServer &server);
    // Every sample recorded so far.
    const QList<qint16> &samples();

private:
    QList<qint16> samples_;
    QByteArray partial_;
};

// Root mean square of samples [from, to).
double rms(const QList<qint16> &samples, qsizetype from, qsizetype to);
// Share of the power of samples [from, to) that lies at `frequency` (0 to 1), by a
// Goertzel filter over a Hann window.
double toneShare(const QList<qint16> &samples, qsizetype from, qsizetype to, double frequency, int rate);
// Index of the first sample whose magnitude reaches `threshold` at or after `from`, or -1.
qsizetype firstLoudSample(const QList<qint16> &samples, qsizetype from, int threshold);

} // namespace testsupport
