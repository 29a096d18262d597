#pragma once

// The one controller of the application. It owns the SIP engine's use, the service
// account, the service-feature managers, the notification adapter, the ringtone player
// and the network monitor, and publishes every piece of telephone state the screens
// show. It runs without any screen; the shell only fills in the main-window presenter.
//
// The definition is split by concern:
//   softphone.cpp            data model, construction, start-up
//   softphone_sip_events.cpp SIP events, registration, settings, session and extension
//   softphone_network.cpp    network changes, sleep and wake
//   softphone_calls.cpp, softphone_incoming.cpp, softphone_transfer.cpp  calls
//   softphone_dialjobs.cpp   dial jobs: the manager and the starter's view of the controller
//
// Its parts of their own: the activity log (activity_log.h), the dial-job starter (waehlauftrag_starter.h), the sound-device
// choice (audio_device_selection.h), the tones of incoming calls (anruftoene.h) and the
// decisions of call handling (call_rules.h).

#include "domain/active_call.h"
#include "core/activity_log.h"
#include "domain/anruf_hinweis.h"
#include "core/audio_device_selection.h"
#include "domain/ausgehende_rufnummer.h"
#include "domain/anruflisteneintrag.h"
#include "core/network_monitor.h"
#include "domain/registration_state.h"
#include "core/waehlauftrag_starter.h"
#include "engine/sip_audio_device.h"
#include "engine/sip_event.h"
#include "engine/sip_settings.h"
#include "features/praesenz.h"
#include "features/vertretung.h"
#include "features/waehlauftrag_records.h"
#include "platform/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace kavoro {

class Anruftoene;
class Keychain;
class Kontaktbuch;
class MissedCallNotifier;
class PraesenzManager;
class RingtonePlayer;
class SecretStore;
class SipEngineInterface;
class SipSettingsStore;
class SleepWakeSource;
class VertretungManager;
class WaehlauftragManager;
class ZelvanoAccount;
class ZelvanoClient;
struct ZelvanoSession;

// Brings the main window forward and activates the application. The shell provides it;
// without one (no screens yet, tests) showing the window does nothing.
class MainWindowPresenter {
public:
    virtual ~MainWindowPresenter() = default;
    virtual void showMainWindow() = 0;
    // Whether the application is the active one; without a shell it never is.
    virtual bool isApplicationActive() const { return false; }
};

// What the Softphone is built from. Every factory runs where the construction needs its
// part, so that the start-up order holds whatever is handed in; an empty factory
// (or a null engine or clock) means the application's real part.
struct SoftphoneParts {
    // The process-wide SIP engine; not owned.
    SipEngineInterface *engine = nullptr;
    // For the activity log's time and every wait of the controller; not owned.
    Clock *clock = nullptr;
    std::function<std::unique_ptr<QSettings>()> userDefaults;
    std::function<std::unique_ptr<SecretStore>()> secretStore;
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
    Q_PROPERTY(std::optional<QString> callbackNumber READ callbackNumber WRITE setCallbackNumber NOTIFY
                   callbackNumberChanged)
    Q_PROPERTY(std::optional<kavoro::WaehlauftragVorbelegung> waehlauftragVorbelegung READ waehlauftragVorbelegung
                   NOTIFY waehlauftragVorbelegungChanged)
    Q_PROPERTY(kavoro::AusgehendeRufnummer ausgehendeRufnummer READ ausgehendeRufnummer WRITE setAusgehendeRufnummer
                   NOTIFY ausgehendeRufnummerChanged)
    Q_PROPERTY(QList<kavoro::SipAudioDevice> audioDevices READ audioDevices NOTIFY audioDevicesChanged)
    Q_PROPERTY(QList<kavoro::Anruflisteneintrag> anrufliste READ anrufliste NOTIFY anruflisteChanged)
    Q_PROPERTY(bool nichtStoerenLokal READ nichtStoerenLokal WRITE setNichtStoerenLokal NOTIFY
                   nichtStoerenLokalChanged)
    Q_PROPERTY(std::optional<QString> captureDeviceName READ captureDeviceName WRITE setCaptureDeviceName NOTIFY
                   captureDeviceNameChanged)
    Q_PROPERTY(std::optional<QString> playbackDeviceName READ playbackDeviceName WRITE setPlaybackDeviceName NOTIFY
                   playbackDeviceNameChanged)

public:
    // Expiry asked for when the account registers.
    static constexpr int32_t registrationSeconds = 600;
    // The stack's log level given to the engine at start. The activity log keeps only
    // warnings and errors (level 2 and below), so the stack does not produce the lines
    // of higher levels at all: each would cost formatting, scrubbing and a trip to the
    // main thread only to be dropped there.
    static constexpr int32_t engineLogLevel = 2;
    // How long dial jobs wait for the registration.
    static constexpr std::chrono::seconds waehlauftragRegistrierungTimeout = WaehlauftragStarter::registrierungTimeout;

