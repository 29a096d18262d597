/*
 * Takes a dial job either straight to the phone or into a queue that registrationSucceeded drains,
 * and passes its outcome through settle. Placing a call is split in two: startNow hands the job to
 * the phone, and the phone's callPlaced or startFailed settles it. The queue and the two timer
 * handles move together: whatever empties the queue also drops both timers. The card is separate
 * state, replaced as a whole and matched to a job by its identifier, so it can outlive the job's
 * time in the queue.
 */
#include "waehlauftrag_starter.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace kavoro {

namespace {

const QString kWartetHinweis = QStringLiteral("Wartet auf die SIP-Registrierung, der Anruf startet dann automatisch.");
const QString kGeraetBelegt = QStringLiteral("Geraet belegt");

// Status 403 with reason "Forbidden" gives "Registrierung fehlgeschlagen (403 Forbidden), neuer
// Versuch ...".
QString registrierungFehlgeschlagenHinweis(int statusCode, const QString &reason)
{
    return QStringLiteral("Registrierung fehlgeschlagen (") + QString::number(statusCode) + u' ' + reason +
           QStringLiteral("), neuer Versuch ...");
}

QString manuellerStartHinweis(const QString &grund)
{
    return QStringLiteral("Automatischer Start nicht moeglich (") + grund +
           QStringLiteral("). Sobald die Registrierung steht: \u201EAnruf taetigen\u201C.");
}

} // namespace

WaehlauftragStarter::WaehlauftragStarter(Phone &phone, Manager &manager, Clock &clock, QObject *parent)
    : QObject(parent), phone_(phone), manager_(manager), clock_(clock)
{
}

WaehlauftragStarter::~WaehlauftragStarter() = default;

// A timer's work runs inside its task: the task is taken out of its field now (a new one may
// be scheduled at once) and destroyed only after the work has returned.
void WaehlauftragStarter::releaseFiredTask(TaskHandle &task)
{
    if (!task) return;
    // Shared ownership lets the queued lambda hold the task; the task goes when that lambda is
    // destroyed, after control is back in the event loop.
    std::shared_ptr<ScheduledTask> fired(std::move(task));
    QMetaObject::invokeMethod(
        this, [fired] {}, Qt::QueuedConnection);
}

void WaehlauftragStarter::settle(const QUuid &auftragId, WaehlauftragStatus status, const QString &text)
{
    // finishStart runs at once, so a second settle for the same job stops here even while the
    // first report is still queued.
    if (!manager_.finishStart(auftragId)) return;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<WaehlauftragStarter>(this), auftragId, status, text] {
            if (self) self->manager_.report(auftragId, status, text);
        },
        Qt::QueuedConnection);
}

void WaehlauftragStarter::setVorbelegung(const std::optional<WaehlauftragVorbelegung> &vorbelegung)
{
    // An unchanged card emits no signal, so callers may set it without comparing first.
    if (vorbelegung_ == vorbelegung) return;
    vorbelegung_ = vorbelegung;
    emit vorbelegungChanged();
}

// ---- starting a job

bool WaehlauftragStarter::canStart() const
{
    // One waiting job is enough to refuse further ones. Without a registration an idle phone still
    // qualifies, because start can queue the job.
    if (!phone_.account() || !wartende_.isEmpty()) return false;
    if (phone_.registration().kind() == RegistrationState::Case::Registered) return phone_.canPlaceCall();
    return !phone_.hasCalls();
}

void WaehlauftragStarter::start(const Waehlauftrag &auftrag)
{
    const std::optional<int32_t> account = phone_.account();
    if (!account) {
        settle(auftrag.id, WaehlauftragStatus::Fehlgeschlagen, QStringLiteral("Kein SIP-Konto"));
        return;
    }

    phone_.showMainWindow();

    if (phone_.registration().kind() == RegistrationState::Case::Registered) {
        startNow(auftrag);
        return;
    }

    // Queued before the registration is triggered, since registrationSucceeded and
    // registrationFailed ignore events while the queue is empty.
    wartende_.append(auftrag);
    setVorbelegung(WaehlauftragVorbelegung{auftrag, true, kWartetHinweis});
    // A failure here shows as a registration event or as the deadline.
    if (phone_.registration().kind() != RegistrationState::Case::Registering) phone_.triggerRegistration(*account);
    phone_.log(QStringLiteral("Waehlauftrag wartet auf Registrierung (bis %1 s)").arg(registrierungTimeout.count()));
    // One deadline for the whole queue: a later job does not extend it.
    if (!frist_) {
        // With the 20 s timeout, a job queued at 0 s and another at 15 s both fail at 20 s, the
        // second after waiting only 5 s.
        frist_ = clock_.schedule(registrierungTimeout, [self = QPointer<WaehlauftragStarter>(this)] {
            if (self) self->deadlinePassed();
        });
    }
}

