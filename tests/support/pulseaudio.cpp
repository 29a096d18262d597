/*
 * Runs a PulseAudio daemon with a null sink and, on request, a sine source, and records either
 * side to WAV files for analysis. start() must come first: it sets server_, which environment()
 * passes on to every later pactl and parec call. Recordings go from parec through a raw file to
 * sox, and analyseTone() reads frequency and level back from the text sox prints.
 */
#include "pulseaudio.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace testsupport {

PulseAudio::~PulseAudio()
{
    stop();
    if (hadPrevious_) {
        qputenv("PULSE_SERVER", previous_);
    } else if (!server_.isEmpty()) {
        qunsetenv("PULSE_SERVER");
    }
}

QProcessEnvironment PulseAudio::environment() const
{
    // The server keeps its runtime and state in the peer's folder, never in the
    // user's home or runtime directory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString dir = workDir();
    env.insert("HOME", dir + "/home");
    env.insert("XDG_RUNTIME_DIR", dir + "/run");
    env.insert("XDG_CONFIG_HOME", dir + "/home/.config");
    env.insert("PULSE_STATE_PATH", dir + "/state");
    env.insert("PULSE_RUNTIME_PATH", dir + "/run");
    // server_ is still empty when start() launches the daemon, so this line takes effect only for
    // the clients that run afterwards.
    if (!server_.isEmpty()) env.insert("PULSE_SERVER", server_);
    return env;
}

bool PulseAudio::start(int toneHz)
{
    const QString dir = workDir();
    for (const char *sub : {"run", "home", "state"}) QDir(dir).mkpath(sub);
    QFile::setPermissions(dir + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = dir + "/native";
    // -n leaves out the default startup script, so the server has just the modules listed here
    // plus the optional tone.
    QStringList args{"--daemonize=no",
                     "--exit-idle-time=-1",
                     "--disallow-exit=no",
                     "--disable-shm=yes",
                     "--use-pid-file=no",
                     "--system=false",
                     "-n",
                     "--log-target=stderr",
                     "--log-level=notice",
                     "-L",
                     "module-null-sink sink_name=testsink sink_properties=device.description=TestSink rate=48000",
                     "-L",
                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                     "-L",
                     "module-always-sink"};
    // A frequency of 0 or less means no tone source; 440 loads one that produces a 440 Hz sine.
    if (toneHz > 0) args << "-L" << QString("module-sine-source source_name=tone rate=48000 frequency=%1").arg(toneHz);
    if (!startProcess("pulseaudio", args, environment())) return false;

    // Must be set before the next environment() call, or the pactl probe would not be directed at
    // this server.
    server_ = "unix:" + socket;
    const QProcessEnvironment env = environment();
    // The limit is tested only between probes, so a pactl run begun just before the end can
    // stretch the wait beyond 10 seconds.
    QDeadlineTimer deadline(10000);
    bool up = false;
    while (!deadline.hasExpired()) {
        // Checking for the file first avoids starting pactl while there is no socket to connect
        // to.
        if (QFile::exists(socket) && runProgram("pactl", {"info"}, nullptr, env, 5000) == 0) {
            up = true;
            break;
        }
        QThread::msleep(50);
    }
    if (!up) return false;
    runProgram("pactl", {"set-default-sink", "testsink"}, nullptr, env);
    // recordSource() records from the default source, so this is what makes it pick up the tone.
    if (toneHz > 0) runProgram("pactl", {"set-default-source", "tone"}, nullptr, env);

    // The flag and the old value have to be taken before the variable is overwritten two lines
    // below.
    hadPrevious_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    previous_ = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server_.toUtf8());
    return true;
}

// Returns pactl's exit code, or -1 if it did not start, crashed or ran too long.
int PulseAudio::pactl(const QStringList &args, QByteArray *output) const
{
    return runProgram("pactl", args, output, environment());
}

namespace {

bool record(const QProcessEnvironment &env, const QString &device, const QString &wavPath, double seconds)
{
    // Raw samples on stdout with a short latency: a WAV header written by parecord is
    // only completed when it ends by itself.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("parec",
            {"--device=" + device, "--raw", "--rate=8000", "--channels=1", "--format=s16le", "--latency-msec=20"});
    if (!p.waitForStarted(5000)) return false;
    QByteArray samples;
    // The time runs by the clock from the start of parec, so its own start-up counts too. Two
    // seconds give at most about 32000 bytes (8000 samples a second, 2 bytes each).
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        // Waits at most 20 ms at a time, so the deadline is still noticed when no sound data
        // arrives.
        p.waitForReadyRead(20);
        samples += p.readAllStandardOutput();
    }
    // parec records until it is told to stop.
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    const QString rawPath = wavPath + ".raw";
    QFile raw(rawPath);
    if (!raw.open(QIODevice::WriteOnly)) return false;
    raw.write(samples);
    raw.close();
    // Raw data carries no header, so these options must repeat the rate, sample format and channel
    // count given to parec. A change in one place needs the same change in the other, or pitch and
    // level come out wrong.
    const int rc =
        runProgram("sox", {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", rawPath, wavPath});
    QFile::remove(rawPath);
    // A recording without samples counts as failed even if sox managed to write a file.
    return rc == 0 && samples.size() > 0;
}

} // namespace

bool PulseAudio::recordSink(const QString &wavPath, double seconds)
{
    // The monitor of a sink delivers what is being played into it.
    return record(environment(), "testsink.monitor", wavPath, seconds);
}

bool PulseAudio::recordSource(const QString &wavPath, double seconds)
{
    return record(environment(), "@DEFAULT_SOURCE@", wavPath, seconds);
}

// Skipping the first seconds keeps a silent or unsteady beginning out of the figures. If sox
// fails, the untouched default ToneInfo is returned.
ToneInfo analyseTone(const QString &wavPath, double skipSeconds)
{
    ToneInfo info;
    QByteArray out;
    // -n stands for no output file: sox only computes the statistics. It prints them on stderr,
    // which runProgram() merges into `out`.
    QStringList args{wavPath, "-n"};
    if (skipSeconds > 0) args << "trim" << QString::number(skipSeconds);
    args << "stat";
    if (runProgram("sox", args, &out) != 0) return info;
    const QString text = QString::fromUtf8(out);
    // Finds the number behind a label: "RMS     amplitude:     0.353553" gives 0.353553, and a
    // missing label gives 0.
    auto number = [&](const QString &label) {
        QRegularExpression re(QRegularExpression::escape(label) + R"(:\s*(-?[0-9.eE+-]+))");
        auto m = re.match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    };
    // The runs of spaces belong to the labels as sox prints them and must match exactly.
    info.frequencyHz = number("Rough   frequency");
    info.rms = number("RMS     amplitude");
    return info;
}

} // namespace testsupport
