#pragma once

// The application's standing with the Zelvano service: the signed-in session (kept in the
// secret store as "zelvano.session"), the phase of the account, the last provisioning status
// and when this device was last provisioned. It signs in by password, keeps the session's
// token fresh for every authorised request, provisions this device (which yields the SIP
// credentials), fetches the status and signs out. Main thread only.
//
// Every answer that would change the session, the provisioning or the status is applied only
// while the session it started from is still current: signing out, an expired session and a
// new sign-in each start a new session generation, and answers of an older generation are
// dropped (a late renewal never brings a signed-out session back).

#include "engine/sip_settings.h"
#include "platform/log_sink.h"
#include "service/device_identity.h"
#include "service/provisioning.h"
#include "service/zelvano_session_source.h"
#include "service/zelvano_phase.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace kavoro {

class Keychain;

// A piece of the account's asynchronous work (a provisioning run, a pairing run) that can be
// asked to stop. Cancelling only asks: the work notices it at its next wait, and whoever
// waits for the task is told once it has really ended.
class ZelvanoAccountTask {
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }
    // Runs `then` once the task has ended (at once when it already has).
    void whenFinished(std::function<void()> then);
    // Called by the work when it has ended; runs the waiting continuations once.
    void finish();
    // What cancelling does to the work in flight (abandon its request); replaced by each wait.
    void setCancelHook(std::function<void()> hook) { cancelHook_ = std::move(hook); }

private:
    bool cancelled_ = false;
    bool finished_ = false;
    std::function<void()> cancelHook_;
    std::vector<std::function<void()>> continuations_;
};

class ZelvanoAccount : public QObject, public ZelvanoSessionSource {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY sessionChanged)
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged)
    Q_PROPERTY(PhaseKind phaseKind READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY phaseChanged)
    Q_PROPERTY(QDateTime wartetBis READ wartetBis NOTIFY phaseChanged)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString nebenstelleId READ nebenstelleId NOTIFY statusChanged)
    Q_PROPERTY(QDateTime lastProvisionedAt READ lastProvisionedAtOrNull NOTIFY provisionedChanged)
    Q_PROPERTY(QString signInError READ signInErrorText NOTIFY signInErrorChanged)
    Q_PROPERTY(bool storedSessionUnreadable READ storedSessionUnreadable NOTIFY phaseChanged)