void WaehlauftragStarter::startNow(const Waehlauftrag &auftrag)
{
    // The job may have been settled while it waited; it is then dropped without a call, a report
    // or a change to the card.
    if (!manager_.waitsForStart(auftrag.id)) return;
    if (phone_.canPlaceCall()) {
        phone_.placeCall(auftrag);
        return;
    }
    settle(auftrag.id, WaehlauftragStatus::Abgebrochen, kGeraetBelegt);
    // The card must no longer promise to start by itself.
    karteNichtGestartet(auftrag.id, kGeraetBelegt);
}

// ---- the registration while jobs wait

void WaehlauftragStarter::registrationSucceeded()
{
    if (wartende_.isEmpty()) return;
    // The deadline must go before the jobs start, or it could later mark the card of a started job
    // as failed.
    cancelTimers();
    // Each start changes the calls, so the line is asked afresh for every job.
    for (const Waehlauftrag &auftrag : std::exchange(wartende_, {})) startNow(auftrag);
}

void WaehlauftragStarter::registrationFailed(int statusCode, const QString &reason)
{
    const std::optional<int32_t> account = phone_.account();
    if (wartende_.isEmpty() || !account) return;
    // Only a card that still promises an automatic start gets the retry text; one already switched
    // to manual keeps its own.
    if (vorbelegung_ && vorbelegung_->automatisch) {
        WaehlauftragVorbelegung karte = *vorbelegung_;
        karte.hinweis = registrierungFehlgeschlagenHinweis(statusCode, reason);
        setVorbelegung(karte);
    }
    // A retry already pending is kept, so several failures within its 3 s lead to one new attempt.
    if (!neuRegistrieren_) {
        neuRegistrieren_ =
            clock_.schedule(registrierungRetry, [self = QPointer<WaehlauftragStarter>(this), account = *account] {
                if (self) self->reRegister(account);
            });
    }
}

void WaehlauftragStarter::reRegister(int32_t account)
{
    // Emptying the handle also reopens the check in registrationFailed; otherwise the next failure
    // would find it set and schedule no further retry.
    releaseFiredTask(neuRegistrieren_);
    if (wartende_.isEmpty()) return;
    phone_.triggerRegistration(account);
    phone_.log(QStringLiteral("Waehlauftrag: Registrierung erneut angestossen"));
}

void WaehlauftragStarter::deadlinePassed()
{
    // Must come before abandon, whose cancelTimers would otherwise destroy the task whose callback
    // is still running.
    releaseFiredTask(frist_);
    abandon(QStringLiteral("SIP-Registrierung nicht innerhalb von %1 s").arg(registrierungTimeout.count()), true);
}

void WaehlauftragStarter::cancelTimers()
{
    frist_.reset();
    neuRegistrieren_.reset();
}

void WaehlauftragStarter::abandon(const QString &grund, bool karteBehalten)
{
    cancelTimers();
    // The queue is emptied before anything is settled, so no later registration event can start
    // these jobs.
    const QList<Waehlauftrag> auftraege = std::exchange(wartende_, {});
    if (auftraege.isEmpty()) {
        // With nothing waiting there is no job to report, but the caller's wish to remove the card
        // still holds.
        if (!karteBehalten) setVorbelegung(std::nullopt);
        return;
    }
    for (const Waehlauftrag &auftrag : auftraege) settle(auftrag.id, WaehlauftragStatus::Fehlgeschlagen, grund);
    phone_.log(QStringLiteral("Waehlauftrag aufgegeben: ") + grund);
    if (!karteBehalten) {
        setVorbelegung(std::nullopt);
        return;
    }
    if (vorbelegung_) {
        WaehlauftragVorbelegung karte = *vorbelegung_;
        // Clearing this flag makes callVorbelegung hand the number back to be dialled as the
        // user's own call.
        karte.automatisch = false;
        karte.hinweis = manuellerStartHinweis(grund);
        setVorbelegung(karte);
    }
}

