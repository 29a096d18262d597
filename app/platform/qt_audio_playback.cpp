/*
 * Plays WAV files through QSoundEffect, as endless loops or one-shot sounds, and can synthesise a
 * short beep. Both kinds of file sound pass checkWav first and are then loaded from the address
 * urlFor builds. A loop belongs to whoever holds the returned PlayingSound and ends when that
 * object is destroyed, while one-shot effects stay cached by path in the playback object. When a
 * one-shot file fails the check, the beep, which needs no file, sounds in its place.
 */
#include "audio_playback.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <map>

namespace kavoro {

namespace {

// QSoundEffect reports a broken file only later and without a reason, and with no
// audio device it pretends to play anything. Checking the file first gives a clear
// error at the moment the sound is asked for.
bool checkWav(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // These 12 bytes are "RIFF", a four-byte size that is not looked at here, and "WAVE".
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("%1: keine WAV-Datei").arg(path);
        return false;
    }
    bool pcm = false;
    bool data = false;
    // Walks the chunks until both a usable format and a non-empty data chunk have been seen, in
    // either order. Running out of file first leaves a flag false and ends in the error below.
    while (!file.atEnd() && !(pcm && data)) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8) break;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = file.read(size);
            if (fmt.size() < 16) break;
            const quint16 format = qFromLittleEndian<quint16>(fmt.constData());
            const quint16 channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            const quint16 bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
            // Format tag 1 is uncompressed PCM. With the channel and bit limits, a 16-bit stereo
            // file passes, while a 24-bit or floating-point one is refused.
            pcm = format == 1 && channels >= 1 && channels <= 2 && (bits == 8 || bits == 16);
            if (!pcm) break;
            if (size % 2) file.read(1);
        } else {
            data = data || (chunk.startsWith("data") && size > 0);
            // Chunks are padded to an even length, which their size field does not count: one of
            // 27 bytes takes up 28. Without the extra byte the next header would be read one byte
            // off.
            if (!file.seek(file.pos() + size + (size % 2))) break;
        }
    }
    if (!pcm || !data) {
        *error = QStringLiteral("%1: keine abspielbare PCM-WAV-Datei").arg(path);
        return false;
    }
    return true;
}

QUrl urlFor(const QString &path)
{
    // A leading colon marks a Qt resource, which a QUrl names by scheme: ":/a.wav" becomes
    // "qrc:/a.wav".
    return path.startsWith(':') ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
}

class QtLoopingSound : public PlayingSound {
public:
    QtLoopingSound(const QString &path, std::function<void(const QString &)> onFailure)
    {
        effect_.setSource(urlFor(path));
        effect_.setLoopCount(QSoundEffect::Infinite);
        effect_.setVolume(1.0f);
        QObject::connect(&effect_, &QSoundEffect::statusChanged, &effect_,
                         [this, path, onFailure = std::move(onFailure)] {
                             // The signal also fires for loading and ready, so other states are
                             // ignored; reported_ limits each sound to one failure report.
                             if (effect_.status() != QSoundEffect::Error || reported_) return;
                             reported_ = true;
                             // Delivered from the application object, not from the effect, so the
                             // receiver may destroy this sound in its handler.
                             std::weak_ptr<bool> alive = alive_;
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(),
                                 [alive, onFailure, path] {
                                     if (!alive.expired() && onFailure)
                                         onFailure(QStringLiteral("%1 konnte nicht geladen werden").arg(path));
                                 },
                                 Qt::QueuedConnection);
                         });
        effect_.play();
    }
    ~QtLoopingSound() override { effect_.stop(); }

private:
    QSoundEffect effect_;
    bool reported_ = false;
    // Expires with this object, so a failure report still waiting in the event queue is dropped
    // once the sound has been destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class QtAudioPlayback : public AudioPlayback {
public:
    std::unique_ptr<PlayingSound> playLooping(const QString &file, std::function<void(const QString &)> onFailure,
                                              QString *error) override
    {
        QString reason;
        // A file refused here gives null and a reason in `error`, without a call to onFailure;
        // that callback is for load errors that show up later.
        if (!checkWav(file, &reason)) {
            if (error) *error = reason;
            return nullptr;
        }
        return std::make_unique<QtLoopingSound>(file, std::move(onFailure));
    }

    void playOnce(const QString &file, float volume) override
    {
        // A file is checked and loaded on its first successful use, then the cached effect is
        // reused. A refused file is not cached, so the next call checks it again.
        auto it = once_.find(file);
        if (it == once_.end()) {
            QString reason;
            if (!checkWav(file, &reason)) {
                qWarning().noquote() << "Ton konnte nicht abgespielt werden:" << reason;
                beep();
                return;
            }
            auto effect = std::make_unique<QSoundEffect>();
            effect->setSource(urlFor(file));
            it = once_.emplace(file, std::move(effect)).first;
        }
        QSoundEffect &effect = *it->second;
        effect.setVolume(std::clamp(volume, 0.0f, 1.0f));
        // A repetition starts the sound from its beginning, even if the last one still sounds.
        effect.stop();
        effect.play();
    }

    void beep() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return;
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // The sink reads from beepBuffer_, so it stops before the buffer is closed. The close is
        // needed too: QBuffer ignores setData while it is open.
        if (beepSink_) beepSink_->stop();
        beepBuffer_.close();
        if (beepData_.isEmpty()) {
            // 150 ms at 1 kHz with short ramps, so the tone does not click.
            const int n = 16000 * 150 / 1000;
            beepData_.resize(n * 2);
            for (int i = 0; i < n; ++i) {
                // The tone has 2400 samples and each ramp takes 160 of them (10 ms): samples 80
                // and 2320 both get the factor 0.5. Between the ramps the peak is half of full
                // scale, about 16384.
                const double ramp = std::min({1.0, i / 160.0, (n - i) / 160.0});
                const auto v = qint16(std::lround(0.5 * 32767 * ramp * std::sin(2 * M_PI * 1000.0 * i / 16000.0)));
                qToLittleEndian(v, beepData_.data() + 2 * i);
            }
        }
        beepBuffer_.setData(beepData_);
        beepBuffer_.open(QIODevice::ReadOnly);
        beepSink_ = std::make_unique<QAudioSink>(device, format);
        beepSink_->start(&beepBuffer_);
    }

private:
    std::map<QString, std::unique_ptr<QSoundEffect>> once_;
    QByteArray beepData_;
    QBuffer beepBuffer_;
    // Declared after beepBuffer_ so that it is destroyed first, while the buffer it reads from
    // still exists.
    std::unique_ptr<QAudioSink> beepSink_;
};

} // namespace

std::unique_ptr<AudioPlayback> createQtAudioPlayback()
{
    return std::make_unique<QtAudioPlayback>();
}

} // namespace kavoro