public:
    enum class PhaseKind {
        WartetAufFreigabe = int(ZelvanoPhase::Kind::WartetAufFreigabe),
        Blocked = int(ZelvanoPhase::Kind::Blocked),
        SignedOut = int(ZelvanoPhase::Kind::SignedOut),
        SigningIn = int(ZelvanoPhase::Kind::SigningIn),
        Provisioning = int(ZelvanoPhase::Kind::Provisioning),
        Ready = int(ZelvanoPhase::Kind::Ready),
        SessionExpired = int(ZelvanoPhase::Kind::SessionExpired),
    };
    Q_ENUM(PhaseKind)

    using SipSettingsHandler = std::function<void(const SipSettings &)>;
    using SessionHandler = std::function<void(const std::optional<ZelvanoSession> &)>;
    using TokenProvider = std::function<std::optional<QString>()>;

    // Minimum age of the last provisioning before an automatic one.
    static constexpr int kReprovisionCooldownSeconds = 120;
    // A session with less time left than this is renewed before use.
    static constexpr int kRefreshMarginSeconds = 60;

    // Builds the account and restores the session stored in `keychain`. A stored item that
    // does not decode is ignored (left in place, signed out). A store that cannot be read
    // (locked, absent) is not taken for "signed out": nothing is deleted, the phase is
    // blocked with a hint, and the next start hook or provisioning request reads it again.
    // `storedSession`, when given, is the store's answer for the session item, read ahead
    // (readStoredSessionAhead) and taken instead of reading the item again.
    ZelvanoAccount(ZelvanoClient client, Keychain &keychain, QObject *parent = nullptr,
                   std::shared_future<SecretResult> storedSession = {});

    // Reads the session item from `store` on a thread of its own, from the start of the
    // process on, while nothing else can have written it yet: the first read of the secret
    // service (a D-Bus connection and round trip) is then done before the window is built.
    static std::shared_future<SecretResult> readStoredSessionAhead(std::unique_ptr<SecretStore> store);
    ~ZelvanoAccount() override;

    // ---- state
    const std::optional<ZelvanoSession> &session() const { return session_; }
    const ZelvanoPhase &phase() const { return phase_; }
    const std::optional<SoftphoneProvisioning::Status> &status() const { return status_; }
    const std::optional<QDateTime> &lastProvisionedAt() const { return lastProvisionedAt_; }
    const std::optional<QString> &signInError() const { return signInError_; }
    const std::optional<QString> &lastEmail() const { return lastEmail_; }
    bool isSignedIn() const { return session_.has_value(); }
    QString userId() const { return session_ ? session_->userId : QString(); }
    // The session's e-mail, else the last stored one (empty when neither).
    QString email() const;
    std::optional<SoftphoneProvisioning::Nebenstelle> nebenstelle() const;
    // True while the stored session could not be read (the store was locked or absent).
    bool storedSessionUnreadable() const { return storedSessionUnreadable_; }
    // Grows whenever the session is dropped or replaced by a new sign-in (not by a renewal).
    quint64 sessionGeneration() const { return generation_; }

    PhaseKind phaseKind() const { return PhaseKind(int(phase_.kind())); }
    QString blockedReason() const { return phase_.reason(); }
    QDateTime wartetBis() const { return phase_.until(); }
    bool hasStatus() const { return status_.has_value(); }
    QString nebenstelleId() const;
    QDateTime lastProvisionedAtOrNull() const { return lastProvisionedAt_.value_or(QDateTime()); }
    QString signInErrorText() const { return signInError_.value_or(QString()); }

    QString geraeteId() { return identity_.geraeteId(); }

    // ---- what the owner attaches. Handlers given with a receiver hold it weakly and do
    // nothing once it is gone.
    void setOnSipSettings(QObject *receiver, SipSettingsHandler handler);
    void setOnSipRevoked(QObject *receiver, std::function<void()> handler);
    void setOnSessionChanged(QObject *receiver, SessionHandler handler);
    void setLog(LogSink log) { log_ = std::move(log); }
    void setPushTokenProvider(TokenProvider provider) { pushTokenProvider_ = std::move(provider); }
    void setNotificationTokenProvider(TokenProvider provider) { notificationTokenProvider_ = std::move(provider); }

    // ---- session storage and start hooks
    // A new session from a sign-in (password or pairing): published, stored, and announced.
    // A session of another user than the previous one first drops that user's status and
    // provisioning, withdraws the SIP access and emits userSwitched. Starts a new generation.
    void storeSession(const ZelvanoSession &session);
    // Drops the session and all that belongs to it (status, provisioning time, running
    // provisioning and pairing); deletes the stored item; with `revokeSip` also withdraws the
    // SIP access. Keeps the last e-mail and the sign-in error.
    void clearLocalSession(bool revokeSip);
    // With a session: provisions with "App-Start", or only fetches the status when the last
    // provisioning is less than 120 s old.
    void handleAppStart();
    // A registration with the provisioned credentials failed with `status`.
    void handleSipRegistrationFailure(int status);

    // ---- session source for the authorised calls of the service features
    const ZelvanoClient &client() const override { return client_; }
    void validSession(QObject *context, ZelvanoCallback<ZelvanoSession> done) override;
    void refreshSession(const ZelvanoSession &stale, QObject *context, ZelvanoCallback<ZelvanoSession> done) override;

    // A server function with the caller's session: renewed first when near its end, and once
    // more (with one repeat) when the service rejects it.
    template <class T>
    void callFunction(const QString &name, const QJsonObject &body, const ZelvanoSession &session, QObject *context,
                      JsonDecoder<T> decode, ZelvanoCallback<T> done)
    {
        authorisedCallFunction<T>(*this, name, body, session, context, std::move(decode), std::move(done));
    }

    // ---- operations; `done` runs when the work has ended (never for a destroyed account)
    // Sign-in by e-mail and password, then provisioning with "Anmeldung". Ignored while
    // waiting for a pairing approval, signing in or provisioning.
    void signIn(const QString &email, const QString &password, std::function<void()> done = {});
    // Completes a sign-in with a session obtained elsewhere (an approved pairing): stores it
    // (see storeSession), writes `logLine` and provisions with `grund` as part of `task`.
    void signInWithSession(const ZelvanoSession &session, const QString &logLine, const QString &grund,
                           std::shared_ptr<ZelvanoAccountTask> task = {}, std::function<void()> done = {});
    // Registers this device and hands the SIP settings on. Nothing without a session or while
    // provisioning already. `task`, when given, is the run it belongs to: cancelling it
    // abandons the request and returns the phase to ready.
    void reprovision(const QString &grund, std::shared_ptr<ZelvanoAccountTask> task = {},
                     std::function<void()> done = {});
    void refreshStatus(std::function<void()> done = {});
    // Provisioning as the account's current provisioning run: an earlier run is cancelled and
    // this one starts after it has ended.
    void startReprovision(const QString &grund);
    // Provisions unless not signed in, provisioning already, or provisioned less than 120 s
    // ago; answers whether it provisioned and the phase is ready afterwards.
    void reprovisionIfStale(const QString &grund, std::function<void(bool)> done);
    // The reaction to a failed operation in `kontext` ("Provisionierung (...)", "Status", "Sitzung").
    void handleFailure(const ZelvanoFailure &failure, const QString &kontext);
    // Withdraws this device at the service, ends the session there and drops it here. A
    // failed withdrawal is logged and does not stop the sign-out.
    void signOut(std::function<void()> done = {});

    // ---- pairing by code (the flow itself is in zelvano_kopplung.cpp)
    // Signs in with a code from the service's dashboard: submits it, waits while the user
    // approves this computer there, redeems the approval for a session, stores it and
    // provisions with "Kopplung". Ignored while waiting for an approval, signing in or
    // provisioning; an input without a valid code only sets the sign-in error. The outcome is
    // told through the phase, the sign-in error and the log; `done` runs when the run has
    // ended. Cancelling kopplungTask() (or dropping the local session) ends the run; a
    // cancelled run goes back to the phase it started from and applies nothing of its own.
    void startKopplung(const QString &eingabe, std::function<void()> done = {});

    // ---- for the pairing flow built on top of the account
    void setPhase(const ZelvanoPhase &phase);
    void setSignInError(const std::optional<QString> &text);
    void appendLog(const QString &line) const;
    // The running pairing; cancelled when the local session is dropped.
    void setKopplungTask(std::shared_ptr<ZelvanoAccountTask> task) { kopplungTask_ = std::move(task); }
    const std::shared_ptr<ZelvanoAccountTask> &kopplungTask() const { return kopplungTask_; }
    const std::shared_ptr<ZelvanoAccountTask> &provisionTask() const { return provisionTask_; }

    // The German text shown for any failure.
    static QString errorMessage(const ZelvanoFailure &failure) { return zelvanoErrorMessage(failure); }
    // The device platform sent to the service.
    static QString plattform();

