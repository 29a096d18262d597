/*
 * Lets a test drive a Softphone by raising engine events and then reading what it asked of its
 * surroundings. CallRig::start() hands the phone factories that keep a plain pointer to each
 * recorder before ownership passes on, so the test can still look inside. The JSON helpers build
 * the events that go in through raise(); the answers are read from the recorders' lists,
 * operations() and logLines(). start() has to run first, as the phone and the recorders do not
 * exist before it.
 */
#pragma once

// A registered Softphone on a scripted engine for the call rules, with a recording
// notification centre and a recording sound output behind the real notification adapter
// and ringtone player (both are tested against real services on their own), so that what
// the controller asks of them can be read back.

#include "softphone_rig.h"

#include "core/anrufe.h"
#include "core/missed_call_notifier.h"
#include "core/ringtone_player.h"
#include "platform/audio_playback.h"
#include "platform/notification_center.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

namespace softphonetest {

// Keeps requests in the order they arrive and reports success for each; removing an entry only
// notes its identifier and leaves `added` as it was.
class RecordingCenter : public NotificationCenter {
public:
    void setCategories(const QList<NotificationCategory> &) override {}
    void add(const NotificationRequest &request, std::function<void(const QString &)> completion) override
    {
        added.append(request);
        // The answer arrives through the event loop, not inside add(), so a test must let events
        // run to see its effect. An empty text means no error. With `this` as context the answer
        // is dropped if the centre is destroyed first.
        QTimer::singleShot(0, this, [completion] { completion(QString()); });
    }
    void remove(const QString &identifier) override { removed.append(identifier); }
    void setBadge(int count) override { badges.append(count); }
    void requestAuthorization(std::function<void(bool, const QString &)> completion) override
    {
        // Unlike in add(), the answer comes before the call returns, and permission is always
        // granted.
        completion(true, QString());
    }

    QStringList addedIds() const
    {
        QStringList ids;
        for (const auto &request : added) ids.append(request.identifier);
        return ids;
    }

    QList<NotificationRequest> added;
    QStringList removed;
    QList<int> badges;
};

class RecordingPlayback : public AudioPlayback {
public:
    // Stands for one sound being looped: creating it raises `playing` and destroying it lowers it,
    // so a test sees that a ringtone stopped when the count is back to 0. It refers to its owner
    // and must not outlive it.
    struct Looping : PlayingSound {
        Looping(RecordingPlayback &owner) : owner_(owner) { ++owner_.playing; }
        ~Looping() override { --owner_.playing; }
        RecordingPlayback &owner_;
    };

    std::unique_ptr<PlayingSound> playLooping(const QString &file, std::function<void(const QString &)>,
                                              QString *) override
    {
        // Only the file name is kept, so expectations do not depend on the sound directory. The
        // error callback and error text are unused because playing never fails here.
        looped.append(QFileInfo(file).fileName());
        return std::make_unique<Looping>(*this);
    }
    void playOnce(const QString &file, float volume) override
    {
        once.append(QFileInfo(file).fileName());
        volumes.append(volume);
    }
    // A beep shares the list with sounds played once but adds no volume, so after a beep the
    // entries of `once` and `volumes` no longer line up by index.
    void beep() override { once.append(QStringLiteral("beep")); }

