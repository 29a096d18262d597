#pragma once

// The one controller of the application. It owns the SIP engine's use, the service
// account, the service-feature managers, the notification adapter, the ringtone player
// and the network monitor, and publishes every piece of telephone state the screens
// show. It runs without any screen; the shell only fills in the main-window presenter.
//
// Building it only builds objects; start() reads the stored secrets, starts the engine,
// the network monitor and the service account, so that a window can show first.
//
// The definition is split by concern:
//   softphone.cpp            data model, construction, start-up, SIP events
//   softphone_nicht_stoeren.cpp  do-not-disturb
//   softphone_dialjobs.cpp   dial jobs: the manager and the card
//   softphone_seam.h         the parts' view of the controller
//
// Its parts of their own, each with the few calls it needs of the controller (the seam):
// the calls and what is done with them (anrufe.h), the activity log (activity_log.h), the
// SIP account and its registration (sip_registration.h), the service account and its
// managers (service_account.h), the network and sleep/wake handling
// (connection_keeper.h), the call list (anrufliste.h), handing calls on
// (weiterleitung.h), the dial-job starter (waehlauftrag_starter.h), the sound-device
// choice (audio_device_selection.h), the tones of incoming calls (anruftoene.h) and the
// decisions of call handling (anrufregeln.h).

#include "domain/active_call.h"
#include "core/activity_log.h"
#include "domain/anruf_hinweis.h"
#include "core/audio_device_selection.h"
#include "core/sip_registration.h"
#include "domain/ausgehende_rufnummer.h"
#include "domain/anruflisteneintrag.h"
#include "core/network_monitor.h"
#include "domain/registration_state.h"
#include "core/waehlauftrag_starter.h"
#include "engine/sip_audio_device.h"
#include "engine/sip_event.h"
#include "engine/sip_settings.h"
#include "features/praesenz.h"
#include "features/waehlauftrag_vorbelegung.h"
#include "platform/clock.h"
#include "platform/secret_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class QSettings;

namespace kavoro {

class Anrufe;
class Anrufliste;
class Anruftoene;
class ConnectionKeeper;
class Keychain;
class Kontaktbuch;
class MissedCallNotifier;
class PraesenzManager;
class RingtonePlayer;
class SecretStore;
class ServiceAccount;
class SipEngineInterface;
class SleepWakeSource;
class VertretungManager;
class Weiterleitung;
class WaehlauftragManager;
class ZelvanoAccount;
class ZelvanoClient;

// Brings the main window forward and activates the application. The shell provides it;
// without one (no screens yet, tests) showing the window does nothing.
class MainWindowPresenter {
public:
    virtual ~MainWindowPresenter() = default;
    virtual void showMainWindow() = 0;
    // Whether the application is the active one; without a shell it never is.
    virtual bool isApplicationActive() const { return false; }
};

// What the Softphone is built from. Every factory runs where the construction or start()
// needs its part, so that the start-up order holds whatever is handed in; an empty factory
// (or a null engine or clock) means the application's real part.
struct SoftphoneParts {
    // The process-wide SIP engine; not owned.
    SipEngineInterface *engine = nullptr;
    // For the activity log's time and every wait of the controller; not owned.
    Clock *clock = nullptr;
    std::function<std::unique_ptr<QSettings>()> userDefaults;
    std::function<std::unique_ptr<SecretStore>()> secretStore;
    // The store's answer for the stored session, read ahead of the Softphone from the same
    // store; empty: read as the Softphone is built.
    std::shared_future<SecretResult> storedSession;
    // The service's HTTP client: its address, key and HTTP session.
    std::function<ZelvanoClient()> client;
    std::function<std::unique_ptr<MissedCallNotifier>()> missedCalls;
    std::function<std::unique_ptr<RingtonePlayer>()> ringtone;
    std::function<std::unique_ptr<NetworkMonitor>()> network;
    std::function<std::unique_ptr<SleepWakeSource>()> sleepWake;
    std::unique_ptr<MainWindowPresenter> mainWindow;
};

class Softphone : public QObject {
    Q_OBJECT

