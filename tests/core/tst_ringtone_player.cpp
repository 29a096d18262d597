// Ringtone catalogue, the rule that accepts a ringtone identifier, and the player's
// choice of sound and its repetitions, with a stand-in sound output and virtual time.

#include "core/ringtone_player.h"
#include "virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavoro;
using namespace std::chrono_literals;

namespace {

// One log is shared by the test, the output and the sounds the output creates. The player takes
// ownership of the output, so the log is the way a test still sees what was played after handing
// it over.
struct AudioLog {
    QStringList looping; // files started looping
    int alive = 0;       // looping sounds not yet destroyed
    QList<std::pair<QString, float>> once;
    QList<qint64> onceAtMs;
    QList<qint64> beepsAtMs;
    QStringList broken; // files that cannot be played
    std::function<void(const QString &)> lastFailureCallback;
};

// Its lifetime is what gets measured: the constructor raises alive and the destructor lowers it,
// so a test can tell a sound that was released from one that was merely followed by another.
class StandInSound : public PlayingSound {
public:
    explicit StandInSound(std::shared_ptr<AudioLog> log) : log_(std::move(log)) { ++log_->alive; }
    ~StandInSound() override
    {
        --log_->alive;
        // The log must not keep a callback beyond the sound it was handed over with.
        log_->lastFailureCallback = nullptr;
    }

private:
    std::shared_ptr<AudioLog> log_;
};

class StandInAudio : public AudioPlayback {
public:
    StandInAudio(std::shared_ptr<AudioLog> log, Clock &clock) : log_(std::move(log)), clock_(clock) {}
    std::unique_ptr<PlayingSound> playLooping(const QString &file, std::function<void(const QString &)> onFailure,
                                              QString *error) override
    {
        // A broken file reports its error and returns before anything is logged, so looping lists
        // only files that really started and alive stays unchanged.
        if (log_->broken.contains(file)) {
            *error = QStringLiteral("kaputt");
            return nullptr;
        }
        log_->looping.append(file);
        auto sound = std::make_unique<StandInSound>(log_);
        // Kept so that a test can report a failure later, in the middle of playing, as a real
        // output would.
        log_->lastFailureCallback = std::move(onFailure);
        return sound;
    }
    void playOnce(const QString &file, float volume) override
    {
        // Both lists grow together: entry n of onceAtMs is the start time of entry n of once.
        log_->once.append({file, volume});
        log_->onceAtMs.append(clock_.monotonicMs());
    }
    // Beeps have their own list, so a test can tell the last-resort beep from a played sound file.
    void beep() override { log_->beepsAtMs.append(clock_.monotonicMs()); }

private:
    std::shared_ptr<AudioLog> log_;
    Clock &clock_;
};

// A player over a sound folder, with the stand-in output and a virtual clock.
struct Fixture {
    explicit Fixture(const QString &soundDir = RingtonePlayer::builtInSoundDir())
        : log(std::make_shared<AudioLog>()), player(std::make_unique<StandInAudio>(log, clock), clock, soundDir)
    {
    }
    // The order of these members matters. The player is built from the clock and the log, so both
    // come before it; being last, it is also destroyed first, while the clock its output refers to
    // still exists.
    testsupport::VirtualClock clock;
    std::shared_ptr<AudioLog> log;
    RingtonePlayer player;
};

QVariant none()
{
    return QVariant();
}

// A null variant stands for an absent identifier and becomes nullopt; other values pass as text
// without trimming, so the code under test sees the spaces and tabs of the table rows.
std::optional<QString> optionalText(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

// QFile::copy does not overwrite, so a name may be copied into the same folder only once.
void copyBuiltIn(const QString &name, const QString &toDir)
{
    QVERIFY(QFile::copy(RingtonePlayer::builtInSoundDir() + '/' + name + ".wav", toDir + '/' + name + ".wav"));
}

} // namespace

// Each _data slot supplies the rows for the slot of the same name. The playing tests build a new
// Fixture per run, so logs start empty and the expected times count from 0 ms.
class TestRingtonePlayer : public QObject {
    Q_OBJECT
private slots:
    void catalogue();
    void builtInSoundsAreEmbedded();
    void acceptedIdentifier_data();
    void acceptedIdentifier();
    void displayName_data();
    void displayName();
    void ringsWithChosenFile_data();
    void ringsWithChosenFile();
    void playReplacesAndStopIsHarmless();
    void missingFilesFallBack_data();
    void missingFilesFallBack();
    void unplayableFileFallsBackToGlass();
    void failureWhilePlayingFallsBackToGlass();
    void callWaitingToneRepeatsEveryFourSeconds();
};

void TestRingtonePlayer::catalogue()
{
    // The umlaut is written as its UTF-8 bytes, so the expected name does not depend on how the
    // compiler reads the source file.
    const QMap<QString, QString> expected{{"standard", "Standard"}, {"glocke", "Glocke"},
                                          {"marimba", "Marimba"},   {"digital", "Digital"},
                                          {"sanft", "Sanft"},       {"dringend", "Dringend"},
                                          {"harfe", "Harfe"},       {"buero", QString::fromUtf8("B\xC3\xBCro")}};
    QCOMPARE(klingeltonKatalog(), expected);
    // List comparison includes the order. "standard" is in the catalogue but not here, because it
    // has a display name and no sound of its own.
    QCOMPARE(bekannteKlingeltoene(),
             QStringList({"glocke", "marimba", "digital", "sanft", "dringend", "harfe", "buero"}));
}

void TestRingtonePlayer::builtInSoundsAreEmbedded()
{
    // Glass and Tink are system sounds rather than selectable ringtones, so the list of
    // identifiers does not contain them and they are added by hand.
    QStringList names = bekannteKlingeltoene();
    // clang-format off
    names << "Glass" << "Tink";
    // clang-format on
    for (const QString &name : names) {
        QFile file(RingtonePlayer::builtInSoundDir() + '/' + name + ".wav");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // A WAV file begins with "RIFF", four bytes of size, then "WAVE". Twelve bytes cover all
        // three, and a shorter file fails the comparison.
        const QByteArray head = file.read(12);
        QVERIFY2(head.startsWith("RIFF") && head.mid(8) == "WAVE", qPrintable(name));
    }
    QVERIFY(!QFile::exists(RingtonePlayer::builtInSoundDir() + "/standard.wav"));
}

void TestRingtonePlayer::acceptedIdentifier_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("known") << QVariant("marimba") << QVariant("marimba");
    QTest::newRow("spaces and tabs around") << QVariant(" \tmarimba  ") << QVariant("marimba");
    QTest::newRow("last of the list") << QVariant("buero") << QVariant("buero");
    QTest::newRow("absent") << none() << none();
    QTest::newRow("empty") << QVariant("") << none();
    QTest::newRow("only spaces") << QVariant("   ") << none();
    QTest::newRow("standard has no file") << QVariant("standard") << none();
    QTest::newRow("upper case") << QVariant("Glocke") << none();
    QTest::newRow("33 characters") << QVariant(QString(33, 'a')) << none();
    QTest::newRow("pattern but unknown") << QVariant("unbekannt_2") << none();
    // Spaces and tabs at the ends are removed, a line break is not. QString::trimmed() would strip
    // it as well and wrongly accept this row.
    QTest::newRow("trailing line break") << QVariant("marimba\n") << none();
    QTest::newRow("space inside") << QVariant("mar imba") << none();
    QTest::newRow("path") << QVariant("../glocke") << none();
}