    QStringList looped;
    QStringList once;
    QList<float> volumes;
    int playing = 0;
};

inline QByteArray incomingJson(qint64 callId, const QString &remoteUri,
                               const std::optional<QString> &ringtone = std::nullopt)
{
    QJsonObject members{{"call_id", callId},
                        {"acc_id", 0},
                        {"remote_uri", remoteUri},
                        {"remote_contact", remoteUri},
                        {"call_id_header", "abc@host"}};
    // Without a ringtone the member is missing altogether, as in the bridge's own event. An empty
    // but present QString would still be written.
    if (ringtone) members.insert("ringtone", *ringtone);
    return eventJson("incoming_call", members);
}

inline QByteArray stateJson(qint64 callId, const QString &state, bool incoming, qint64 status = 200,
                            const QString &reason = "OK", const QString &remoteUri = "<sip:0301234@sip.example.org>")
{
    // Holds a subset of the bridge's call_state fields: state_code and local_uri are left out. The
    // account is 0, the one that start() registers.
    return eventJson("call_state", {{"call_id", callId},
                                    {"acc_id", 0},
                                    {"state", state},
                                    {"last_status", status},
                                    {"last_reason", reason},
                                    {"remote_uri", remoteUri},
                                    {"incoming", incoming},
                                    {"connect_duration_ms", 0}});
}

inline QByteArray mediaJson(qint64 callId, bool localHold, bool remoteHold = false)
{
    // audio_active stays true even for a held call, so tests vary only the two hold flags.
    return eventJson(
        "call_media_state",
        {{"call_id", callId}, {"audio_active", true}, {"local_hold", localHold}, {"remote_hold", remoteHold}});
}

inline QByteArray transferStatusJson(qint64 callId, qint64 status, const QString &reason, bool final)
{
    return eventJson("transfer_status",
                     {{"call_id", callId}, {"status_code", status}, {"reason", reason}, {"final", final}});
}

class ActivePresenter : public MainWindowPresenter {
public:
    // Both are references, so a change to the rig's applicationActive after start() is seen at
    // once and each request to show the window is counted in the rig. The rig must outlive the
    // presenter.
    ActivePresenter(int &shown, const bool &active) : shown_(shown), active_(active) {}
    void showMainWindow() override { ++shown_; }
    bool isApplicationActive() const override { return active_; }

private:
    int &shown_;
    const bool &active_;
};

struct CallRig : SoftphoneRig {
    // Builds the phone with provisioned settings and lets it register.
    Softphone &start(bool registered = true, bool withSettings = true)
    {
        if (withSettings) storeSettings(provisionedSettings());
        // The rig's parts (a service client, for instance) with the recorders added.
        SoftphoneParts parts = std::move(this->parts);
        // The member has just been moved from; assigning a fresh object puts it back into a
        // defined state.
        this->parts = SoftphoneParts();
        parts.engine = &engine;
        parts.clock = &clock;
        // The factories capture the rig itself, so it must stay at its address while the phone can
        // call them.
        parts.userDefaults = [this] { return defaults(); };
        parts.network = [this] {
            auto source = std::make_unique<StandInPathSource>();
            path = source.get();
            return std::make_unique<NetworkMonitor>(std::move(source), clock);
        };
        parts.missedCalls = [this] {
            // The pointer is taken before the move, while the unique_ptr still holds the object.
            // It is valid only as long as the notifier that now owns it.
            auto recording = std::make_unique<RecordingCenter>();
            center = recording.get();
            auto made = std::make_unique<MissedCallNotifier>(std::move(recording));
            notifier = made.get();
            return made;
        };
        parts.ringtone = [this] {
            auto recording = std::make_unique<RecordingPlayback>();
            sounds = recording.get();
            return std::make_unique<RingtonePlayer>(std::move(recording), clock, RingtonePlayer::builtInSoundDir());
        };
        parts.mainWindow = std::make_unique<ActivePresenter>(windowShown, applicationActive);
        phone = std::make_unique<Softphone>(std::move(parts));
        startPhone();
        // Reports account 0 as registered, as the engine would after a successful sign-in; pass
        // false to test a phone that has not registered.
        if (registered) raise(regStateJson(0, true, 200, "OK", "sip:4711@sip.example.org"));
        // Forgets what start-up asked of the engine, so operations() shows only what the test
        // itself causes.
        engine.clearCalls();
        return *phone;
    }

    // The operations the engine saw, by bridge function name.
    QStringList operations() const
    {
        QStringList out;
        for (const auto &call : engine.calls()) out.append(call.operation);
        return out;
    }

    // The log's texts without the time of day, oldest first.
    QStringList logLines() const
    {
        QStringList lines = texts(phone->log());
        std::reverse(lines.begin(), lines.end());
        return lines;
    }

    // An outgoing call placed by the user and connected; its identifier.
    qint32 connectedOutgoing(const QString &number = "0301234")
    {
        phone->anrufe().dial(number);
        // If the phone placed no call, -1 tells the test so instead of reading from an empty list.
        if (phone->calls().isEmpty()) return -1;
        const qint32 id = phone->calls().last().id;
        raise(stateJson(id, "CONFIRMED", false, 200, "OK", "<sip:" + number + "@sip.example.org>"));
        return id;
    }

    // Null until the phone runs the matching factory, and owned by the phone's parts, not by the
    // rig.
    RecordingCenter *center = nullptr;
    RecordingPlayback *sounds = nullptr;
    bool applicationActive = false;
};

} // namespace softphonetest
