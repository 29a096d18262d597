// Ringtones played for real through Qt Multimedia into a private PulseAudio null sink;
// the sink's monitor is recorded and the recording shows which sound was played, that
// it loops, and that stop() silences it.

#include "core/ringtone_player.h"
#include "pulse_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavoro;
using testsupport::SinkRecorder;

namespace {

constexpr int kRate = SinkRecorder::kRate;
constexpr int kLoud = 1500; // well above the silence of the null sink (0)

qsizetype ms(int milliseconds)
{
    return qsizetype(milliseconds) * kRate / 1000;
}

// Lead frequencies of the built-in sounds (scripts/make-ringtones).
const QMap<QString, double> kLead{{"glocke", 880.0}, {"marimba", 523.25}, {"digital", 1200.0},
                                  {"buero", 480.0},  {"Glass", 1568.0},   {"Tink", 2637.0}};

} // namespace

class TestRingtonePlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playsTheChosenSound_data();
    void playsTheChosenSound();
    void ringtoneLoopsUntilStopped();
    void brokenFileRingsGlassInstead();

private:
    // Starts recording, runs `start`, and returns the index of the first loud sample.
    qsizetype recordOnset(SinkRecorder &recorder, const std::function<void()> &start);
    void expectLead(SinkRecorder &recorder, qsizetype from, int lengthMs, const QString &sound);

    std::unique_ptr<testsupport::NullSinkPulseServer> pulse_;
};

void TestRingtonePlayback::initTestCase()
{
    pulse_ = std::make_unique<testsupport::NullSinkPulseServer>();
    if (!pulse_->start()) QSKIP(qPrintable("no private PulseAudio server: " + QString(pulse_->output())));
}

qsizetype TestRingtonePlayback::recordOnset(SinkRecorder &recorder, const std::function<void()> &start)
{
    if (!recorder.start(*pulse_)) return -1;
    // Some silence first, so that the onset is not cut off.
    if (!QTest::qWaitFor([&] { return recorder.samples().size() >= ms(100); }, 5000)) return -1;
    const qsizetype before = recorder.samples().size();
    start();
    qsizetype onset = -1;
    const bool heard = QTest::qWaitFor(
        [&] { return (onset = testsupport::firstLoudSample(recorder.samples(), before, kLoud)) >= 0; }, 5000);
    return heard ? onset : -1;
}

void TestRingtonePlayback::expectLead(SinkRecorder &recorder, qsizetype from, int lengthMs, const QString &sound)
{
    const qsizetype to = from + ms(lengthMs);
    QVERIFY(QTest::qWaitFor([&] { return recorder.samples().size() >= to; }, 10000));
    const auto &samples = recorder.samples();
    const double share = testsupport::toneShare(samples, from, to, kLead.value(sound), kRate);
    QVERIFY2(share > 0.2,
             qPrintable(QStringLiteral("%1 at %2 Hz: share %3").arg(sound).arg(kLead.value(sound)).arg(share)));
    for (auto it = kLead.begin(); it != kLead.end(); ++it) {
        if (it.key() == sound) continue;
        const double other = testsupport::toneShare(samples, from, to, it.value(), kRate);
        QVERIFY2(other * 4 < share,
                 qPrintable(QStringLiteral("%1 sounds like %2 (%3 vs %4)").arg(sound, it.key()).arg(other).arg(share)));
    }
}

void TestRingtonePlayback::playsTheChosenSound_data()
{
    QTest::addColumn<QString>("identifier"); // "system:<name>" plays a system sound
    QTest::addColumn<QString>("heard");
    // clang-format off
    QTest::newRow("standard rings glocke") << "standard" << "glocke";
    QTest::newRow("marimba") << " marimba " << "marimba";
    QTest::newRow("buero") << "buero" << "buero";
    QTest::newRow("call-waiting tone") << "system:Tink" << "Tink";
    // clang-format on
}

void TestRingtonePlayback::playsTheChosenSound()
{
    QFETCH(QString, identifier);
    QFETCH(QString, heard);
    RingtonePlayer player; // the application's own: built-in sounds through Qt Multimedia
    SinkRecorder recorder;
    const qsizetype onset = recordOnset(recorder, [&] {
        if (identifier.startsWith("system:"))
            player.playSystemSound(identifier.mid(7), 0.6f, 4.0);
        else
            player.play(identifier);
    });
    QVERIFY2(onset >= 0, "nothing was played");
    expectLead(recorder, onset, 150, heard);
    player.stop();
}

void TestRingtonePlayback::ringtoneLoopsUntilStopped()
{
    RingtonePlayer player;
    SinkRecorder recorder;
    const qsizetype onset = recordOnset(recorder, [&] { player.play(QStringLiteral("glocke")); });
    QVERIFY2(onset >= 0, "nothing was played");
    // glocke.wav is two strikes and a pause, 2.0 s in all: the bell must strike again after it.
    const qsizetype pause = onset + ms(1600);
    const qsizetype again = onset + ms(2000);
    QVERIFY(QTest::qWaitFor([&] { return recorder.samples().size() >= again + ms(400); }, 10000));
    const double quiet = testsupport::rms(recorder.samples(), pause, pause + ms(300));
    const double loud = testsupport::rms(recorder.samples(), again, again + ms(400));
    QVERIFY2(loud > 5 * quiet + 100, qPrintable(QStringLiteral("pause %1, second ring %2").arg(quiet).arg(loud)));
    expectLead(recorder, again, 300, "glocke");

    player.stop();
    const qsizetype stopped = recorder.samples().size();
    QVERIFY(QTest::qWaitFor([&] { return recorder.samples().size() >= stopped + ms(3000); }, 10000));
    // Allow for what was already on its way to the sink; after that, silence.
    const double after = testsupport::rms(recorder.samples(), stopped + ms(500), stopped + ms(3000));
    QVERIFY2(after < 20, qPrintable(QStringLiteral("still sounding after stop: %1").arg(after)));
}

void TestRingtonePlayback::brokenFileRingsGlassInstead()
{
    QTemporaryDir dir;
    QFile broken(dir.path() + "/glocke.wav");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("RIFF\x10\0\0\0WAVEjunkjunkjunk", 20);
    broken.close();
    QVERIFY(QFile::copy(RingtonePlayer::builtInSoundDir() + "/Glass.wav", dir.path() + "/Glass.wav"));

    RingtonePlayer player(createQtAudioPlayback(), Clock::system(), dir.path());
    SinkRecorder recorder;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Klingelton konnte nicht abgespielt werden: .*glocke\\.wav: .+"));
    const qsizetype onset = recordOnset(recorder, [&] { player.play(QStringLiteral("marimba")); });
    QVERIFY2(onset >= 0, "nothing was played");
    expectLead(recorder, onset, 150, "Glass");
    player.stop();
}

QTEST_GUILESS_MAIN(TestRingtonePlayback)
#include "tst_ringtone_playback.moc"
