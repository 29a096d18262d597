/*
 * Brings the service's dial jobs to this device: it learns of open jobs, claims them, hands the
 * won ones to the owner through onStart and reports how they ended. Realtime changes, reloads, the
 * return to the foreground, notification taps and retries all end in process(), which decides by
 * job id whether to skip, defer, announce or claim. The id moves through shared sets and maps:
 * request running, handled, deferred, waiting for a tap, waiting for a start. After onStart the
 * owner has to call finishStart before the start timeout, or the job is reported as aborted.
 */
#include "waehlauftrag_manager.h"

#include "domain/remote_text.h"
#include "features/waehlauftrag_service.h"
#include "service/json_fields.h"

#include <QMetaObject>

namespace kavoro {

namespace service = waehlauftrag_service;

namespace {

constexpr qsizetype maxLogFehlertext = 80;

const QString statusOffen = QStringLiteral("offen");
const QString statusBeansprucht = QStringLiteral("beansprucht");
const QString statusGestartet = QStringLiteral("gestartet");
// claimFailed looks for this wording inside the service's error text to recognise a device that
// must be provisioned again; if the two differ, such a 403 counts as a plain refusal.
const QString nichtRegistriert = QStringLiteral("nicht zur Nebenstelle registriert");

qint64 ms(std::chrono::seconds s)
{
    return std::chrono::milliseconds(s).count();
}

// A text of the service inside a log line: one line, not endless.
QString fuerLog(const QString &text)
{
    return ersteZeichen(stripControlCharacters(text), maxLogFehlertext);
}

QString prefix(const QString &quelle)
{
    return QStringLiteral("Waehlauftrag (") + quelle + QLatin1Char(')');
}

QString nameOderNummer(const Waehlauftrag &job)
{
    return job.anzeigename.value_or(job.zielNummer);
}

QString mangelText(WaehlauftragMangel mangel)
{
    switch (mangel) {
    case WaehlauftragMangel::KeineUuid: return QStringLiteral("keine gueltige ID");
    case WaehlauftragMangel::NummerNichtWaehlbar: return QStringLiteral("Zielnummer nicht waehlbar");
    }
    return QString();
}

void call(const std::function<void()> &done)
{
    if (done) done();
}

} // namespace

WaehlauftragManager::WaehlauftragManager(WaehlauftragKonto konto, QObject *parent)
    : QObject(parent), konto_(std::move(konto))
{
    // The session source is required and used without further checks from here on. The account's
    // callbacks are optional and tested before each use.
    Q_ASSERT(konto_.sessions);
    realtime_ = std::make_unique<ZelvanoRealtime>(konto_.sessions->client().realtimeURL(), kanal, *konto_.sessions);
    // The feed belongs to the manager and ends with it, so its callbacks may use `this`.
    realtime_->log = [this](const QString &line) { writeLog(line); };
    realtime_->onChange = [this](const RealtimeChange &change) { handleRealtimeChange(change); };
    // Each confirmed subscription is followed by a reload, which picks up jobs that were created
    // while no feed was connected.
    realtime_->onSubscribed = [this] { post([this] { reload(); }); };
    if (konto_.setOnSessionChanged)
        konto_.setOnSessionChanged(
            this, [self = QPointer<WaehlauftragManager>(this)](const std::optional<ZelvanoSession> &session) {
                // The account keeps this callback and may outlive the manager, hence the guarded
                // pointer instead of a bare `this`.
                if (self) self->handleSessionChange(session);
            });
}

WaehlauftragManager::~WaehlauftragManager() = default;

Clock &WaehlauftragManager::clock() const
{
    return konto_.sessions->client().clock();
}

void WaehlauftragManager::writeLog(const QString &line) const
{
    if (log) log(line);
}

void WaehlauftragManager::post(std::function<void()> work)
{
    // The work runs in a later turn of the event loop, outside the caller's stack. Qt discards it
    // when the manager is destroyed first, so posted work may use `this`.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

QString WaehlauftragManager::shortErrorText(const ZelvanoFailure &failure)
{
    QString text;
    if (failure.error()) text = failure.error()->description();
    if (text.isEmpty()) text = QStringLiteral("Fehler");
    return ersteZeichen(text, maxLogFehlertext);
}

// ---- the decision procedure

void WaehlauftragManager::prune()
{
    // Ages are measured on the monotonic clock, so setting the system time neither shortens nor
    // extends them. Once its handled mark has aged out, an id can be processed again.
    const qint64 now = clock().monotonicMs();
    std::erase_if(verarbeitet_, [&](const auto &entry) { return now - entry.second >= ms(merkdauer); });
    std::erase_if(zurueckgestellt_, [&](const auto &entry) { return now - entry.second >= ms(zurueckstellDauer); });
}

void WaehlauftragManager::markHandled(const QUuid &id)
{
    verarbeitet_[id] = clock().monotonicMs();
}

// The order of the checks matters: a running request, a waiting notification or handled mark, a
// busy device, and last whether the app is active. `done` is called at once when the job is
// skipped or deferred; otherwise it travels with the request that is sent.
void WaehlauftragManager::process(const QUuid &id, const QString &quelle, bool ausMitteilung, bool nachNeuregistrierung,
                                  std::function<void()> done)
{
    // Nothing up to the claim waits, so no other trigger runs between a check and its action.
    prune();
    if (laufendeClaims_.contains(id)) return call(done);

    // Looked up before the handled mark because an announced job carries both. Without a tap and
    // with the app still inactive, the existing notification simply stays.
    if (auto waiting = wartenAufTipp_.find(id); waiting != wartenAufTipp_.end()) {
        if (!ausMitteilung && !istAktiv()) return call(done);
        // Taken up: the notification goes, and the mark of the background read does not stop it.
        wartenAufTipp_.erase(waiting);
        if (onMitteilungEntfernen) onMitteilungEntfernen(id);
    } else if (verarbeitet_.contains(id)) {
        return call(done);
    }

    if (!kannWaehlen()) {
        // Only the first deferral sets the time and writes the log line. Further triggers while
        // the device stays busy do not renew it, so retryDeferred measures the age from the first
        // one.
        if (!zurueckgestellt_.contains(id)) {
            zurueckgestellt_[id] = clock().monotonicMs();
            writeLog(prefix(quelle) + QStringLiteral(" zurueckgestellt: Geraet ist belegt"));
        }
        return call(done);
    }

    // In the background the job is only read and announced, not claimed, so it stays open to other
    // devices until the user takes it up here.
    if (!ausMitteilung && !istAktiv()) return announceInBackground(id, quelle, std::move(done));

    claim(id, quelle, ausMitteilung, nachNeuregistrierung, std::move(done));
}

void WaehlauftragManager::claim(const QUuid &id, const QString &quelle, bool ausMitteilung, bool nachNeuregistrierung,
                                std::function<void()> done)
{
    // Set before the request goes out, so that a second trigger for the same job stops at the
    // first check in process(). Every way out of the claim has to remove the id again, otherwise
    // the job would stay blocked.
    laufendeClaims_.insert(id);
    const QString geraeteId = konto_.geraeteId ? konto_.geraeteId() : QString();
    service::beanspruchen(*konto_.sessions, id, geraeteId, this,
                          [this, id, quelle, ausMitteilung, nachNeuregistrierung,
                           done = std::move(done)](ZelvanoResult<WaehlauftragClaimAntwort> result) mutable {
                              if (result.ok()) {
                                  // The id is released only when claimAnswered is through, which
                                  // includes the answer to a status report where one is sent.
                                  claimAnswered(id, quelle, result.value(), [this, id, done = std::move(done)] {
                                      laufendeClaims_.remove(id);
                                      call(done);
                                  });
                              } else {
                                  claimFailed(id, quelle, ausMitteilung, nachNeuregistrierung, result.failure(),
                                              std::move(done));
                              }
                          });
}

void WaehlauftragManager::claimAnswered(const QUuid &id, const QString &quelle, const WaehlauftragClaimAntwort &answer,
                                        std::function<void()> done)
{
    // Marked whatever the answer says: a lost claim or an unusable row is as final as a won one,
    // and later triggers should not ask again while the mark lasts.
    markHandled(id);
    if (!answer.gewonnen) {
        writeLog(prefix(quelle) + QStringLiteral(": anderes Geraet bzw. ") + fuerLog(answer.status));
        return call(done);
    }

    std::optional<Waehlauftrag> job;
    if (!answer.auftrag) {
        writeLog(prefix(quelle) + QStringLiteral(": Antwort ohne Auftrag"));
    } else {
        WaehlauftragMangel mangel{};
        job = waehlauftragAusZeile(*answer.auftrag, &mangel);
        if (!job) {
            writeLog(prefix(quelle) + QStringLiteral(": Auftrag unbrauchbar (") + mangelText(mangel) +
                     QLatin1Char(')'));
        } else if (job->id != id) {
            // The call would carry another job's identifier than the one claimed and reported.
            writeLog(prefix(quelle) + QStringLiteral(": Auftrag unbrauchbar (fremde ID)"));
            job.reset();
        }
    }
    // The claim is already won here, so the service must hear that no call will follow. A missing
    // row, an unusable row and a foreign id share one reported text; only the log tells them
    // apart.
    if (!job)
        return reportStatus(id, WaehlauftragStatus::Fehlgeschlagen, QStringLiteral("Zielnummer nicht waehlbar"),
                            std::move(done));

    // The service already counts this job as started, so handing it to onStart could place the
    // same call twice.
    if (answer.status == statusGestartet) return call(done);

    // Checked a second time because the device may have become busy while the claim was under way.
    // Deferring is no longer an option, since the job now belongs to this device; it is given back
    // as aborted.
    if (!kannWaehlen())
        return reportStatus(id, WaehlauftragStatus::Abgebrochen, QStringLiteral("Geraet belegt"), std::move(done));

    writeLog(prefix(quelle) + QStringLiteral(" uebernommen: ") + nameOderNummer(*job));
    // The token ties a timer to its own entry. If the timer of token 5 has already posted its work
    // and the id meanwhile got a new entry with token 6, startTimeoutFired sees the difference and
    // leaves the new entry alone.
    const quint64 token = ++nextToken_;
    QPointer<WaehlauftragManager> self(this);
    Wartend wartend;
    wartend.token = token;
    wartend.auftrag = job;
    // The timer only posts: the task that fires must not be destroyed from inside its own work.
    wartend.task = clock().schedule(startTimeout, [self, id, token] {
        if (self) self->post([self, id, token] { self->startTimeoutFired(id, token); });
    });
    wartenAufStart_[id] = std::move(wartend);
    // Called after the entry is stored, so the owner may call finishStart from inside onStart and
    // will find the job waiting.
    if (onStart) onStart(*job);
    call(done);
}

void WaehlauftragManager::claimFailed(const QUuid &id, const QString &quelle, bool ausMitteilung,
                                      bool nachNeuregistrierung, const ZelvanoFailure &failure,
                                      std::function<void()> done)
{
    const std::optional<ZelvanoError> &error = failure.error();
    // Only a server answer up to 499 counts as a decision about the job. A 503 or a failed
    // connection ends here and leaves the job open for another try; a 404 goes on to the refusal
    // below.
    if (!error || error->kind() != ZelvanoError::Kind::Server || error->status() > 499) {
        // Not marked as handled: the next trigger claims the job again.
        writeLog(prefix(quelle) + QStringLiteral(": Server nicht erreichbar (") + shortErrorText(failure) +
                 QLatin1Char(')'));
        laufendeClaims_.remove(id);
        return call(done);
    }

    // Status and message are copied because this may run after the wait for a new provisioning,
    // when the failure passed in by reference no longer exists.
    auto refuse = [this, id, status = error->status(), message = error->text()] {
        markHandled(id);
        writeLog(QStringLiteral("Waehlauftrag abgelehnt (") + QString::number(status) + QStringLiteral("): ") +
                 fuerLog(message));
    };

    // Tried once per job run: the repeated run carries nachNeuregistrierung, so a second 403 with
    // the same text falls through to the refusal instead of provisioning in a circle.
    if (error->status() == 403 && error->text().contains(nichtRegistriert) && !nachNeuregistrierung &&
        konto_.reprovisionIfStale) {
        writeLog(prefix(quelle) + QStringLiteral(": Geraet unbekannt, registriere neu"));
        // Released before the wait; from here on another trigger may claim the job, so this
        // run must not release it again.
        laufendeClaims_.remove(id);
        QPointer<WaehlauftragManager> self(this);
        konto_.reprovisionIfStale(
            reprovisionGrund, [self, id, quelle, ausMitteilung, refuse, done = std::move(done)](bool ready) mutable {
                if (!self) return;
                // Goes through process() again rather than straight to claim(), since during the
                // wait the device may have become busy or another trigger may have handled the
                // job.
                if (ready) return self->process(id, quelle, ausMitteilung, true, std::move(done));
                refuse();
                call(done);
            });
        return;
    }
    refuse();
    laufendeClaims_.remove(id);
    call(done);
}

// ---- background announcement

void WaehlauftragManager::announceInBackground(const QUuid &id, const QString &quelle, std::function<void()> done)
{
    if (wartenAufTipp_.contains(id)) return call(done);
    // The read shares this set with the claims, so another trigger for the same job during the
    // read is skipped.
    laufendeClaims_.insert(id);
    service::einzelAuftragLesen(
        *konto_.sessions, id, this,
        [this, id, quelle, done = std::move(done)](ZelvanoResult<QList<WaehlauftragClaimAntwort::Auftrag>> result) {
            if (result.ok()) {
                backgroundReadAnswered(id, quelle, result.value());
            } else {
                // A failed read sets no handled mark, so the next trigger reads the job again.
                writeLog(prefix(quelle) + QStringLiteral(": Lesen fehlgeschlagen (") +
                         shortErrorText(result.failure()) + QLatin1Char(')'));
            }
            laufendeClaims_.remove(id);
            call(done);
        });
}

void WaehlauftragManager::backgroundReadAnswered(const QUuid &id, const QString &quelle,
                                                 const QList<WaehlauftragClaimAntwort::Auftrag> &rows)
{
    // Also set when the row is gone or unusable, so repeated triggers in the background do not
    // read the same job over and over.
    markHandled(id);
    std::optional<Waehlauftrag> job = rows.isEmpty() ? std::nullopt : waehlauftragAusZeile(rows.first());
    if (!job || job->id != id) {
        writeLog(prefix(quelle) + QStringLiteral(": nicht mehr offen oder Nummer nicht waehlbar"));
        return;
    }
    const QDateTime now = clock().now();
    const QDateTime deadline = job->laeuftAbAm.value_or(now.addSecs(mitteilungOhneAblauf.count()));
    // The wait is the time left until the deadline plus the grace period. With an expiry 90
    // seconds ahead it is 90000 ms plus the grace; with one 30 seconds past, the grace less 30000
    // ms, which may leave nothing to wait for.
    const qint64 waitMs = now.msecsTo(deadline) + ms(mitteilungNachlauf);
    // Too late to be taken up: the job stays handled, without a notification.
    if (waitMs <= 1000) return;

    const quint64 token = ++nextToken_;
    QPointer<WaehlauftragManager> self(this);
    Wartend wartend;
    wartend.token = token;
    wartend.auftrag = job;
    wartend.task = clock().schedule(std::chrono::milliseconds(waitMs), [self, id, token] {
        if (self) self->post([self, id, token] { self->notificationExpired(id, token); });
    });
    wartenAufTipp_[id] = std::move(wartend);
    writeLog(prefix(quelle) + QStringLiteral(" im Hintergrund: Mitteilung fuer ") + nameOderNummer(*job));
    if (onMitteilung) onMitteilung(*job);
}

// ---- timers

void WaehlauftragManager::startTimeoutFired(const QUuid &id, quint64 token)
{
    const auto it = wartenAufStart_.find(id);
    if (it == wartenAufStart_.end() || it->second.token != token) return;
    // The entry is removed before the report, so a late finishStart by the owner answers false and
    // shows that the job was given up.
    if (finishStart(id))
        reportStatus(id, WaehlauftragStatus::Abgebrochen, QStringLiteral("Anruf wurde nicht gestartet"), {});
}

void WaehlauftragManager::notificationExpired(const QUuid &id, quint64 token)
{
    const auto it = wartenAufTipp_.find(id);
    if (it == wartenAufTipp_.end() || it->second.token != token) return;
    // Nothing is reported to the service: an announced job was only read, not claimed by this
    // device.
    wartenAufTipp_.erase(it);
    if (onMitteilungEntfernen) onMitteilungEntfernen(id);
    writeLog(QStringLiteral("Waehlauftrag: Mitteilung abgelaufen"));
}

// ---- the owner's side

bool WaehlauftragManager::finishStart(const QUuid &id)
{
    // Ends the wait for a start and, with the entry, destroys its timeout task. The answer is
    // false when the job no longer waits: after the timeout, after an end on the service's side,
    // or after an earlier call.
    const auto it = wartenAufStart_.find(id);
    if (it == wartenAufStart_.end()) return false;
    wartenAufStart_.erase(it);
    return true;
}

// Only reports. The job keeps waiting until finishStart is called as well; without that call the
// start timeout would later report the same job as aborted.
void WaehlauftragManager::reportGestartet(const QUuid &id, std::function<void()> done)
{
    reportStatus(id, WaehlauftragStatus::Gestartet, std::nullopt, std::move(done));
}

void WaehlauftragManager::reportFehlgeschlagen(const QUuid &id, const QString &text, std::function<void()> done)
{
    reportStatus(id, WaehlauftragStatus::Fehlgeschlagen, text, std::move(done));
}

void WaehlauftragManager::reportAbgebrochen(const QUuid &id, const QString &text, std::function<void()> done)
{
    reportStatus(id, WaehlauftragStatus::Abgebrochen, text, std::move(done));
}

void WaehlauftragManager::reportStatus(const QUuid &id, WaehlauftragStatus status, const std::optional<QString> &text,
                                       std::function<void()> done)
{
    // Sent once, without a retry. The outcome goes only to the log, and `done` is called after
    // success and failure alike, so it does not tell whether the service took the status.
    service::statusMelden(
        *konto_.sessions, id, status, text, this,
        [this, status, done = std::move(done)](ZelvanoResult<WaehlauftragStatusAntwort> result) {
            const QString wire = wireText(status);
            if (result.ok()) {
                writeLog(QStringLiteral("Waehlauftrag: ") + wire + QStringLiteral(" gemeldet"));
            } else if (result.failure().error() && result.failure().error()->kind() == ZelvanoError::Kind::Server &&
                       result.failure().error()->status() == 409) {
                writeLog(QStringLiteral("Waehlauftrag: ") + wire + QStringLiteral(" nicht mehr moeglich"));
            } else {
                writeLog(QStringLiteral("Waehlauftrag: Status ") + wire +
                         QStringLiteral(" konnte nicht gemeldet werden (") + shortErrorText(result.failure()) +
                         QLatin1Char(')'));
            }
            call(done);
        });
}

QList<QUuid> WaehlauftragManager::wartenAufStart() const
{
    QList<QUuid> ids;
    for (const auto &entry : wartenAufStart_) ids.append(entry.first);
    return ids;
}

QList<QUuid> WaehlauftragManager::wartenAufTipp() const
{
    // A separate list rather than a view of the map, so handleForeground can walk it while
    // process() erases entries.
    QList<QUuid> ids;
    for (const auto &entry : wartenAufTipp_) ids.append(entry.first);
    return ids;
}

// ---- triggers

void WaehlauftragManager::subscribeWith(const ZelvanoSession &session)
{
    // The filter limits the feed to rows of the signed-in user: a userId "u1" gives
    // "user_id=eq.u1".
    realtime_->subscribe(QStringLiteral("public"), service::tabelle, QStringLiteral("user_id=eq.") + session.userId,
                         session.accessToken);
}

void WaehlauftragManager::start()
{
    if (!konto_.isSignedIn || !konto_.isSignedIn()) return;
    post([this] {
        // Without a session nothing happens: the account's next session report subscribes.
        konto_.sessions->validSession(this, [this](ZelvanoResult<ZelvanoSession> session) {
            if (session.ok()) subscribeWith(session.value());
        });
    });
}

void WaehlauftragManager::resume()
{
    if (!konto_.isSignedIn || !konto_.isSignedIn()) return;
    post([this] {
        // Announced jobs are taken up first; the session is requested and the feed renewed only
        // once they have been worked through.
        handleForeground([this] {
            konto_.sessions->validSession(this, [this](ZelvanoResult<ZelvanoSession> session) {
                if (!session.ok()) return;
                subscribeWith(session.value());
                // Still connecting: the reload follows from the confirmed join instead.
                if (realtime_->state() == ZelvanoRealtime::State::Subscribed) reload();
            });
        });
    });
}

void WaehlauftragManager::handleSessionChange(const std::optional<ZelvanoSession> &session)
{
    if (!session) {
        realtime_->unsubscribe();
        return;
    }
    // Every renewal is reported, so the feed always carries the current token.
    subscribeWith(*session);
}

void WaehlauftragManager::handleRealtimeChange(const RealtimeChange &change)
{
    if (change.table != service::tabelle || change.kind == RealtimeChange::Kind::Delete) return;
    const QJsonValue idValue = change.record.value(QStringLiteral("id"));
    const std::optional<QUuid> id = idValue.isString() ? parseStrictUuid(idValue.toString()) : std::nullopt;
    // A row without a usable identifier names no job that could be claimed: dropped silently.
    if (!id) return;
    const QJsonValue statusValue = change.record.value(QStringLiteral("status"));
    // A missing status, or one that is not text, becomes empty and is therefore treated below like
    // the status of an ended job.
    const QString status = statusValue.isString() ? statusValue.toString() : QString();

    if (status == statusOffen) {
        const QJsonValue expiry = change.record.value(QStringLiteral("laeuft_ab_am"));
        if (expiry.isString()) {
            // An expiry that cannot be read does not stop the job.
            const std::optional<QDateTime> until = parseISO8601Date(expiry.toString());
            // Only a deadline strictly in the past drops the job; one that equals the current time
            // is still processed.
            if (until && *until < clock().now()) return;
        }
        post([this, id = *id] { process(id, quelleRealtime); });
        return;
    }

    // Any status other than open means there is nothing left to claim, so both the deferral and
    // the notification are withdrawn.
    zurueckgestellt_.erase(*id);
    if (wartenAufTipp_.erase(*id) > 0 && onMitteilungEntfernen) onMitteilungEntfernen(*id);
    // Claimed or started, by this or another device: a pending start stays pending.
    if (status == statusBeansprucht || status == statusGestartet) return;
    // The job ended on the service's side before the call began. Removing the entry also stops the
    // timeout from reporting an abort for it.
    if (finishStart(*id))
        writeLog(QStringLiteral("Waehlauftrag serverseitig beendet (") + fuerLog(status) + QLatin1Char(')'));
}

void WaehlauftragManager::reload(std::function<void()> done)
{
    service::offeneAuftraegeLesen(*konto_.sessions, clock().now(), this,
                                  [this, done = std::move(done)](ZelvanoResult<QList<WaehlauftragZeile>> result) {
                                      if (!result.ok()) {
                                          writeLog(QStringLiteral("Waehlauftraege: Nachladen fehlgeschlagen (") +
                                                   shortErrorText(result.failure()) + QLatin1Char(')'));
                                          return call(done);
                                      }
                                      QList<QUuid> ids;
                                      // Rows without a usable identifier are skipped silently.
                                      for (const WaehlauftragZeile &row : result.value())
                                          if (const std::optional<QUuid> id = parseStrictUuid(row.id)) ids.append(*id);
                                      processInOrder(std::move(ids), quelleNachladen, done);
                                  });
}

// Works through the ids one at a time: the next starts when the previous one calls back. If the
// first job makes the device busy, the second is therefore deferred instead of being claimed
// alongside it.
void WaehlauftragManager::processInOrder(QList<QUuid> ids, const QString &quelle, std::function<void()> done)
{
    if (ids.isEmpty()) return call(done);
    const QUuid id = ids.takeFirst();
    QPointer<WaehlauftragManager> self(this);
    process(id, quelle, false, false, [self, ids = std::move(ids), quelle, done = std::move(done)]() mutable {
        if (self) self->processInOrder(std::move(ids), quelle, std::move(done));
    });
}

void WaehlauftragManager::handleForeground(std::function<void()> done)
{
    processInOrder(wartenAufTipp(), quelleVordergrund, std::move(done));
}

void WaehlauftragManager::handleNotificationTap(const QUuid &id, std::function<void()> done)
{
    process(id, quelleMitteilung, true, false, std::move(done));
}

void WaehlauftragManager::retryDeferred()
{
    if (zurueckgestellt_.empty() || !kannWaehlen()) return;
    const qint64 now = clock().monotonicMs();
    QList<QUuid> ids;
    // Jobs deferred for longer than the window are not retried; the clearing below forgets them
    // together with the others.
    for (const auto &[id, since] : zurueckgestellt_)
        if (now - since < ms(wiederholFenster)) ids.append(id);
    // Cleared before the posted work runs, so a job that meets a busy device again is deferred
    // with a fresh time. These jobs do not wait for each other: if two claims are won and the
    // first makes the device busy, claimAnswered aborts the second.
    zurueckgestellt_.clear();
    for (const QUuid &id : std::as_const(ids)) post([this, id] { process(id, quelleZurueckgestellt); });
}

} // namespace kavoro