    // Where an answered call is handed on: one of the service's voice agents, or the
    // mailbox (no agent).
    struct Weiterleitungsziel {
        std::optional<VoiceAgentZiel> agent;

        static Weiterleitungsziel zuAgent(const VoiceAgentZiel &agent) { return {agent}; }
        static Weiterleitungsziel mailbox() { return {}; }
        bool istMailbox() const { return !agent; }
        // The agent's name, or "Mailbox".
        QString wort() const;

        bool operator==(const Weiterleitungsziel &other) const = default;
    };

    // With the application's real parts.
    Softphone();
    explicit Softphone(SoftphoneParts parts);
    ~Softphone() override;

    // Published state
    RegistrationState registration() const { return registration_; }
    SipSettings settings() const { return settings_; }
    QList<ActiveCall> calls() const { return calls_; }
    QStringList log() const { return log_.lines(); }
    std::optional<QString> engineError() const { return engineError_; }
    std::optional<AnrufHinweis> anrufHinweis() const { return anrufHinweis_; }
    std::optional<QString> callbackNumber() const { return callbackNumber_; }
    std::optional<WaehlauftragVorbelegung> waehlauftragVorbelegung() const { return starter_->vorbelegung(); }
    AusgehendeRufnummer ausgehendeRufnummer() const { return ausgehendeRufnummer_; }
    QList<SipAudioDevice> audioDevices() const { return audio_->devices(); }
    QList<Anruflisteneintrag> anrufliste() const { return anrufliste_; }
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
    MissedCallNotifier &missedCalls() const { return *missedCalls_; }
    AudioDeviceSelection &audioDeviceSelection() const { return *audio_; }
    ZelvanoAccount &account() const { return *account_; }
    Kontaktbuch &kontakte() const { return *kontakte_; }
    PraesenzManager &praesenz() const { return *praesenz_; }
    VertretungManager &vertretung() const { return *vertretung_; }
    WaehlauftragManager &waehlauftraege() const { return *waehlauftraege_; }
    WaehlauftragStarter &waehlauftragStarter() const { return *starter_; }
    // The bridge's identifier of the SIP account; none while the bridge holds no account.
    std::optional<int32_t> accId() const { return accId_; }

    // Every component's log ends here (activity_log.h: its entries and repeat counting).
    void appendLog(const QString &text) { log_.append(text); }

    // Registration and settings (softphone_sip_events.cpp)
    // The account's provisioning and its withdrawal.
    void applySipSettings(const SipSettings &settings);
    void sipRevoked();

    // Network, sleep and wake (softphone_network.cpp)
    void reconnectAfterNetworkChange();
    void handleWake();

    // Call queries (softphone_calls.cpp)
    std::optional<ActiveCall> activeCall() const;
    std::optional<ActiveCall> heldCall() const;
    std::optional<ActiveCall> ringingCall() const;
    std::optional<ActiveCall> currentCall() const;
    std::optional<ActiveCall> otherCall() const;
    std::optional<ActiveCall> waitingCall() const;
    std::optional<ActiveCall> callWithId(qint32 callId) const;
    bool canPlaceCall() const;
    bool hasTwoConnectedCalls() const;

