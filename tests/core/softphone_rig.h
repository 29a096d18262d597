#pragma once

// A Softphone on a scripted SIP engine, in virtual time, with its user defaults, data
// folder and secrets of its own (the secrets in the process's real keyring), a stand-in
// network path and the real sleep/wake source. Start a Keyring (and, for sleep and wake,
// a system PrivateBus) once per test executable before the first rig.

#include "core/missed_call_notifier.h"
#include "core/softphone.h"
#include "engine/sip_settings.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"
#include "scripted_sip_engine.h"
#include "virtual_clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace softphonetest {

using namespace kavoro;

class StandInPathSource : public NetworkPathSource {
public:
    void start() override {}
    void stop() override {}
    void update(const NetworkPath &path) { emit pathUpdated(path); }
};

class CountingPresenter : public MainWindowPresenter {
public:
    explicit CountingPresenter(int &shown) : shown_(shown) {}
    void showMainWindow() override { ++shown_; }

private:
    int &shown_;
};

inline SipSettings provisionedSettings()
{
    return SipSettings{"sip.example.org", "", "4711", "geheim", SipTransport::Tls, SipSettingsSource::Zelvano};
}

inline QByteArray eventJson(const QString &type, QJsonObject members)
{
    members.insert(QStringLiteral("type"), type);
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

inline QByteArray regStateJson(qint64 accId, bool active, qint64 status, const QString &reason, const QString &uri)
{
    return eventJson(QStringLiteral("reg_state"), {{"acc_id", accId},
                                                   {"active", active},
                                                   {"status_code", status},
                                                   {"reason", reason},
                                                   {"expires_s", 600},
                                                   {"uri", uri}});
}

// The phone's call with the bridge's identifier `callId`, as the screens see it.
inline std::optional<ActiveCall> callWithId(const Softphone &phone, qint32 callId)
{
    for (const ActiveCall &call : phone.calls())
        if (call.id == callId) return call;
    return std::nullopt;
}

// The log text without its time of day.
inline QStringList texts(const QStringList &log)
{
    QStringList out;
    for (const QString &line : log) out.append(line.mid(10));
    return out;
}

struct SoftphoneRig {
    SoftphoneRig()
    {
        // The call list lives in the data folder; every rig has its own.
        qputenv("KAVORO_DATA_DIR", dir.filePath("data").toUtf8());
        defaultsFile = dir.filePath("defaults.ini");
        // Secrets of earlier rigs are still in the process's keyring.
        SipSettingsStore(*defaults(), keychain).clear();
        keychainDelete(keychain, "zelvano.session");
    }

    ~SoftphoneRig()
    {
        phone.reset();
        if (engine.isRunning()) engine.setRunning(false);
    }

    std::unique_ptr<QSettings> defaults() const
    {
        return std::make_unique<QSettings>(defaultsFile, QSettings::IniFormat);
    }

    void storeSettings(const SipSettings &settings) { SipSettingsStore(*defaults(), keychain).save(settings); }

    // Builds the phone from `parts` and starts it, as the shell does once its window shows;
    // what they leave open is the rig's own: the scripted engine, the virtual clock, the user
    // defaults, the network path, the notifier, the window counter.
    Softphone &build()
    {
        if (!parts.missedCalls) {
            parts.missedCalls = [this] {
                auto made = std::make_unique<MissedCallNotifier>();
                notifier = made.get();
                return made;
            };
        } else {
            parts.missedCalls = [this, made = std::move(parts.missedCalls)] {
                auto notifierMade = made();
                notifier = notifierMade.get();
                return notifierMade;
            };
        }
        if (!parts.engine) parts.engine = &engine;
        if (!parts.clock) parts.clock = &clock;
        if (!parts.userDefaults) parts.userDefaults = [this] { return defaults(); };
        if (!parts.network) {
            parts.network = [this] {
                auto source = std::make_unique<StandInPathSource>();
                path = source.get();
                return std::make_unique<NetworkMonitor>(std::move(source), clock);
            };
        }
        if (!parts.mainWindow) parts.mainWindow = std::make_unique<CountingPresenter>(windowShown);
        phone = std::make_unique<Softphone>(std::move(parts));
        parts = SoftphoneParts();
        if (beforeStart) beforeStart(*phone);
        startPhone();
        return *phone;
    }

    // Run by build() between the phone's construction and its start, as the shell's
    // construction runs before the window shows.
    std::function<void(Softphone &)> beforeStart;

    // Starts the phone and lets the engine's start report back.
    void startPhone()
    {
        phone->start();
        QCoreApplication::processEvents();
    }

    // Moves virtual time and lets queued work (events, network changes) run.
    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void raise(const QByteArray &json)
    {
        engine.raise(json);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    QString defaultsFile;
    LibsecretStore secrets;
    Keychain keychain{secrets};
    testsupport::ScriptedSipEngine engine;
    testsupport::VirtualClock clock;
    StandInPathSource *path = nullptr;
    MissedCallNotifier *notifier = nullptr;
    int windowShown = 0;
    SoftphoneParts parts;
    std::unique_ptr<Softphone> phone;
};

} // namespace softphonetest
