/*
 * Keeps one user signed in at the service: it restores and saves the session through the keychain,
 * renews it before it expires, registers this computer to obtain SIP access, and undoes all that
 * on sign-out. A sign-in stores the session and then provisions; the SIP settings received go to
 * the registered handler, and a status request follows. Requests remember `generation_`, which a
 * new sign-in and a dropped session raise, so that late answers for an earlier session are
 * recognised and ignored. A provisioning run ends once, in finishProvisionRun(), whether it was
 * answered, failed or cancelled.
 */
#include "zelvano_account.h"

#include "platform/app_paths.h"
#include "platform/keychain.h"

#include <QSettings>
#include <QTimer>

#include <future>
#include <memory>
#include <utility>

namespace kavoro {

namespace {

// Names the stored item. Under another key a session saved earlier would not be found, and its
// user would start signed out.
const QString kSessionKey = QStringLiteral("zelvano.session");
const QString kProvisionFunction = QStringLiteral("softphone-provision");
const QString kRevokeFunction = QStringLiteral("softphone-device-revoke");

QString unreadableStoreText()
{
    return QStringLiteral("Die gespeicherte Zelvano-Anmeldung konnte nicht gelesen werden (Schluesselbund gesperrt?) - "
                          "bitte den Schluesselbund entsperren und erneut versuchen.");
}

QString unreadableDeviceIdText()
{
    return QStringLiteral(
        "Die Geraete-ID konnte nicht aus dem Schluesselbund gelesen werden (Schluesselbund gesperrt?) - "
        "bitte den Schluesselbund entsperren und erneut versuchen.");
}

QString incompleteSipAccessText()
{
    return QStringLiteral(
        "Zelvano hat unvollstaendige SIP-Zugangsdaten gesendet - bitte im Zelvano-Dashboard pruefen.");
}

QString moduleInactiveText()
{
    return QStringLiteral("Softphone ist fuer dieses Konto nicht freigeschaltet.");
}

// Spaces and tabs (not line breaks) at both ends go; an e-mail with a trailing line break keeps it.
QString trimBlanks(const QString &text)
{
    // Tab needs its own test because Unicode counts it as a control character, not as a space. A
    // line break is neither, so it stops the trimming: " x \n" becomes "x \n".
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    // For a text of blanks only, `begin` has reached `end`, the second loop does not run and the
    // result is empty.
    return text.mid(begin, end - begin);
}

// Tells an answer that takes the access away (forbidden, not found, gone, locked) from one that
// says nothing about it. A 500, a network error or a cancelled request gives false, so a passing
// outage does not cut off a working phone.
bool withdrawsSipAccess(const ZelvanoFailure &failure)
{
    if (!failure.error() || failure.error()->kind() != ZelvanoError::Kind::Server) return false;
    const int status = failure.error()->status();
    return status == 403 || status == 404 || status == 410 || status == 423;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tasks

void ZelvanoAccountTask::cancel()
{
    // The flag is set before the hook runs, so whatever the hook calls already sees the task as
    // cancelled. Cancelling does not finish the task: its owner still has to call finish(). After
    // finish() only the flag changes.
    if (cancelled_) return;
    cancelled_ = true;
    if (finished_) return;
    if (std::function<void()> hook = std::move(cancelHook_)) hook();
}

void ZelvanoAccountTask::whenFinished(std::function<void()> then)
{
    // On a finished task `then` runs right here, inside the caller; otherwise it waits for
    // finish(), in the order of registration.
    if (finished_) {
        then();
        return;
    }
    continuations_.push_back(std::move(then));
}

void ZelvanoAccountTask::finish()
{
    if (finished_) return;
    // Set before the continuations run: one that calls whenFinished() on this task is then served
    // at once and does not touch the list. Clearing the hook also releases what it captured.
    finished_ = true;
    cancelHook_ = nullptr;
    auto continuations = std::move(continuations_);
    continuations_.clear();
    for (auto &then : continuations) then();
}

// ---------------------------------------------------------------------------------------------
// In-flight work

struct ZelvanoAccount::RefreshFlight {
    // The value of `generation_` when the renewal was started.
    quint64 generation = 0;
    struct Waiter {
        QPointer<QObject> context;
        bool hadContext = false;
        ZelvanoCallback<ZelvanoSession> done;
    };
    // The callers that share this one renewal. `hadContext` is kept because a null QPointer alone
    // cannot tell a caller that gave no context, and is answered, from one whose context has been
    // deleted, and is skipped.
    std::vector<Waiter> waiters;
};

// One registration attempt, from the request to the status query after it. Its callbacks share it,
// and whichever ends it first sets `ended`; the others then do nothing.
struct ZelvanoAccount::ProvisionRun {
    QString grund;
    // Empty when nobody can cancel this run, as after a sign-in with a password.
    std::shared_ptr<ZelvanoAccountTask> task;
    std::function<void()> done;
    quint64 generation = 0;
    // The request's context, a child of the account: deleting it abandons the request.
    QPointer<QObject> context;
    // The tokens as they were sent. The providers may return newer ones by the time the answer
    // arrives, and that difference triggers another registration.
    std::optional<QString> sentPushToken;
    std::optional<QString> sentNotificationToken;
    bool ended = false;
};

// ---------------------------------------------------------------------------------------------
// Construction and state

namespace {

// The device identifier's two places are read on the keychain's worker, where the store is
// at hand; a failure met there is logged by the keychain once the reads are back. Its writes
// are queued, like the session's: a refusal is logged by the keychain, and the user defaults
// keep the identifier too.
DeviceIdKeychain deviceIdKeychain(Keychain &keychain, QObject *owner)
{
    // State shared by the functions below. `store` is set only while run() executes on the worker,
    // so the read function may be called only from within `reads`.
    struct Reads {
        SecretStore *store = nullptr;
        // The key and the store's error text of a read that failed.
        std::optional<std::pair<QString, QString>> failed;

        // Runs `reads` on the worker, where `store` is at hand.
        SecretResult run(SecretStore &at, const std::function<void()> &reads)
        {
            store = &at;
            reads();
            store = nullptr;
            // Reports success even when a read failed: `reads` may make several reads, and a
            // failure travels in `failed` instead.
            return SecretResult::ok();
        }
        // Back where they were asked for.
        void logFailure(Keychain &keychain)
        {
            // Taken out with exchange, so that a failure is logged once and not again after the
            // next reads.
            if (const auto f = std::exchange(failed, std::nullopt))
                keychain.logFailure(QStringLiteral("lesen"), f->first, f->second);
        }
    };
    // Shared ownership keeps the state alive for a queued look-up that is still waiting on the
    // worker.
    auto reads = std::make_shared<Reads>();
    return DeviceIdKeychain{
        [reads](const QString &key) {
            SecretResult item = keychainStoreRead(*reads->store, key);
            if (item.status == SecretStatus::Failed) reads->failed = {key, item.errorText};
            return item;
        },
        [&keychain](const QString &key, const QByteArray &bytes) {
            // The outcome is not known yet at this point, so true only means that the write has
            // been queued.
            keychainWriteQueued(keychain, key, bytes);
            return true;
        },
        [&keychain, reads](const std::function<void()> &run) {
            // `run` is borrowed by reference and its failure is looked up right afterwards. Both
            // rely on call() returning only after the worker is done, unlike queue() below, which
            // gets its own copies.
            keychain.call([&run, &reads](SecretStore &store) { return reads->run(store, run); });
            reads->logFailure(keychain);
        },
        [&keychain](const QString &key, const QString &identifier) {
            keychain.queueAside([key, identifier] { userDefaults()->setValue(key, identifier); });
        },
        [&keychain, reads, owner = QPointer<QObject>(owner)](std::function<void()> run, std::function<void()> back) {
            keychain.queue([run = std::move(run), reads](SecretStore &store) { return reads->run(store, run); },
                           [&keychain, reads, owner, back = std::move(back)](const SecretResult &) {
                               // The failure is logged even when the owner is gone; only back() is
                               // dropped then.
                               reads->logFailure(keychain);
                               if (owner) back();
                           });
        }};
}

} // namespace

ZelvanoAccount::ZelvanoAccount(ZelvanoClient client, Keychain &keychain, QObject *parent,
                               std::shared_future<SecretResult> storedSession)
    : QObject(parent), client_(std::move(client)), keychain_(keychain),
      identity_(deviceIdKeychain(keychain, this), [this](const QString &line) { appendLog(line); })
{
    // Comes before the test of isSignedIn(), which depends on it. Signals sent from here reach
    // nobody, since no one can have connected yet, and the session handler is not called; the
    // creator reads the state afterwards.
    restoreStoredSession(std::move(storedSession));
    // Signed in, the start provisions this computer again and needs its identifier then.
    if (isSignedIn()) identity_.lookUpAhead();
}

std::shared_future<SecretResult> ZelvanoAccount::readStoredSessionAhead(std::unique_ptr<SecretStore> store)
{
    // The read starts at once on its own thread and owns its store, so nothing is shared with the
    // keychain object. As with other futures from std::async, releasing the last copy waits for
    // the read to end.
    return std::async(std::launch::async, [store = std::move(store)] { return keychainStoreRead(*store, kSessionKey); })
        .share();
}

ZelvanoAccount::~ZelvanoAccount() = default;

// Returns true only when a session is in place afterwards. The session handler is not called here;
// callers that retry do so themselves after a true result.
bool ZelvanoAccount::restoreStoredSession(std::shared_future<SecretResult> readAhead)
{
    const SecretResult stored =
        readAhead.valid() ? keychainTake(keychain_, kSessionKey, readAhead) : keychainRead(keychain_, kSessionKey);
    if (stored.status == SecretStatus::Failed) {
        // A locked or missing secret service says nothing about the session: keep the item.
        storedSessionUnreadable_ = true;
        setPhase(ZelvanoPhase::blocked(unreadableStoreText()));
        return false;
    }
    // Remembered before the flag is cleared, because only a retry has a blocked phase to leave. A
    // first start without an item has no such phase and needs no change.
    const bool wasUnreadable = storedSessionUnreadable_;
    storedSessionUnreadable_ = false;
    const std::optional<ZelvanoSession> restored =
        stored.status == SecretStatus::Ok ? ZelvanoSession::fromJson(stored.data) : std::nullopt;
    if (!restored) {
        // An item that does not decode is left alone; the account simply starts signed out.
        if (wasUnreadable) setPhase(ZelvanoPhase::signedOut());
        return false;
    }
    // The expiry is not checked here; validSession() does that when a session is asked for. The
    // user's id is noted so that a later sign-in by someone else is recognised.
    session_ = restored;
    lastEmail_ = restored->email;
    lastUserId_ = restored->userId;
    setPhase(ZelvanoPhase::ready());
    emit sessionChanged();
    return true;
}

QString ZelvanoAccount::email() const
{
    if (session_) return session_->email;
    // After the session is dropped the last address remains available; without one the text is
    // empty.
    return lastEmail_.value_or(QString());
}

std::optional<SoftphoneProvisioning::Nebenstelle> ZelvanoAccount::nebenstelle() const
{
    if (!status_) return std::nullopt;
    return status_->nebenstelle;
}

// Empty both without a status and with a status that names no extension.
QString ZelvanoAccount::nebenstelleId() const
{
    const auto extension = nebenstelle();
    return extension ? extension->id : QString();
}

// Sent with the registration. A build for anything but macOS reports itself as linux.
QString ZelvanoAccount::plattform()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

void ZelvanoAccount::setPhase(const ZelvanoPhase &phase)
{
    // An unchanged phase causes neither a signal nor another attempt to save. A real change is
    // assigned first, so slots already read the new phase.
    if (phase_ == phase) return;
    phase_ = phase;
    retryStoringSession();
    emit phaseChanged();
}

void ZelvanoAccount::setSignInError(const std::optional<QString> &text)
{
    if (signInError_ == text) return;
    signInError_ = text;
    emit signInErrorChanged();
}

void ZelvanoAccount::setStatus(std::optional<SoftphoneProvisioning::Status> status)
{
    // A repeated status with the same content does not disturb the listeners.
    if (status_ == status) return;
    status_ = std::move(status);
    retryStoringSession();
    emit statusChanged();
}

// An empty value ends the cooldown, so the next request to provision goes through at once.
void ZelvanoAccount::setLastProvisionedAt(std::optional<QDateTime> at)
{
    if (lastProvisionedAt_ == at) return;
    lastProvisionedAt_ = std::move(at);
    retryStoringSession();
    emit provisionedChanged();
}

void ZelvanoAccount::appendLog(const QString &line) const
{
    if (log_) log_(line);
}

void ZelvanoAccount::setOnSipSettings(QObject *receiver, SipSettingsHandler handler)
{
    // An empty handler must not be wrapped: the wrapper itself would count as set, and calling it
    // would throw. Without a receiver the handler is stored as it is and the caller answers for
    // its lifetime; with one, it falls silent once the receiver is deleted.
    if (!receiver || !handler) {
        onSipSettings_ = std::move(handler);
        return;
    }
    onSipSettings_ = [owner = QPointer<QObject>(receiver), handler = std::move(handler)](const SipSettings &settings) {
        if (owner) handler(settings);
    };
}

void ZelvanoAccount::setOnSipRevoked(QObject *receiver, std::function<void()> handler)
{
    // An empty handler clears the callback here too, which callSipRevoked() relies on in its test.
    if (!receiver || !handler) {
        onSipRevoked_ = std::move(handler);
        return;
    }
    onSipRevoked_ = [owner = QPointer<QObject>(receiver), handler = std::move(handler)] {
        if (owner) handler();
    };
}

void ZelvanoAccount::setOnSessionChanged(QObject *receiver, SessionHandler handler)
{
    if (!receiver || !handler) {
        onSessionChanged_ = std::move(handler);
        return;
    }
    onSessionChanged_ = [owner = QPointer<QObject>(receiver),
                         handler = std::move(handler)](const std::optional<ZelvanoSession> &session) {
        if (owner) handler(session);
    };
}

void ZelvanoAccount::callSipRevoked()
{
    if (onSipRevoked_) onSipRevoked_();
}

// The handler gets the current session, or nothing after it has been dropped.
void ZelvanoAccount::callSessionChanged()
{
    if (onSessionChanged_) onSessionChanged_(session_);
}

// Runs `work` on a later turn of the event loop, so a caller does not get its answer before its
// own call has returned. If the context is deleted first, the work is dropped; without a context
// the account takes that role.
void ZelvanoAccount::deliverLater(QObject *context, std::function<void()> work)
{
    QTimer::singleShot(0, context ? context : this, std::move(work));
}

// ---------------------------------------------------------------------------------------------
// Session storage

void ZelvanoAccount::storeSession(const ZelvanoSession &session)
{
    applySession(session, false);
}

void ZelvanoAccount::applySession(const ZelvanoSession &session, bool renewal)
{
    // A renewal continues the same session: requests on their way stay valid, so the generation
    // must not move.
    if (!renewal) {
        // A new sign-in: answers still on their way for the previous session no longer apply.
        ++generation_;
        // Only the reference goes. The renewal in progress lives on in its own callback, which
        // sees the new generation and answers its waiters as cancelled.
        refreshTask_.reset();
        // The same user signing in again keeps the status and the provisioning time. The
        // comparison also works after an expired session, because dropSession() leaves
        // `lastUserId_` alone.
        if (!lastUserId_.isEmpty() && lastUserId_ != session.userId) {
            // Nothing of the previous user may stay: their extension, their SIP access.
            const QString previous = lastUserId_;
            // All this happens before `session_` is replaced, so handlers called from here do not
            // find the new user's session yet.
            setStatus(std::nullopt);
            setLastProvisionedAt(std::nullopt);
            provisionedPushToken_.reset();
            provisionedNotificationToken_.reset();
            callSipRevoked();
            emit userSwitched(previous, session.userId);
        }
    }
    session_ = session;
    lastEmail_ = session.email;
    lastUserId_ = session.userId;
    // The write below replaces the item that could not be read. Left set, the flag would make a
    // later start without a session try to restore it.
    storedSessionUnreadable_ = false;
    writeStoredSession();
    emit sessionChanged();
    callSessionChanged();
}

void ZelvanoAccount::writeStoredSession()
{
    if (!session_) return;
    // A renewed refresh token is good only once: should the keychain refuse it, the next
    // start would restore a token the service has already used up. The session in memory
    // stays in use; the keychain helpers log the failure once, and the write is tried again
    // with the account's next change. The write is queued: until its answer arrives the
    // session counts as saved, and only the answer of the latest write counts.
    sessionUnsaved_ = false;
    // If write 4 is refused after write 5 was queued, 4 no longer equals `sessionWrite_` and the
    // refusal is ignored; the answer to 5 decides.
    const quint64 write = ++sessionWrite_;
    keychainWriteQueued(keychain_, kSessionKey, session_->toJson(), this, [this, write](bool stored) {
        if (write == sessionWrite_) sessionUnsaved_ = !stored;
    });
}

void ZelvanoAccount::retryStoringSession()
{
    // writeStoredSession() clears the flag before it queues, so further changes do not pile up
    // writes while one is unanswered.
    if (sessionUnsaved_) writeStoredSession();
}

// Removes the session from memory and keychain and voids requests on their way. It emits nothing:
// callers set the phase and notify. The last e-mail and user id stay, for display and for
// recognising a change of user.
void ZelvanoAccount::dropSession()
{
    sessionUnsaved_ = false;
    // A refusal of an earlier write no longer asks for the dropped session to be written.
    ++sessionWrite_;
    session_.reset();
    ++generation_;
    refreshTask_.reset();
    keychainDeleteQueued(keychain_, kSessionKey);
}

void ZelvanoAccount::clearLocalSession(bool revokeSip)
{
    // The session is about to be deleted: nothing of it is written any more.
    sessionUnsaved_ = false;
    // Must precede the setters below, since each real change in them retries an unsaved write and
    // would put the session back.
    ++sessionWrite_;
    // The cancel hook only schedules its work. By the time provisionCancelled() runs,
    // dropSession() has raised the generation, so it leaves the signed-out phase alone.
    if (provisionTask_) provisionTask_->cancel();
    if (kopplungTask_) kopplungTask_->cancel();
    setStatus(std::nullopt);
    setLastProvisionedAt(std::nullopt);
    // Slots of phaseChanged may still find the session here; sessionChanged comes after it is
    // gone.
    setPhase(ZelvanoPhase::signedOut());
    dropSession();
    emit sessionChanged();
    callSessionChanged();
    if (revokeSip) callSipRevoked();
}

void ZelvanoAccount::handleAppStart()
{
    // A keychain that was locked before may be open now.
    if (!session_ && storedSessionUnreadable_) {
        if (restoreStoredSession()) callSessionChanged();
    }
    if (!isSignedIn()) {
        // A sign-in comes next; it finds the device identifier known.
        identity_.lookUpAhead();
        return;
    }
    const QDateTime now = client_.clock().now();
    // Provisioned a short while ago, the account only asks for the status. Restoring a session
    // does not set this time, so the first call after a restored start goes on to a full
    // registration.
    if (lastProvisionedAt_ && lastProvisionedAt_->secsTo(now) < kReprovisionCooldownSeconds) {
        refreshStatus();
        return;
    }
    startReprovision(QStringLiteral("App-Start"));
}

void ZelvanoAccount::handleSipRegistrationFailure(int status)
{
    if (!isSignedIn()) return;
    // These two answers mean the registrar refuses the credentials, which new ones may cure. Other
    // failures would not improve with another registration at the service.
    if (status != 401 && status != 403) return;
    if (phase_.kind() == ZelvanoPhase::Kind::Provisioning) return;
    const QDateTime now = client_.clock().now();
    // Prevents a loop: if fresh credentials are refused as well, the next attempt has to wait for
    // the cooldown.
    if (lastProvisionedAt_ && lastProvisionedAt_->secsTo(now) < kReprovisionCooldownSeconds) return;
    startReprovision(QStringLiteral("SIP ") + QString::number(status));
}

// ---------------------------------------------------------------------------------------------
// Session source

void ZelvanoAccount::validSession(QObject *context, ZelvanoCallback<ZelvanoSession> done)
{
    if (!session_) {
        deliverLater(context, [done = std::move(done)] { done(ZelvanoError::sessionExpired()); });
        return;
    }
    // Renews early, so that the token does not run out during the request it is meant for. Were
    // the margin 60 seconds, a session with 59 left would be renewed and one with exactly 60
    // passed on.
    if (session_->expiresAt < client_.clock().now().addSecs(kRefreshMarginSeconds)) {
        refreshSession(*session_, context, std::move(done));
        return;
    }
    // Hands over a copy taken now; a change before the delivery does not reach it.
    deliverLater(context, [done = std::move(done), session = *session_] { done(session); });
}

// `stale` is the session the caller holds. If the account has a different access token by now with
// enough time left, that one is the answer. If the token is the same, it is renewed even when its
// expiry lies far ahead, which covers a token the service has refused early.
void ZelvanoAccount::refreshSession(const ZelvanoSession &stale, QObject *context, ZelvanoCallback<ZelvanoSession> done)
{
    const QDateTime renewBefore = client_.clock().now().addSecs(kRefreshMarginSeconds);
    if (session_ && session_->accessToken != stale.accessToken && session_->expiresAt >= renewBefore) {
        // Another caller has renewed it meanwhile.
        deliverLater(context, [done = std::move(done), session = *session_] { done(session); });
        return;
    }
    if (!session_) {
        // A dropped session is never renewed: that would bring back a signed-out user.
        deliverLater(context, [done = std::move(done)] { done(ZelvanoError::sessionExpired()); });
        return;
    }
    // One renewal at a time: a refresh token is good only once, so a second request with it would
    // fail. Later callers join the list of waiters instead.
    if (!refreshTask_) {
        auto flight = std::make_shared<RefreshFlight>();
        flight->generation = generation_;
        refreshTask_ = flight;
        client_.refresh(*session_, this, [this, flight](ZelvanoResult<ZelvanoSession> result) {
            // After a new sign-in this may already point to another renewal, which must stay.
            if (refreshTask_ == flight) refreshTask_.reset();
            if (flight->generation != generation_) {
                // Signed out or signed in anew while this ran: its answer belongs to no one.
                resolveRefresh(flight, ZelvanoFailure::cancelled());
                return;
            }
            // The account's own state is settled before the waiters hear of it, so they find the
            // renewed session or none. Any failure other than an expired session leaves the
            // session in place and only reaches the waiters.
            if (result.ok())
                applySession(result.value(), true);
            else if (result.failure().isSessionExpired())
                handleFailure(result.failure(), QStringLiteral("Sitzung"));
            resolveRefresh(flight, result);
        });
    }
    // Added after the request was started, which relies on the client answering later and not from
    // within refresh().
    refreshTask_->waiters.push_back(RefreshFlight::Waiter{context, context != nullptr, std::move(done)});
}

void ZelvanoAccount::resolveRefresh(const std::shared_ptr<RefreshFlight> &flight,
                                    const ZelvanoResult<ZelvanoSession> &result)
{
    // Taken out first, so that a callback asking for a session again cannot change the list being
    // walked.
    auto waiters = std::move(flight->waiters);
    flight->waiters.clear();
    for (auto &waiter : waiters)
        if (!waiter.hadContext || waiter.context) waiter.done(result);
}

// ---------------------------------------------------------------------------------------------
// Sign-in

void ZelvanoAccount::signIn(const QString &email, const QString &password, std::function<void()> done)
{
    const ZelvanoPhase::Kind kind = phase_.kind();
    // A sign-in during one of these phases is ignored, not queued. `done` says only that the call
    // is over; success shows in the phase and the error text.
    if (kind == ZelvanoPhase::Kind::WartetAufFreigabe || kind == ZelvanoPhase::Kind::SigningIn ||
        kind == ZelvanoPhase::Kind::Provisioning) {
        if (done) done();
        return;
    }
    setPhase(ZelvanoPhase::signingIn());
    setSignInError(std::nullopt);
    const quint64 generation = generation_;
    // Only the e-mail is trimmed; blanks in a password may belong to it.
    client_.signIn(trimBlanks(email), password, this,
                   [this, generation, done = std::move(done)](ZelvanoResult<ZelvanoSession> result) {
                       // Neither phase nor error is touched in this case, as both belong to
                       // whatever came in between.
                       if (generation != generation_) {
                           // Signed out (or in by pairing) meanwhile: this sign-in is void.
                           if (done) done();
                           return;
                       }
                       if (!result.ok()) {
                           setPhase(ZelvanoPhase::signedOut());
                           setSignInError(errorMessage(result.failure()));
                           appendLog(QStringLiteral("Zelvano: Anmeldung fehlgeschlagen"));
                           if (done) done();
                           return;
                       }
                       signInWithSession(result.value(), QStringLiteral("Zelvano: angemeldet"),
                                         QStringLiteral("Anmeldung"), {}, done);
                   });
}

void ZelvanoAccount::signInWithSession(const ZelvanoSession &session, const QString &logLine, const QString &grund,
                                       std::shared_ptr<ZelvanoAccountTask> task, std::function<void()> done)
{
    // Raises the generation before the run is created, so the run belongs to the new session. The
    // other way round its answer would be ignored.
    storeSession(session);
    appendLog(logLine);
    reprovision(grund, std::move(task), std::move(done));
}

// ---------------------------------------------------------------------------------------------
// Provisioning

void ZelvanoAccount::reprovision(const QString &grund, std::shared_ptr<ZelvanoAccountTask> task,
                                 std::function<void()> done)
{
    if (!session_ && storedSessionUnreadable_) {
        // The retry of a blocked start: the secret service may be unlocked by now.
        if (restoreStoredSession()) callSessionChanged();
    }
    // A run in progress is not joined: `done` comes at once and says nothing about that run's
    // result.
    if (!session_ || phase_.kind() == ZelvanoPhase::Kind::Provisioning) {
        if (done) done();
        return;
    }
    const QString geraeteId = this->geraeteId();
    if (geraeteId.isEmpty()) {
        // The keychain could not say which device this is; registering under a new identifier
        // would count this computer twice at the service.
        handleFailure(ZelvanoFailure::other(unreadableDeviceIdText()),
                      QStringLiteral("Provisionierung (") + grund + QLatin1Char(')'));
        if (done) done();
        return;
    }
    // While this phase lasts, further runs are turned away, so each way out of the run has to
    // leave it again.
    setPhase(ZelvanoPhase::provisioning());

    auto run = std::make_shared<ProvisionRun>();
    run->grund = grund;
    run->task = std::move(task);
    run->done = std::move(done);
    run->generation = generation_;
    QJsonObject body{{QStringLiteral("aktion"), QStringLiteral("geraet_registrieren")},
                     {QStringLiteral("geraete_id"), geraeteId},
                     {QStringLiteral("plattform"), plattform()},
                     {QStringLiteral("geraete_name"), DeviceIdentity::geraeteName()},
                     {QStringLiteral("app_version"), DeviceIdentity::appVersion()}};
    // A token that is not available is left out of the request, not sent as null.
    run->sentPushToken = pushTokenProvider_ ? pushTokenProvider_() : std::nullopt;
    if (run->sentPushToken) body.insert(QStringLiteral("push_token"), *run->sentPushToken);
    run->sentNotificationToken = notificationTokenProvider_ ? notificationTokenProvider_() : std::nullopt;
    if (run->sentNotificationToken) body.insert(QStringLiteral("benachrichtigungs_token"), *run->sentNotificationToken);

    if (run->task && run->task->isCancelled()) {
        // Cancelled before it began: it ends the way a cancelled request would.
        deliverLater(this, [this, run] { provisionCancelled(run); });
        return;
    }
    auto context = std::make_unique<QObject>();
    context->setParent(this);
    run->context = context.release(); // owned by the account from here on
    if (run->task) {
        // Holds the run weakly: the run owns the task and the task owns this hook, so a strong
        // reference would keep all three alive for good.
        run->task->setCancelHook([self = QPointer<ZelvanoAccount>(this), weakRun = std::weak_ptr<ProvisionRun>(run)] {
            if (!self) return;
            // Deferred because cancel() may come in the middle of the account's own work, such as
            // clearLocalSession(), which has to finish first.
            self->deliverLater(self, [self, weakRun] {
                if (std::shared_ptr<ProvisionRun> run = weakRun.lock(); run && self) self->provisionCancelled(run);
            });
        });
    }
    callFunction<SoftphoneProvisioning::Registrierung>(
        kProvisionFunction, body, *session_, run->context, &SoftphoneProvisioning::Registrierung::fromJson,
        [this, run](ZelvanoResult<SoftphoneProvisioning::Registrierung> result) { provisionAnswered(run, result); });
}

void ZelvanoAccount::provisionAnswered(const std::shared_ptr<ProvisionRun> &run,
                                       const ZelvanoResult<SoftphoneProvisioning::Registrierung> &result)
{
    // A cancellation may have ended the run before this answer arrived.
    if (run->ended) return;
    if (run->generation != generation_ || signingOut_) {
        // The session it was asked for is gone or going: the answer must not bring it back.
        finishProvisionRun(run);
        return;
    }
    if (!result.ok()) return provisionFailed(run, result.failure());
    if (run->task && run->task->isCancelled()) return provisionCancelled(run);

    // Checked before any state changes, so an unusable access counts as a failure and does not
    // start the cooldown.
    const ZelvanoResult<SipSettings> settings = result.value().sip.sipSettings();
    if (!settings.ok()) return provisionFailed(run, settings.failure());
    // Credentials that cannot register are no success, whatever the status said.
    if (!settings.value().isComplete()) return provisionFailed(run, ZelvanoFailure::other(incompleteSipAccessText()));

    // From here on the access is accepted. A later cancel() still marks the task, but it no longer
    // ends the run or resets the phase.
    if (run->task) run->task->setCancelHook(nullptr);
    setLastProvisionedAt(client_.clock().now());
    // Records what was sent, not what the providers return now; the comparison after the status
    // depends on it.
    provisionedPushToken_ = run->sentPushToken;
    provisionedNotificationToken_ = run->sentNotificationToken;
    setPhase(ZelvanoPhase::ready());
    appendLog(QStringLiteral("Zelvano: Nebenstelle ") + result.value().nebenstelle.nebenstelle +
              QStringLiteral(" provisioniert (") + run->grund + QLatin1Char(')'));
    if (onSipSettings_) onSipSettings_(settings.value());

    QPointer<ZelvanoAccount> self(this);
    refreshStatus([self, run] {
        if (!self || run->ended) return;
        if (run->generation == self->generation_ && !self->signingOut_) {
            const std::optional<QString> push = self->pushTokenProvider_ ? self->pushTokenProvider_() : std::nullopt;
            const std::optional<QString> notification =
                self->notificationTokenProvider_ ? self->notificationTokenProvider_() : std::nullopt;
            // If token A was sent and the provider now returns B, the service has to learn B. One
            // new run is enough for both kinds, because each registration sends both tokens.
            if (push && push != self->provisionedPushToken_)
                self->startReprovision(QStringLiteral("Push-Token"));
            else if (notification && notification != self->provisionedNotificationToken_)
                self->startReprovision(QStringLiteral("Mitteilungs-Token"));
        }
        // Comes last on purpose: a run started above waits for the unfinished previous task, and
        // ending this run is what releases it.
        self->finishProvisionRun(run);
    });
}

void ZelvanoAccount::provisionFailed(const std::shared_ptr<ProvisionRun> &run, const ZelvanoFailure &failure)
{
    if (run->ended) return;
    // Cancellation wins over the failure, so a request the account gave up itself does not block
    // it with an error.
    if ((run->task && run->task->isCancelled()) || failure.isCancelled()) return provisionCancelled(run);
    handleFailure(failure, QStringLiteral("Provisionierung (") + run->grund + QLatin1Char(')'));
    finishProvisionRun(run);
}

void ZelvanoAccount::provisionCancelled(const std::shared_ptr<ProvisionRun> &run)
{
    // Several paths lead here: the cancel hook, an answer that finds its task cancelled, and a run
    // cancelled before it began.
    if (run->ended) return;
    // Only a phase this run set goes back; a sign-out or a new session owns the phase now.
    if (run->generation == generation_ && !signingOut_ && phase_.kind() == ZelvanoPhase::Kind::Provisioning)
        setPhase(ZelvanoPhase::ready());
    finishProvisionRun(run);
}

void ZelvanoAccount::finishProvisionRun(const std::shared_ptr<ProvisionRun> &run)
{
    if (run->ended) return;
    // Set before anything else is released, so a nested call from `done` returns at once. The
    // context goes with deleteLater because this may run inside a callback delivered through it.
    run->ended = true;
    if (run->task) run->task->setCancelHook(nullptr);
    // Abandons whatever request is still on its way for this run.
    if (run->context) run->context->deleteLater();
    // Moved out and called last, since it may start the next run.
    if (std::function<void()> done = std::move(run->done)) done();
}

void ZelvanoAccount::refreshStatus(std::function<void()> done)
{
    if (!session_) {
        if (done) done();
        return;
    }
    const quint64 generation = generation_;
    callFunction<SoftphoneProvisioning::Status>(
        kProvisionFunction, QJsonObject{{QStringLiteral("aktion"), QStringLiteral("status")}}, *session_, this,
        &SoftphoneProvisioning::Status::fromJson,
        [this, generation, done = std::move(done)](ZelvanoResult<SoftphoneProvisioning::Status> result) {
            // An answer for an earlier session changes nothing, but `done` is still called, and
            // the provisioning run waiting for it can end. Failures other than an expired session
            // leave the old status standing without a message.
            if (generation == generation_ && !signingOut_) {
                if (result.ok()) {
                    const bool inactive = !result.value().konto.modulAktiv;
                    setStatus(result.value());
                    // Only a ready account is blocked by this; a run in progress or an earlier
                    // failure keeps its own phase.
                    if (inactive && phase_.kind() == ZelvanoPhase::Kind::Ready)
                        setPhase(ZelvanoPhase::blocked(moduleInactiveText()));
                } else if (result.failure().isSessionExpired()) {
                    handleFailure(result.failure(), QStringLiteral("Status"));
                }
            }
            if (done) done();
        });
}

// Replaces the current run. Example with A running: B cancels A and waits for it, C cancels B and
// waits for B. When A finishes, B starts, finds itself cancelled and finishes without a request,
// and then C runs. Two registrations of this chain therefore do not overlap.
void ZelvanoAccount::startReprovision(const QString &grund)
{
    std::shared_ptr<ZelvanoAccountTask> previous = provisionTask_;
    if (previous) previous->cancel();
    auto task = std::make_shared<ZelvanoAccountTask>();
    provisionTask_ = task;
    auto run = [self = QPointer<ZelvanoAccount>(this), task, grund] {
        // The task is finished even without an account, or those waiting for it would wait
        // forever.
        if (!self) {
            task->finish();
            return;
        }
        self->reprovision(grund, task, [task] { task->finish(); });
    };
    if (previous && !previous->isFinished())
        previous->whenFinished(std::move(run));
    else
        deliverLater(this, std::move(run));
}

void ZelvanoAccount::reprovisionIfStale(const QString &grund, std::function<void(bool)> done)
{
    const QDateTime now = client_.clock().now();
    // False stands for two things: nothing was tried, or the run did not end in the ready phase.
    // Since `done` follows the status query, an account whose module is inactive also gives false.
    if (!isSignedIn() || phase_.kind() == ZelvanoPhase::Kind::Provisioning ||
        (lastProvisionedAt_ && lastProvisionedAt_->secsTo(now) < kReprovisionCooldownSeconds)) {
        if (done) done(false);
        return;
    }
    reprovision(grund, {}, [self = QPointer<ZelvanoAccount>(this), done = std::move(done)] {
        if (done) done(self && self->phase_.kind() == ZelvanoPhase::Kind::Ready);
    });
}

void ZelvanoAccount::handleFailure(const ZelvanoFailure &failure, const QString &kontext)
{
    if (failure.isSessionExpired()) {
        // Dropped before the phase changes, so that setPhase() has no unsaved session to write
        // back. The SIP access is not revoked on this path; only the sign-in has to be repeated.
        dropSession();
        setPhase(ZelvanoPhase::sessionExpired());
        appendLog(QStringLiteral("Zelvano: Sitzung abgelaufen (") + kontext + QLatin1Char(')'));
        emit sessionChanged();
        callSessionChanged();
        return;
    }
    const QString text = errorMessage(failure);
    setPhase(ZelvanoPhase::blocked(text));
    appendLog(QStringLiteral("Zelvano: ") + kontext + QStringLiteral(" fehlgeschlagen: ") + text);
    // Other failures block the account but leave the SIP access in use.
    if (withdrawsSipAccess(failure)) callSipRevoked();
}

// ---------------------------------------------------------------------------------------------
// Sign-out

void ZelvanoAccount::signOut(std::function<void()> done)
{
    if (signingOut_) {
        // One sign-out at a time; a second request ends with the first.
        if (done) signOutWaiters_.push_back(std::move(done));
        return;
    }
    if (provisionTask_) provisionTask_->cancel();
    // Without a session there is nothing to tell the service, but local state and SIP access are
    // cleared all the same.
    if (!session_) {
        clearLocalSession(true);
        appendLog(QStringLiteral("Zelvano: abgemeldet"));
        if (done) done();
        return;
    }
    // From now on, answers to provisioning and status requests are ignored, although the session
    // still exists until the end.
    signingOut_ = true;
    if (done) signOutWaiters_.push_back(std::move(done));
    // A copy, because `session_` may be dropped while the revocation runs and the logout still
    // needs one.
    const ZelvanoSession leaving = *session_;
    // Serves as the busy phase: signIn() and reprovision() turn callers away during it.
    setPhase(ZelvanoPhase::provisioning());
    auto revoked = [this, leaving](ZelvanoResult<SoftphoneProvisioning::Widerruf> result) {
        if (!result.ok())
            appendLog(QStringLiteral("Zelvano: Geraet konnte nicht abgemeldet werden (") +
                      errorMessage(result.failure()) + QLatin1Char(')'));
        // The revocation may have renewed the session; end the newest one at the service.
        client_.logout(session_.value_or(leaving), this, [this] {
            // The logout passes no result, so the local sign-out completes whatever the service
            // said. The flag is cleared first, and the waiters come last, when a new sign-in is
            // possible again.
            signingOut_ = false;
            clearLocalSession(true);
            appendLog(QStringLiteral("Zelvano: abgemeldet"));
            auto waiters = std::move(signOutWaiters_);
            signOutWaiters_.clear();
            for (auto &waiter : waiters) waiter();
        });
    };
    const QString geraeteId = this->geraeteId();
    if (geraeteId.isEmpty()) {
        // Without the identifier no device can be named to the service; the sign-out goes on.
        deliverLater(this, [revoked] {
            revoked(ZelvanoResult<SoftphoneProvisioning::Widerruf>(ZelvanoFailure::other(unreadableDeviceIdText())));
        });
        return;
    }
    const QJsonObject body{{QStringLiteral("geraete_id"), geraeteId},
                           {QStringLiteral("rotieren"), false},
                           {QStringLiteral("grund"), QStringLiteral("In der App abgemeldet")}};
    callFunction<SoftphoneProvisioning::Widerruf>(kRevokeFunction, body, leaving, this,
                                                  &SoftphoneProvisioning::Widerruf::fromJson, std::move(revoked));
}

} // namespace kavoro