    // Call operations (softphone_calls.cpp)
    void dial(const QString &number);
    // The one way an outgoing call starts: for the user's dialling and for dial jobs.
    void placeCall(const QString &number, const std::optional<QUuid> &auftragId = std::nullopt,
                   const std::optional<QString> &callerId = std::nullopt);
    void answer(const ActiveCall &call);
    void hangup(const ActiveCall &call);
    void setHold(qint32 callId, bool hold);
    void toggleMute();
    void sendDTMF(const QString &digits);
    void appDidBecomeActive();

    // A call-list entry for a call that has gone (softphone_incoming.cpp).
    void addAnruflisteneintrag(Anruflisteneintrag::Art art, const ActiveCall &call);

    // Transfer, forwarding and do-not-disturb (softphone_transfer.cpp)
    void transfer(const QString &number);
    void connectCalls();
    void answerAndForward(const ActiveCall &call, const Weiterleitungsziel &ziel);
    void forward(const ActiveCall &call, const Weiterleitungsziel &ziel);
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
    void setSettings(const SipSettings &settings);
    void setCalls(const QList<ActiveCall> &calls);
    void setEngineError(const std::optional<QString> &error);

    void startEngine();
    // Every SIP event of the engine, on this thread (softphone_sip_events.cpp).
    void handle(const SipEvent &event);
    // Through the shell's presenter; nothing without one.
    void showMainWindow();
    void registerAccount();
    void sessionChanged(const std::optional<ZelvanoSession> &session);
    void nebenstelleChanged(const std::optional<QString> &nebenstelleId);
    // A missed-call notification's "Zurueckrufen".
    void callBack(const QString &number);
    void answerFromNotification(qint32 callId);
    void declineFromNotification(qint32 callId);
    void handleNetworkChange(const NetworkMonitor::Change &change);
    void reconnectUnlessRinging();
    void handleSleep();
    void createAudioDeviceSelection();
    // The caller ID a new call may use; a choice the service no longer offers falls back
    // to the standard number.
    AusgehendeRufnummer validAusgehendeRufnummer();
    void handleIncomingCall(const IncomingCallEvent &event);
    void handleCallState(const CallStateEvent &event);
    void handleTransferStatus(const TransferStatusEvent &event);
    // Tidies up after a call has gone: tones, a held call left alone, the sound device.
    // (Named apart from the calls property's change signal.)
    void afterCallsChanged();
    std::optional<QString> forwardTarget(const Weiterleitungsziel &ziel) const;
    SipSettings initialSettings();
    void observeSleepWake();
    void handleRegState(const RegStateEvent &event);
    void handleMediaState(const CallMediaStateEvent &event);
    void removeAccountFromEngine();
    // Settings that arrived during calls, once the last call has ended.
    void applyAusstehendeSettings();
    // A network change passed over while a call rang, once no call rings any more.
    void catchUpNetworkChange();
    // Everything kept per call identifier, once the call is gone.
    void forgetCall(qint32 callId);
    Q_INVOKABLE void forwardObjectWillChange();
    void forwardChanges(const QObject &manager);
    // Subscription to the account's session, by user; subscription to its extension.
    void followSession();
    void followNebenstelle();
    // The service side: the account (before anything that reads the session), the managers
    // on it, the account's callbacks, log sinks and subscriptions (once every receiver
    // exists) and its start hook (last, since it may provision and register at once).
    void createAccount();
    void createManagers();
    void connectAccount();
    void startAccount();
    void reportRegistrationFailure(int statusCode);
    void followSessionInContacts(const std::optional<ZelvanoSession> &session);
    void resumeWaehlauftraege();