signals:
    void sessionChanged();
    // The signed-in user is now another one than before: everything of `previousUserId` (call
    // list, caches, SIP settings) must go. Emitted before the new session is published.
    void userSwitched(const QString &previousUserId, const QString &userId);
    void phaseChanged();
    void statusChanged();
    void provisionedChanged();
    void signInErrorChanged();

private:
    struct RefreshFlight;
    struct ProvisionRun;

    bool restoreStoredSession(std::shared_future<SecretResult> readAhead = {});
    // Publishes and stores a session; a renewal keeps the generation, a sign-in starts a new one.
    void applySession(const ZelvanoSession &session, bool renewal);
    void dropSession();
    // Writes the current session to the keychain; a refusal leaves it marked unsaved, and
    // retryStoringSession (every change of phase, status or provisioning time) tries again.
    void writeStoredSession();
    void retryStoringSession();
    void setStatus(std::optional<SoftphoneProvisioning::Status> status);
    void setLastProvisionedAt(std::optional<QDateTime> at);
    void resolveRefresh(const std::shared_ptr<RefreshFlight> &flight, const ZelvanoResult<ZelvanoSession> &result);
    void deliverLater(QObject *context, std::function<void()> work);
    void finishProvisionRun(const std::shared_ptr<ProvisionRun> &run);
    void provisionAnswered(const std::shared_ptr<ProvisionRun> &run,
                           const ZelvanoResult<SoftphoneProvisioning::Registrierung> &result);
    void provisionFailed(const std::shared_ptr<ProvisionRun> &run, const ZelvanoFailure &failure);
    void provisionCancelled(const std::shared_ptr<ProvisionRun> &run);
    void callSipRevoked();
    void callSessionChanged();

    const ZelvanoClient client_;
    Keychain &keychain_;
    DeviceIdentity identity_;

    std::optional<ZelvanoSession> session_;
    ZelvanoPhase phase_ = ZelvanoPhase::signedOut();
    std::optional<SoftphoneProvisioning::Status> status_;
    std::optional<QDateTime> lastProvisionedAt_;
    std::optional<QString> signInError_;
    std::optional<QString> lastEmail_;
    // The user of the last session held in this process (also after it was dropped).
    QString lastUserId_;
    bool storedSessionUnreadable_ = false;
    // The keychain refused the current session: written again with the next change.
    bool sessionUnsaved_ = false;
    // Counts the session's writes; the answer of an older write (or of one before the session
    // was dropped) is ignored.
    quint64 sessionWrite_ = 0;
    quint64 generation_ = 0;

    SipSettingsHandler onSipSettings_;
    std::function<void()> onSipRevoked_;
    SessionHandler onSessionChanged_;
    LogSink log_;
    TokenProvider pushTokenProvider_ = [] { return std::optional<QString>(); };
    TokenProvider notificationTokenProvider_ = [] { return std::optional<QString>(); };

    std::shared_ptr<ZelvanoAccountTask> provisionTask_;
    std::optional<QString> provisionedPushToken_;
    std::optional<QString> provisionedNotificationToken_;
    std::shared_ptr<RefreshFlight> refreshTask_;
    std::shared_ptr<ZelvanoAccountTask> kopplungTask_;
    bool signingOut_ = false;
    std::vector<std::function<void()>> signOutWaiters_;
};

} // namespace kavoro