void TestRingtonePlayer::acceptedIdentifier()
{
    QFETCH(QVariant, input);
    QFETCH(QVariant, expected);
    QCOMPARE(gueltigeKlingeltonId(optionalText(input)), optionalText(expected));
}

void TestRingtonePlayer::displayName_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << none() << "Standard";
    QTest::newRow("standard") << QVariant("standard") << "Standard";
    QTest::newRow("umlaut kept") << QVariant("buero") << QString::fromUtf8("B\xC3\xBCro");
    QTest::newRow("harfe") << QVariant("harfe") << "Harfe";
    QTest::newRow("unknown unchanged") << QVariant("unbekannt_2") << "unbekannt_2";
    // Display does not trim or correct: the capital letter and the trailing space come back as
    // given, although the same text would be refused as an identifier.
    QTest::newRow("not a valid identifier, unchanged") << QVariant("Glocke ") << "Glocke ";
}

void TestRingtonePlayer::displayName()
{
    QFETCH(QVariant, input);
    QFETCH(QString, expected);
    QCOMPARE(klingeltonName(optionalText(input)), expected);
}

void TestRingtonePlayer::ringsWithChosenFile_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("file");
    // Rows come from the list itself, so a newly added ringtone is checked for a file of its own
    // name without a change here.
    for (const QString &id : bekannteKlingeltoene()) QTest::newRow(qPrintable(id)) << QVariant(id) << id;
    QTest::newRow("spaces around") << QVariant(" marimba ") << "marimba";
    // Whatever is not an accepted identifier, "standard" included, rings with glocke rather than
    // staying silent.
    QTest::newRow("standard") << QVariant("standard") << "glocke";
    QTest::newRow("absent") << none() << "glocke";
    QTest::newRow("empty") << QVariant("") << "glocke";
    QTest::newRow("upper case") << QVariant("Glocke") << "glocke";
    QTest::newRow("33 characters") << QVariant(QString(33, 'x')) << "glocke";
    QTest::newRow("unknown") << QVariant("unbekannt") << "glocke";
}