    // Calls: one call of `calls` changed in place (dropped when the call is gone), or
    // removed; the sound device detached when no call needs it.
    void updateCall(qint32 callId, const std::function<void(ActiveCall &)> &change);
    void removeCall(qint32 callId);
    void detachSoundDeviceIfIdle();
    void reapplyMute(qint32 callId);
    // The collaborators' answers the call rules need.
    std::optional<QString> kontaktName(const QString &nummer) const;
    QString nameOfCall(const ActiveCall &call) const;
    std::optional<AusgehendeRufnummernAngebot> ausgehendeRufnummernAngebot() const;
    bool isApplicationActive() const;
    void retryDeferredWaehlauftraege();
    void handleForegroundWaehlauftraege();
    void endCall(const ActiveCall &call, const CallStateEvent &event);
    // The presence the service keeps for the user's extension, and that extension.
    std::optional<Praesenz> servicePraesenz() const;
    std::optional<QString> praesenzNebenstelle() const;
    void setServicePraesenz(PraesenzStatus status);
    // The dial-job side (softphone_dialjobs.cpp): the manager is built on the account and
    // subscribes only once the whole controller stands, since its first job may start a call.
    void createWaehlauftragStarter();
    void createWaehlauftragManager();
    void startWaehlauftragManager();
    // A dial-job notification was clicked.
    void waehlauftragTapped(const QUuid &auftragId);

    SoftphoneParts parts_;
    SipEngineInterface &engine_;
    Clock &clock_;

    // Published state
    RegistrationState registration_;
    SipSettings settings_;
    QList<ActiveCall> calls_;
    // Before every part that logs, and gone after them.
    ActivityLog log_{clock_};
    std::optional<QString> engineError_;
    std::optional<AnrufHinweis> anrufHinweis_;
    std::optional<QString> callbackNumber_;
    AusgehendeRufnummer ausgehendeRufnummer_;
    QList<Anruflisteneintrag> anrufliste_;
    bool nichtStoerenLokal_ = false;

    // Owned collaborators
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<SecretStore> secretStore_;
    std::unique_ptr<Keychain> keychain_;
    std::unique_ptr<SipSettingsStore> settingsStore_;
    std::unique_ptr<ZelvanoAccount> account_;
    std::unique_ptr<Kontaktbuch> kontakte_;
    std::unique_ptr<PraesenzManager> praesenz_;
    std::unique_ptr<VertretungManager> vertretung_;
    std::unique_ptr<MissedCallNotifier> missedCalls_;
    std::unique_ptr<RingtonePlayer> ringtone_;
    std::unique_ptr<Anruftoene> tones_;
    std::unique_ptr<AudioDeviceSelection> audio_;
    std::unique_ptr<NetworkMonitor> network_;
    std::unique_ptr<SleepWakeSource> sleepWake_;
    std::unique_ptr<MainWindowPresenter> mainWindow_;
    // After the account it uses; present from the end of construction on.
    std::unique_ptr<WaehlauftragManager> waehlauftraege_;
    // The starter's view of this controller and of the manager; before the starter, which
    // uses it up to its end.
    class StarterSeam;
    std::unique_ptr<StarterSeam> starterSeam_;
    std::unique_ptr<WaehlauftragStarter> starter_;

    std::optional<int32_t> accId_;
    // Provisioned settings that differ from those in use and arrived while calls existed:
    // applied once the last call has ended, so that no live call is cut off.
    std::optional<SipSettings> ausstehendeSettings_;
    // A network change passed over while a call rang; made up once no call rings.
    bool netzwechselAusstehend_ = false;
    // The two calls joined by an attended transfer: a failure of one clears both.
    QHash<qint32, qint32> verbindungsPartner_;
    // Bridge call identifier -> where the call is handed on once it is connected.
    QHash<qint32, Weiterleitungsziel> weiterleitungNachAnnahme_;
    // Incoming calls refused on arrival: the bridge still reports their states up to the
    // end, and they must neither come back as calls nor end as a second call-list entry.
    QSet<qint32> refusedCalls_;
    // The user of the session last delivered to sessionChanged (none: signed out); the
    // outer none until the first delivery.
    std::optional<std::optional<QString>> sessionUser_;
    std::optional<std::optional<QString>> nebenstelleId_;
};

} // namespace kavoro
