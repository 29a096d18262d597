#pragma once

// Ringtones of incoming calls and the call-waiting tone. The service names the
// ringtone of a call; only identifiers with a sound file of our own are played, any
// other rings with "glocke", and without any playable file a repeated "Glass" sound
// rings instead.

#include "platform/audio_playback.h"
#include "platform/clock.h"

#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kavoro {

// Ringtone identifier -> German display name.
const QMap<QString, QString> &klingeltonKatalog();
// Identifiers that have a sound file, in catalogue order ("standard" has none).
const QStringList &bekannteKlingeltoene();
// 1 to 32 characters of a-z, 0-9 and "_", matched against the whole identifier.
const QRegularExpression &klingeltonIdMuster();

// The identifier trimmed of spaces and tabs, when it is then a known identifier with a
// sound file; otherwise none.
std::optional<QString> gueltigeKlingeltonId(const std::optional<QString> &identifier);
// Display name: "Standard" for none, the catalogue name, or the identifier itself.
QString klingeltonName(const std::optional<QString> &identifier);

class RingtonePlayer : public QObject {
    Q_OBJECT
public:
    // Plays the built-in sounds through Qt Multimedia.
    RingtonePlayer();
    // `soundDir` holds "<identifier>.wav" and the system sounds "<name>.wav".
    RingtonePlayer(std::unique_ptr<AudioPlayback> audio, Clock &clock, QString soundDir);
    ~RingtonePlayer() override;

    // Rings with the identifier's sound in a loop until stop(); replaces whatever plays.
    void play(const std::optional<QString> &identifier);
    // Plays a system sound now and again every `intervalSeconds` until stop().
    void playSystemSound(const QString &name, float volume, double intervalSeconds);
    // Stops and releases the player and the repeat timer. Harmless when silent.
    void stop();

    bool isRingingFromFile() const { return player_ != nullptr; }
    bool isRepeatingSystemSound() const { return timer_ != nullptr; }

    // The folder of the built-in sounds among the application's resources.
    static QString builtInSoundDir();

private:
    QString soundFile(const QString &name) const;
    void soundSystemSound(const QString &name, float volume);
    void repeatSystemSound(const QString &name, float volume, std::chrono::milliseconds interval);
    void fallBackToSystemSound();

    std::unique_ptr<AudioPlayback> audio_;
    Clock &clock_;
    QString soundDir_;
    std::unique_ptr<PlayingSound> player_;
    TaskHandle timer_;
    // The repeat task that fired last; kept until the next one fires, because a task
    // must not be destroyed while its own work runs.
    TaskHandle firedTimer_;
};

} // namespace kavoro