void TestRingtonePlayer::ringsWithChosenFile()
{
    QFETCH(QVariant, input);
    QFETCH(QString, file);
    Fixture f;
    f.player.play(optionalText(input));
    QCOMPARE(f.log->looping, QStringList{RingtonePlayer::builtInSoundDir() + '/' + file + ".wav"});
    QCOMPARE(f.log->alive, 1);
    QVERIFY(f.player.isRingingFromFile());
    QVERIFY(!f.player.isRepeatingSystemSound());
    // Ten seconds is longer than the 2.5 s and 4 s repetitions used elsewhere, so a repetition
    // wrongly running beside the ringtone would show up in the lists below.
    f.clock.advance(10s);
    QVERIFY(f.log->once.isEmpty());
    QVERIFY(f.log->beepsAtMs.isEmpty());
}

void TestRingtonePlayer::playReplacesAndStopIsHarmless()
{
    Fixture f;
    f.player.stop(); // silent already
    f.player.play(QStringLiteral("harfe"));
    f.player.play(QStringLiteral("sanft"));
    // Two sounds were started but one is alive, so the second play released the first.
    QCOMPARE(f.log->looping.size(), 2);
    QCOMPARE(f.log->alive, 1);

    // From a repeating system sound to a ringtone: the repetitions end.
    f.player.stop();
    f.player.playSystemSound(QStringLiteral("Tink"), 0.6f, 4.0);
    QCOMPARE(f.log->alive, 0);
    f.player.play(QStringLiteral("digital"));
    f.clock.advance(20s);
    // Only the immediate Tink at 0 ms counts. Had its repetition survived the change to "digital",
    // the 20 s would have added five more, at 4, 8, 12, 16 and 20 s.
    QCOMPARE(f.log->once.size(), 1);

    f.player.stop();
    f.player.stop();
    QCOMPARE(f.log->alive, 0);
    QVERIFY(!f.player.isRingingFromFile());
    QVERIFY(!f.player.isRepeatingSystemSound());
    // Nothing may stay scheduled after stop, not even a task that would do nothing when it ran.
    QCOMPARE(f.clock.pendingTasks(), 0);
}

// The rows walk down the fallback order for a missing marimba: glocke, then the repeated Glass,
// then the repeated beep. In the first row Glass is present too, which shows that glocke goes
// before it.
void TestRingtonePlayer::missingFilesFallBack_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("looping"); // empty: no ringtone file
    QTest::addColumn<bool>("glassPlays"); // else the beep stands in for it
    QTest::newRow("only glocke") << QStringList{"glocke", "Glass"} << "glocke" << false;
    QTest::newRow("no ringtone files") << QStringList{"Glass", "Tink"} << "" << true;
    QTest::newRow("no sound files at all") << QStringList{} << "" << false;
}