// ---- the call of a job

void WaehlauftragStarter::callPlaced(qint32 callId, const QUuid &auftragId)
{
    auftragByCall_.insert(callId, auftragId);
    settle(auftragId, WaehlauftragStatus::Gestartet, QString());
    // The identifier is compared because the card may by now show a newer job, which must stay
    // visible.
    if (vorbelegung_ && vorbelegung_->auftrag.id == auftragId) setVorbelegung(std::nullopt);
}

void WaehlauftragStarter::startFailed(const QUuid &auftragId, const QString &grund,
                                      const std::optional<QString> &kartenText)
{
    settle(auftragId, WaehlauftragStatus::Fehlgeschlagen, grund);
    // Without a card text the card is left exactly as it was, even if it shows this job.
    if (kartenText) karteNichtGestartet(auftragId, *kartenText);
}

void WaehlauftragStarter::callEnded(qint32 callId)
{
    const auto entry = auftragByCall_.constFind(callId);
    if (entry == auftragByCall_.constEnd()) return;
    // Copied before the erase, which invalidates the iterator. Calls without an entry, such as the
    // user's own, have already returned.
    const QUuid auftragId = *entry;
    auftragByCall_.erase(entry);
    settle(auftragId, WaehlauftragStatus::Abgebrochen, QStringLiteral("Gespraech beendet"));
}

// ---- the dial-job card

void WaehlauftragStarter::karteNichtGestartet(const QUuid &auftragId, const QString &fehlerText)
{
    if (!vorbelegung_ || vorbelegung_->auftrag.id != auftragId) return;
    WaehlauftragVorbelegung karte = *vorbelegung_;
    karte.automatisch = false;
    karte.hinweis = QStringLiteral("Anruf konnte nicht gestartet werden (") + fehlerText +
                    QStringLiteral("). Erneut mit \u201EAnruf taetigen\u201C.");
    setVorbelegung(karte);
}

void WaehlauftragStarter::removeWartenden(const QUuid &auftragId)
{
    wartende_.removeIf([&auftragId](const Waehlauftrag &auftrag) { return auftrag.id == auftragId; });
    // Once the last job leaves, the deadline goes too, so the next job to wait gets the full 20 s.
    if (wartende_.isEmpty()) cancelTimers();
}

std::optional<QString> WaehlauftragStarter::callVorbelegung()
{
    if (!vorbelegung_) return std::nullopt;
    // A copy, because the card may be cleared below or while the call is being placed.
    const WaehlauftragVorbelegung karte = *vorbelegung_;
    if (karte.automatisch && manager_.waitsForStart(karte.auftrag.id) &&
        phone_.registration().kind() == RegistrationState::Case::Registered) {
        // Taken out of the queue first, so a later registrationSucceeded cannot start the same job
        // again.
        removeWartenden(karte.auftrag.id);
        // The card stays until the job's call exists.
        startNow(karte.auftrag);
        // No number is returned, since the job has already gone through startNow and the caller
        // would otherwise dial it a second time.
        return std::nullopt;
    }
    // Dialled as the user's own call; a job still waiting stays in the queue.
    setVorbelegung(std::nullopt);
    return karte.auftrag.zielNummer;
}

void WaehlauftragStarter::discardVorbelegung()
{
    if (!vorbelegung_) return;
    // Copied out because clearing the card on the next line destroys the job it holds.
    const QUuid auftragId = vorbelegung_->auftrag.id;
    setVorbelegung(std::nullopt);
    const bool wartet = std::any_of(wartende_.cbegin(), wartende_.cend(),
                                    [&auftragId](const Waehlauftrag &auftrag) { return auftrag.id == auftragId; });
    // A job no longer in the queue loses only its card; its outcome is settled elsewhere.
    if (!wartet) return;
    removeWartenden(auftragId);
    settle(auftragId, WaehlauftragStatus::Abgebrochen, QStringLiteral("Vom Nutzer verworfen"));
}

} // namespace kavoro
