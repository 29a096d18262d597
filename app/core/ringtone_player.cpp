/*
 * Rings with a looping sound file, or with a system sound repeated by a timer when no file can be
 * played. The free functions check an identifier and give its display name; play() uses that
 * check, looks for the file with soundFile() and falls back step by step. player_ holds the loop
 * and timer_ the next repetition; stop() lets both go, and play() calls it first so that two
 * sounds never ring together.
 */
#include "ringtone_player.h"

#include <QDebug>
#include <QFile>

// Resources of a static library are only linked in when something refers to them.
static void initSoundResources()
{
    // Kept outside the namespace, because Q_INIT_RESOURCE refers to a function at global scope.
    Q_INIT_RESOURCE(sounds);
}

namespace kavoro {

const QMap<QString, QString> &klingeltonKatalog()
{
    // A QMap iterates by key, so a walk over it begins with "buero" whatever the order written
    // here; the list in bekannteKlingeltoene() keeps its written order.
    static const QMap<QString, QString> katalog{
        {QStringLiteral("standard"), QStringLiteral("Standard")},
        {QStringLiteral("glocke"), QStringLiteral("Glocke")},
        {QStringLiteral("marimba"), QStringLiteral("Marimba")},
        {QStringLiteral("digital"), QStringLiteral("Digital")},
        {QStringLiteral("sanft"), QStringLiteral("Sanft")},
        {QStringLiteral("dringend"), QStringLiteral("Dringend")},
        {QStringLiteral("harfe"), QStringLiteral("Harfe")},
        {QStringLiteral("buero"), QStringLiteral("Büro")},
    };
    return katalog;
}

const QStringList &bekannteKlingeltoene()
{
    static const QStringList ids{QStringLiteral("glocke"), QStringLiteral("marimba"),  QStringLiteral("digital"),
                                 QStringLiteral("sanft"),  QStringLiteral("dringend"), QStringLiteral("harfe"),
                                 QStringLiteral("buero")};
    return ids;
}

const QRegularExpression &klingeltonIdMuster()
{
    // Anchored as a whole: a plain "$" would also accept a trailing line break.
    static const QRegularExpression muster(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]{1,32}")));
    return muster;
}

namespace {
bool isBlankOnLine(QChar c)
{
    // Line breaks are not trimmed, so "glocke" followed by one fails the pattern instead of
    // passing as "glocke".
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == QChar(0x85) || c == QChar(0x2028) ||
        c == QChar(0x2029))
        return false;
    // A tab is a control character, not a Separator_Space, so it needs its own test.
    return c == '\t' || c.category() == QChar::Separator_Space;
}
} // namespace

std::optional<QString> gueltigeKlingeltonId(const std::optional<QString> &identifier)
{
    if (!identifier) return std::nullopt;
    const QString &text = *identifier;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOnLine(text.at(begin))) ++begin;
    while (end > begin && isBlankOnLine(text.at(end - 1))) --end;
    const QString id = text.mid(begin, end - begin);
    // "standard" fits the pattern but is not in the list, so it gives none and play() rings with
    // "glocke" for it.
    if (id.isEmpty() || !klingeltonIdMuster().match(id).hasMatch() || !bekannteKlingeltoene().contains(id))
        return std::nullopt;
    return id;
}

QString klingeltonName(const std::optional<QString> &identifier)
{
    const QString id = identifier.value_or(QStringLiteral("standard"));
    // An identifier missing from the catalogue serves as its own default and comes back unchanged;
    // nothing is trimmed here.
    return klingeltonKatalog().value(id, id);
}

RingtonePlayer::RingtonePlayer() : RingtonePlayer(createQtAudioPlayback(), Clock::system(), builtInSoundDir()) {}

RingtonePlayer::RingtonePlayer(std::unique_ptr<AudioPlayback> audio, Clock &clock, QString soundDir)
    : audio_(std::move(audio)), clock_(clock), soundDir_(std::move(soundDir))
{
}

RingtonePlayer::~RingtonePlayer()
{
    stop();
}

QString RingtonePlayer::builtInSoundDir()
{
    // The static initialiser runs once, so repeated calls register the resources a single time.
    static const bool registered = (initSoundResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/sounds");
}

QString RingtonePlayer::soundFile(const QString &name) const
{
    // Names come from the catalogue or from code; anything else could step out of the folder.
    static const QRegularExpression safeName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_]+")));
    if (!safeName.match(name).hasMatch()) return {};
    const QString path = soundDir_ + '/' + name + QStringLiteral(".wav");
    return QFile::exists(path) ? path : QString();
}

void RingtonePlayer::play(const std::optional<QString> &identifier)
{
    stop();
    const QString id = gueltigeKlingeltonId(identifier).value_or(QStringLiteral("glocke"));
    QString file = soundFile(id);
    // Reached with a known identifier whose file is absent from soundDir_.
    if (file.isEmpty()) file = soundFile(QStringLiteral("glocke"));
    if (file.isEmpty()) {
        fallBackToSystemSound();
        return;
    }
    QString error;
    player_ = audio_->playLooping(
        file,
        [this](const QString &failure) {
            qWarning().noquote() << QStringLiteral("Klingelton konnte nicht abgespielt werden: %1").arg(failure);
            stop();
            fallBackToSystemSound();
        },
        &error);
    if (!player_) {
        qWarning().noquote() << QStringLiteral("Klingelton konnte nicht abgespielt werden: %1").arg(error);
        fallBackToSystemSound();
    }
}

void RingtonePlayer::fallBackToSystemSound()
{
    playSystemSound(QStringLiteral("Glass"), 1.0f, 2.5);
}

void RingtonePlayer::playSystemSound(const QString &name, float volume, double intervalSeconds)
{
    soundSystemSound(name, volume);
    // Only an earlier repetition is replaced here; player_ is left as it is.
    timer_.reset();
    firedTimer_.reset();
    // Rounded to whole milliseconds, 2.5 giving 2500, and at least 1, so that a zero or negative
    // interval still leaves a delay between repetitions.
    const auto interval = std::chrono::milliseconds(qMax<qint64>(1, qRound64(intervalSeconds * 1000.0)));
    repeatSystemSound(name, volume, interval);
}

void RingtonePlayer::repeatSystemSound(const QString &name, float volume, std::chrono::milliseconds interval)
{
    timer_ = clock_.schedule(interval, [this, name, volume, interval] {
        // Has to come first: repeatSystemSound() below assigns timer_, which would otherwise
        // destroy the task that is still running.
        firedTimer_ = std::move(timer_);
        soundSystemSound(name, volume);
        repeatSystemSound(name, volume, interval);
    });
}

void RingtonePlayer::soundSystemSound(const QString &name, float volume)
{
    // Looked up afresh each time, as the sound may come or go while it repeats.
    const QString file = soundFile(name);
    if (file.isEmpty())
        audio_->beep();
    else
        audio_->playOnce(file, volume);
}

void RingtonePlayer::stop()
{
    // A sound passed to playOnce() is not held here; what ends is the loop and further
    // repetitions.
    player_.reset();
    timer_.reset();
    firedTimer_.reset();
}

} // namespace kavoro