void TestRingtonePlayer::missingFilesFallBack()
{
    QFETCH(QStringList, present);
    QFETCH(QString, looping);
    QFETCH(bool, glassPlays);
    // Declared before the fixture, so the folder is removed only after the player using it is
    // gone.
    QTemporaryDir dir;
    for (const QString &name : present) copyBuiltIn(name, dir.path());
    Fixture f(dir.path());

    f.player.play(QStringLiteral("marimba"));
    if (!looping.isEmpty()) {
        QCOMPARE(f.log->looping, QStringList{dir.path() + '/' + looping + ".wav"});
        return;
    }
    QVERIFY(f.log->looping.isEmpty());
    // At once, then every 2.5 s until stopped.
    f.clock.advance(2499ms);
    // One millisecond before the first repetition is due, only the immediate sound may have been
    // played.
    const QList<qint64> early = glassPlays ? f.log->onceAtMs : f.log->beepsAtMs;
    QCOMPARE(early, QList<qint64>{0});
    // 2499 + 2501 = 5000 ms, so the repetitions due at 2500 and exactly at 5000 both run. The 30 s
    // after stop must add none.
    f.clock.advance(2501ms);
    f.player.stop();
    f.clock.advance(30s);
    if (glassPlays) {
        QCOMPARE(f.log->onceAtMs, (QList<qint64>{0, 2500, 5000}));
        for (const auto &[file, volume] : f.log->once) {
            QCOMPARE(file, dir.path() + "/Glass.wav");
            QCOMPARE(volume, 1.0f);
        }
        QVERIFY(f.log->beepsAtMs.isEmpty());
    } else {
        QCOMPARE(f.log->beepsAtMs, (QList<qint64>{0, 2500, 5000}));
        QVERIFY(f.log->once.isEmpty());
    }
}

void TestRingtonePlayer::unplayableFileFallsBackToGlass()
{
    Fixture f;
    f.log->broken << RingtonePlayer::builtInSoundDir() + "/glocke.wav";
    // The expected warning has to be registered before play causes it; the test also fails if the
    // warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "Klingelton konnte nicht abgespielt werden: kaputt");
    // "standard" leads to glocke, which cannot be started here. With no other ringtone file to
    // fall back to, Glass follows at once.
    f.player.play(QStringLiteral("standard"));
    QCOMPARE(f.log->alive, 0);
    QCOMPARE(f.log->once.size(), 1);
    QCOMPARE(f.log->once.first().first, RingtonePlayer::builtInSoundDir() + "/Glass.wav");
    QVERIFY(f.player.isRepeatingSystemSound());
}

void TestRingtonePlayer::failureWhilePlayingFallsBackToGlass()
{
    Fixture f;
    f.player.play(QStringLiteral("dringend"));
    QVERIFY(f.log->lastFailureCallback);
    QTest::ignoreMessage(QtWarningMsg, "Klingelton konnte nicht abgespielt werden: Ausgabe weg");
    // Called through a copy, because the failure makes the player drop the sound, whose destructor
    // clears the logged callback. Otherwise the function would be destroyed while it is still
    // running.
    auto failure = f.log->lastFailureCallback;
    failure(QStringLiteral("Ausgabe weg"));
    QCOMPARE(f.log->alive, 0);
    f.clock.advance(2500ms);
    // Virtual time has not moved since play, so Glass starts at 0 ms, directly on the failure, and
    // repeats 2.5 s later.
    QCOMPARE(f.log->onceAtMs, (QList<qint64>{0, 2500}));
}

void TestRingtonePlayer::callWaitingToneRepeatsEveryFourSeconds()
{
    Fixture f;
    f.player.play(QStringLiteral("glocke"));
    // A second call: the ringtone stops, the call-waiting tone starts.
    f.player.stop();
    f.player.playSystemSound(QStringLiteral("Tink"), 0.6f, 4.0);
    QCOMPARE(f.log->alive, 0);
    f.clock.advance(12s);
    QCOMPARE(f.log->onceAtMs, (QList<qint64>{0, 4000, 8000, 12000}));
    QCOMPARE(f.log->once.first(), std::make_pair(RingtonePlayer::builtInSoundDir() + "/Tink.wav", 0.6f));
    // Starting it again does not leave the earlier repetition running.
    f.player.stop();
    f.player.playSystemSound(QStringLiteral("Tink"), 0.6f, 4.0);
    f.clock.advance(4s);
    // 12000 appears twice: the last repetition of the first run and the immediate sound of the
    // second. A surviving first repetition would also have doubled 16000.
    QCOMPARE(f.log->onceAtMs, (QList<qint64>{0, 4000, 8000, 12000, 12000, 16000}));
    f.player.stop();
    f.clock.advance(60s);
    QCOMPARE(f.log->once.size(), 6);
}

QTEST_GUILESS_MAIN(TestRingtonePlayer)
#include "tst_ringtone_player.moc"