    // The published state, in the order of the data model.
    Q_PROPERTY(kavoro::RegistrationState registration READ registration NOTIFY registrationChanged)
    Q_PROPERTY(kavoro::SipSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(QList<kavoro::ActiveCall> calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(QStringList log READ log NOTIFY logChanged)
    Q_PROPERTY(std::optional<QString> engineError READ engineError NOTIFY engineErrorChanged)
    Q_PROPERTY(std::optional<kavoro::AnrufHinweis> anrufHinweis READ anrufHinweis WRITE setAnrufHinweis NOTIFY
                   anrufHinweisChanged)
    Q_PROPERTY(
        std::optional<QString> callbackNumber READ callbackNumber WRITE setCallbackNumber NOTIFY callbackNumberChanged)
    Q_PROPERTY(std::optional<kavoro::WaehlauftragVorbelegung> waehlauftragVorbelegung READ waehlauftragVorbelegung
                   NOTIFY waehlauftragVorbelegungChanged)
    Q_PROPERTY(kavoro::AusgehendeRufnummer ausgehendeRufnummer READ ausgehendeRufnummer WRITE setAusgehendeRufnummer
                   NOTIFY ausgehendeRufnummerChanged)
    Q_PROPERTY(QList<kavoro::SipAudioDevice> audioDevices READ audioDevices NOTIFY audioDevicesChanged)
    Q_PROPERTY(QList<kavoro::Anruflisteneintrag> anrufliste READ anrufliste NOTIFY anruflisteChanged)
    Q_PROPERTY(bool nichtStoerenLokal READ nichtStoerenLokal WRITE setNichtStoerenLokal NOTIFY nichtStoerenLokalChanged)
    Q_PROPERTY(std::optional<QString> captureDeviceName READ captureDeviceName WRITE setCaptureDeviceName NOTIFY
                   captureDeviceNameChanged)
    Q_PROPERTY(std::optional<QString> playbackDeviceName READ playbackDeviceName WRITE setPlaybackDeviceName NOTIFY
                   playbackDeviceNameChanged)

public:
    // Expiry asked for when the account registers.
    static constexpr int32_t registrationSeconds = SipRegistration::registrationSeconds;
    // The stack's log level given to the engine at start. The activity log keeps only
    // warnings and errors (level 2 and below), so the stack does not produce the lines
    // of higher levels at all: each would cost formatting, scrubbing and a trip to the
    // main thread only to be dropped there.
    static constexpr int32_t engineLogLevel = 2;
    // How long dial jobs wait for the registration.
    static constexpr std::chrono::seconds waehlauftragRegistrierungTimeout = WaehlauftragStarter::registrierungTimeout;

    // With the application's real parts. Builds the objects only: nothing is read from
    // the keychain and nothing is started before start().
    Softphone();
    explicit Softphone(SoftphoneParts parts);
    ~Softphone() override;

    // Once, when the window can show: reads the stored settings, follows the service
    // account, starts the engine and the network monitor; once the engine reports that it
    // runs, the account registers, the service account starts and the dial jobs follow.
    void start();
    // Starts reading, on the keychain's worker, what start() will read there (the SIP
    // password), so that start() need not wait for the store, and reads the call list, which
    // start() then keeps. Up to the caller: a secret or a call list written past the Softphone
    // in the meantime would not be seen.
    void readAhead();

    // Published state
    RegistrationState registration() const { return registration_; }
    SipSettings settings() const { return sip_->settings(); }
    QList<ActiveCall> calls() const;
    QStringList log() const { return log_.lines(); }
    std::optional<QString> engineError() const { return engineError_; }
    std::optional<AnrufHinweis> anrufHinweis() const { return anrufHinweis_; }
    std::optional<QString> callbackNumber() const { return callbackNumber_; }
    std::optional<WaehlauftragVorbelegung> waehlauftragVorbelegung() const { return starter_->vorbelegung(); }
    AusgehendeRufnummer ausgehendeRufnummer() const { return ausgehendeRufnummer_; }
    QList<SipAudioDevice> audioDevices() const { return audio_->devices(); }
    QList<Anruflisteneintrag> anrufliste() const;
    bool nichtStoerenLokal() const { return nichtStoerenLokal_; }
    std::optional<QString> captureDeviceName() const { return audio_->captureName(); }
    std::optional<QString> playbackDeviceName() const { return audio_->playbackName(); }

    // Plain assignments for the screens' bindings. Setting a device name also saves both
    // names and, during a call, selects the devices again.
    void setAnrufHinweis(const std::optional<AnrufHinweis> &hinweis);
    void setCallbackNumber(const std::optional<QString> &number);
    void setAusgehendeRufnummer(const AusgehendeRufnummer &wahl);
    void setNichtStoerenLokal(bool on);
    void setCaptureDeviceName(const std::optional<QString> &name);
    void setPlaybackDeviceName(const std::optional<QString> &name);
    // Replaces the call list (the call list screen's clearing); writes no file.
    void setAnrufliste(const QList<Anruflisteneintrag> &liste);

    // Shuts the SIP engine down (once, at the application's end); answers the engine's result
    // when it was running.
    std::optional<int32_t> shutdown();
    // The SIP stack's version, for the settings' info.
    QString engineVersion() const;

    // Owned collaborators, for the screens and the tests.
    // The time every wait of the controller runs on; the screens' countdowns and "today" use it too.
    Clock &clock() const { return clock_; }
    AudioDeviceSelection &audioDeviceSelection() const { return *audio_; }
    ZelvanoAccount &account() const;
    Kontaktbuch &kontakte() const;
    PraesenzManager &praesenz() const;
    VertretungManager &vertretung() const;
    WaehlauftragManager &waehlauftraege() const { return *waehlauftraege_; }
    WaehlauftragStarter &waehlauftragStarter() const { return *starter_; }
    // The calls: their queries and what the user does with them (anrufe.h).
    Anrufe &anrufe() const { return *anrufe_; }
    // Handing calls on: transfer, joining two calls, forwarding (weiterleitung.h).
    Weiterleitung &weiterleitung() const { return *weiterleitung_; }

    // Every component's log ends here (activity_log.h: its entries and repeat counting).
    void appendLog(const QString &text) { log_.append(text); }

    // The application came to the foreground: the missed-call count starts again, dial jobs
    // waiting for a tap go on, stale contacts load again.
    void appDidBecomeActive();

    // Do-not-disturb (softphone_nicht_stoeren.cpp): the local switch, or the service's presence.
    bool isNichtStoeren() const;
    void setNichtStoeren(bool on);

    // The dial-job card's buttons "Anrufen" and "Verwerfen" (softphone_dialjobs.cpp).
    void callVorbelegung();
    void discardVorbelegung();

signals:
    void registrationChanged();
    void settingsChanged();
    void callsChanged();
    void logChanged();
    void engineErrorChanged();
    void anrufHinweisChanged();
    void callbackNumberChanged();
    void waehlauftragVorbelegungChanged();
    void ausgehendeRufnummerChanged();
    void audioDevicesChanged();
    void anruflisteChanged();
    void nichtStoerenLokalChanged();
    void captureDeviceNameChanged();
    void playbackDeviceNameChanged();
    // A manager the screens show through the Softphone (contacts, presence,
    // substitution) changed.
    void changed();

private:
    // Published-state writers for every part of the controller; each announces a real change.
    void setRegistration(const RegistrationState &state);
    void setEngineError(const std::optional<QString> &error);

    void startEngine();
    // What follows the engine's start, once it has reported its result.
    void engineStarted(int32_t result);
    void ladeAnrufliste();
    // Every SIP event of the engine, on this thread.
    void handle(const SipEvent &event);
    // Through the shell's presenter; nothing without one.
    void showMainWindow();
    // A missed-call notification's "Zurueckrufen".
    void callBack(const QString &number);
    void answerFromNotification(qint32 callId);
    void declineFromNotification(qint32 callId);
    void createAudioDeviceSelection();
    // The caller ID a new call may use; a choice the service no longer offers falls back
    // to the standard number.
    AusgehendeRufnummer validAusgehendeRufnummer();
    // The collaborators' answers the call rules need.
    std::optional<QString> kontaktName(const QString &nummer) const;
    QString nameOfCall(const ActiveCall &call) const;
    // The presence the service keeps for the user's extension.
    std::optional<Praesenz> servicePraesenz() const;
    void setServicePraesenz(PraesenzStatus status);
    // The dial-job side (softphone_dialjobs.cpp): the manager is built on the account and
    // subscribes only once the engine has started, since its first job may start a call.
    void createWaehlauftragStarter();
    void createWaehlauftragManager();
    void handleForegroundWaehlauftraege();
    // A dial-job notification was clicked.
    void waehlauftragTapped(const QUuid &auftragId);

    SoftphoneParts parts_;
    SipEngineInterface &engine_;
    Clock &clock_;

    // Published state
    RegistrationState registration_;
    // Before every part that logs, and gone after them.
    ActivityLog log_{clock_};
    std::optional<QString> engineError_;
    std::optional<AnrufHinweis> anrufHinweis_;
    std::optional<QString> callbackNumber_;
    AusgehendeRufnummer ausgehendeRufnummer_;
    bool nichtStoerenLokal_ = false;

    // The parts' view of this controller; before every part that uses it.
    class Seam;
    std::unique_ptr<Seam> seam_;

    // Owned collaborators
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<SecretStore> secretStore_;
    std::unique_ptr<Keychain> keychain_;
    // Writes the user defaults on the keychain's worker; gone before the keychain.
    std::unique_ptr<QObject> defaultsAside_;
    std::unique_ptr<Anrufliste> anrufliste_;
    std::unique_ptr<SipRegistration> sip_;
    std::unique_ptr<ServiceAccount> service_;
    std::unique_ptr<MissedCallNotifier> missedCalls_;
    std::unique_ptr<RingtonePlayer> ringtone_;
    std::unique_ptr<Anruftoene> tones_;
    std::unique_ptr<AudioDeviceSelection> audio_;
    std::unique_ptr<ConnectionKeeper> connection_;
    std::unique_ptr<Weiterleitung> weiterleitung_;
    std::unique_ptr<MainWindowPresenter> mainWindow_;
    // After the account it uses; present from the end of construction on.
    std::unique_ptr<WaehlauftragManager> waehlauftraege_;
    std::unique_ptr<WaehlauftragStarter> starter_;
    // After every part of a call it drives.
    std::unique_ptr<Anrufe> anrufe_;

    bool started_ = false;
    bool anruflisteGeladen_ = false;
    // The engine's start is on its way (startAsync has not answered yet), and whether the
    // engine has been shut down: an answer arriving after that is dropped.
    bool engineStarting_ = false;
    bool engineShutDown_ = false;
};

} // namespace kavoro
