/*
 * Runs a PulseAudio daemon with a null sink, records what is played there and measures the
 * recording. NullSinkPulseServer::start() waits until the daemon answers a client before it
 * changes PULSE_SERVER for this process. SinkRecorder then reads the sink's monitor through parec
 * and turns the byte stream into 16-bit samples. The free functions work on such a list: rms() for
 * level, toneShare() for pitch and firstLoudSample() for the onset.
 */
#include "pulse_server.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtEndian>

#include <cmath>

namespace testsupport {

NullSinkPulseServer::~NullSinkPulseServer()
{
    stop();
    // Set only at the end of a successful start, so a failed one leaves the variable alone here.
    if (replacedVariable_) {
        if (previous_.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", previous_);
    }
}

bool NullSinkPulseServer::start()
{
    const QString base = workDir();
    for (const char *sub : {"run", "home", "state"}) QDir(base).mkpath(QLatin1String(sub));
    // Owner-only access, as the XDG rules demand of a runtime directory.
    QFile::setPermissions(base + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = base + "/native";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", base + "/home");
    env.insert("XDG_RUNTIME_DIR", base + "/run");
    env.insert("XDG_CONFIG_HOME", base + "/home/.config");
    env.insert("PULSE_STATE_PATH", base + "/state");
    env.insert("PULSE_RUNTIME_PATH", base + "/run");
    env.remove("PULSE_SERVER");
    // No session bus for the server: it would only look for other sound services there.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // -n skips the default startup script, so only the modules named here are loaded.
    // --daemonize=no keeps the server as the direct child that stop() can end.
    const QStringList args{"--daemonize=no",
                           "--exit-idle-time=-1",
                           "--disallow-exit=no",
                           "--disable-shm=yes",
                           "--use-pid-file=no",
                           "--system=false",
                           "-n",
                           "--log-target=stderr",
                           "--log-level=error",
                           "-L",
                           QStringLiteral("module-null-sink sink_name=%1 rate=48000").arg(sinkName()),
                           "-L",
                           QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket),
                           "-L",
                           "module-always-sink"};
    if (!startProcess("pulseaudio", args, env)) return false;

    address_ = "unix:" + socket;
    // The probing client gets the address in its own environment, because this process's variable
    // is not switched until the server has answered.
    QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
    client.insert("PULSE_SERVER", address_);
    // The pauses alone add up to 5 seconds (200 times 25 ms); the pactl runs come on top.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (process().state() != QProcess::Running) return false;
        // The socket file alone does not prove that the server answers, so a real request must
        // succeed too.
        if (QFile::exists(socket) && runProgram("pactl", {"info"}, nullptr, client, 5000) == 0) {
            previous_ = qgetenv("PULSE_SERVER");
            replacedVariable_ = true;
            qputenv("PULSE_SERVER", address_.toUtf8());
            return true;
        }
        QThread::msleep(25);
    }
    return false;
}

bool SinkRecorder::start(const NullSinkPulseServer &server)
{
    // Separate channels: anything parec prints must not end up among the samples.
    process().setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", server.serverAddress());
    return startProcess("parec",
                        {"--device=" + NullSinkPulseServer::sinkName() + ".monitor", "--raw", "--format=s16le",
                         QStringLiteral("--rate=%1").arg(kRate), "--channels=1", "--latency-msec=20"},
                        env);
}

// Moves newly arrived bytes into the list and returns a reference to it, so the same list grows
// with later calls.
const QList<qint16> &SinkRecorder::samples()
{
    partial_ += process().readAllStandardOutput();
    // A read may end in the middle of a sample: 5 bytes give 2 samples, and the odd byte stays in
    // partial_ for the next call.
    const qsizetype whole = partial_.size() / 2;
    samples_.reserve(samples_.size() + whole);
    for (qsizetype i = 0; i < whole; ++i) samples_.append(qFromLittleEndian<qint16>(partial_.constData() + 2 * i));
    partial_.remove(0, whole * 2);
    return samples_;
}

double rms(const QList<qint16> &samples, qsizetype from, qsizetype to)
{
    // Clamps the range to the list; an empty range gives 0 rather than a division by zero.
    from = qMax<qsizetype>(0, from);
    to = qMin(to, samples.size());
    if (to <= from) return 0;
    double sum = 0;
    for (qsizetype i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

double toneShare(const QList<qint16> &samples, qsizetype from, qsizetype to, double frequency, int rate)
{
    from = qMax<qsizetype>(0, from);
    to = qMin(to, samples.size());
    const qsizetype n = to - from;
    if (n < 16) return 0;
    // Phase step per sample in radians: 1000 Hz at 16000 samples per second gives about 0.393, and
    // coeff about 1.848.
    const double w = 2 * M_PI * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0, windowEnergy = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The window fades both ends to zero, so a tone that does not fit a whole number of
        // periods spills less into other frequencies.
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        const double x = hann * samples[from + i];
        energy += x * x;
        windowEnergy += hann * hann;
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Pure silence has no share to compute and would divide by zero below.
    if (energy <= 0) return 0;
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2; // |X(f)|^2
    // A sine of amplitude a gives |X|^2 = (a/2 * sum(hann))^2 and energy a^2/2 * sum(hann^2).
    double hannSum = 0;
    for (qsizetype i = 0; i < n; ++i) hannSum += 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
    // Solves the relation above for a^2; the factor 4 undoes the squared one half.
    const double amplitudeSquared = power * 4 / (hannSum * hannSum);
    // Compares the energy a lone sine of that amplitude would have with the energy measured. A
    // pure tone comes out near 1, one of two equally strong, well separated tones near 0.5. The
    // cap absorbs small overshoots.
    return std::min(1.0, (amplitudeSquared / 2 * windowEnergy) / energy);
}

// The index counts from the start of the list, not from `from`. Widening to int before abs() lets
// -32768 become 32768.
qsizetype firstLoudSample(const QList<qint16> &samples, qsizetype from, int threshold)
{
    for (qsizetype i = qMax<qsizetype>(0, from); i < samples.size(); ++i)
        if (std::abs(int(samples[i])) >= threshold) return i;
    return -1;
}

} // namespace testsupport
