// The Softphone's side of dial jobs. The manager claims jobs at the service and hands each
// won job over (startWaehlauftrag); from then on this side settles the job's start exactly
// once: the call is placed (reported "gestartet" by placeCall), or the job is reported
// "fehlgeschlagen" or "abgebrochen". Every report is preceded by the manager's finishStart,
// which answers true only once per job, so no job is ever reported twice.
//
// A job that arrives while the line is not registered waits for the registration, under one
// deadline for the whole queue; a failed registration is tried again a little later.

#include "softphone.h"

#include "core/missed_call_notifier.h"
#include "engine/sip_engine_interface.h"
#include "features/waehlauftrag_manager.h"
#include "service/zelvano_account.h"

#include <QPointer>

namespace kavoro {

namespace {

const QString kWartetHinweis = QStringLiteral("Wartet auf die SIP-Registrierung, der Anruf startet dann automatisch.");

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

// A timer's work runs inside its task: the task is taken out of its field now (a new one may
// be scheduled at once) and destroyed only after the work has returned.
void Softphone::releaseFiredTask(TaskHandle &task)
{
    if (!task) return;
    std::shared_ptr<ScheduledTask> fired(std::move(task));
    QMetaObject::invokeMethod(this, [fired] {}, Qt::QueuedConnection);
}

// ---- the manager

void Softphone::createWaehlauftragManager()
{
    waehlauftraege_ = std::make_unique<WaehlauftragManager>(WaehlauftragKonto::of(*account_));

    const QPointer<Softphone> self(this);
    waehlauftraege_->log = [self](const QString &line) {
        if (self) self->appendLog(line);
    };
    waehlauftraege_->kannWaehlen = [self] { return self && self->canStartWaehlauftrag(); };
    waehlauftraege_->istAktiv = [] { return true; };
    waehlauftraege_->onStart = [self](const Waehlauftrag &auftrag) {
        if (self) self->startWaehlauftrag(auftrag);
    };
    waehlauftraege_->onMitteilung = [self](const Waehlauftrag &auftrag) {
        if (self) self->missedCalls_->notifyWaehlauftrag(auftrag);
    };
    waehlauftraege_->onMitteilungEntfernen = [self](const QUuid &auftragId) {
        if (self) self->missedCalls_->removeWaehlauftrag(auftragId);
    };
    missedCalls_->onWaehlauftrag = [self](const QUuid &auftragId) {
        if (self) self->waehlauftragTapped(auftragId);
    };
}

void Softphone::startWaehlauftragManager()
{
    waehlauftraege_->start();
}

void Softphone::resumeWaehlauftraege()
{
    waehlauftraege_->resume();
}

void Softphone::retryDeferredWaehlauftraege()
{
    waehlauftraege_->retryDeferred();
}

void Softphone::handleForegroundWaehlauftraege()
{
    if (waehlauftraege_->wartenAufTipp().isEmpty()) return;
    QMetaObject::invokeMethod(
        waehlauftraege_.get(),
        [manager = QPointer<WaehlauftragManager>(waehlauftraege_.get())] {
            if (manager) manager->handleForeground();
        },
        Qt::QueuedConnection);
}

// ---- reports. finishStart runs now; the report itself is a task of its own that holds only
// the manager, so that nothing of the phone's state changes under the caller.

bool Softphone::waehlauftragFinishStart(const QUuid &auftragId)
{
    return waehlauftraege_->finishStart(auftragId);
}

void Softphone::reportWaehlauftragGestartet(const QUuid &auftragId)
{
    waehlauftraege_->reportGestartet(auftragId);
}

void Softphone::reportWaehlauftragFehlgeschlagen(const QUuid &auftragId, const QString &grund)
{
    waehlauftraege_->reportFehlgeschlagen(auftragId, grund);
}

void Softphone::settleWaehlauftrag(const QUuid &auftragId, WaehlauftragStatus status, const QString &text)
{
    if (!waehlauftragFinishStart(auftragId)) return;
    QMetaObject::invokeMethod(
        waehlauftraege_.get(),
        [manager = QPointer<WaehlauftragManager>(waehlauftraege_.get()), auftragId, status, text] {
            if (!manager) return;
            if (status == WaehlauftragStatus::Abgebrochen)
                manager->reportAbgebrochen(auftragId, text);
            else
                manager->reportFehlgeschlagen(auftragId, text);
        },
        Qt::QueuedConnection);
}

// ---- starting a job

bool Softphone::canStartWaehlauftrag() const
{
    if (!accId_ || !settings_.isComplete() || !wartendeWaehlauftraege_.isEmpty()) return false;
    if (registration_.kind() == RegistrationState::Case::Registered) return canPlaceCall();
    return calls_.isEmpty();
}

void Softphone::startWaehlauftrag(const Waehlauftrag &auftrag)
{
    if (!accId_ || !settings_.isComplete()) {
        settleWaehlauftrag(auftrag.id, WaehlauftragStatus::Fehlgeschlagen, QStringLiteral("Kein SIP-Konto"));
        return;
    }

    showMainWindow();

    if (registration_.kind() == RegistrationState::Case::Registered) {
        startWaehlauftragNow(auftrag);
        return;
    }

    wartendeWaehlauftraege_.append(auftrag);
    setWaehlauftragVorbelegung(WaehlauftragVorbelegung{auftrag, true, kWartetHinweis});
    if (registration_.kind() != RegistrationState::Case::Registering) {
        // A failure here shows as a registration event or as the deadline.
        engine_.setRegistration(*accId_, true);
        setRegistration(RegistrationState::registering());
    }
    appendLog(QStringLiteral("Waehlauftrag wartet auf Registrierung (bis %1 s)")
                  .arg(waehlauftragRegistrierungTimeout.count()));
    // One deadline for the whole queue: a later job does not extend it.
    if (!waehlauftragFrist_) {
        waehlauftragFrist_ = clock_.schedule(waehlauftragRegistrierungTimeout, [self = QPointer<Softphone>(this)] {
            if (self) self->registrationDeadlinePassed();
        });
    }
}

void Softphone::startWaehlauftragNow(const Waehlauftrag &auftrag)
{
    if (!waehlauftraege_->wartenAufStart().contains(auftrag.id)) return;
    if (canPlaceCall()) {
        // A dial job's call carries the job, never the user's caller-ID choice.
        placeCall(auftrag.zielNummer, auftrag.id, std::nullopt);
        return;
    }
    settleWaehlauftrag(auftrag.id, WaehlauftragStatus::Abgebrochen, QStringLiteral("Geraet belegt"));
    karteNichtGestartet(auftrag.id, QStringLiteral("Geraet belegt"));
}

void Softphone::startWartendeWaehlauftraege()
{
    if (wartendeWaehlauftraege_.isEmpty()) return;
    cancelWaehlauftragTimers();
    const QList<Waehlauftrag> auftraege = std::exchange(wartendeWaehlauftraege_, {});
    for (const Waehlauftrag &auftrag : auftraege) {
        // Each start changes the calls, so the line is asked afresh for every job.
        if (!waehlauftraege_->wartenAufStart().contains(auftrag.id)) continue;
        if (canPlaceCall()) {
            placeCall(auftrag.zielNummer, auftrag.id, std::nullopt);
        } else {
            settleWaehlauftrag(auftrag.id, WaehlauftragStatus::Abgebrochen, QStringLiteral("Geraet belegt"));
            // The card must no longer promise to start by itself.
            karteNichtGestartet(auftrag.id, QStringLiteral("Geraet belegt"));
        }
    }
}

// ---- the registration while jobs wait

void Softphone::registrationFailedWhileWaiting(int statusCode, const QString &reason)
{
    if (wartendeWaehlauftraege_.isEmpty() || !accId_) return;
    if (waehlauftragVorbelegung_ && waehlauftragVorbelegung_->automatisch) {
        WaehlauftragVorbelegung karte = *waehlauftragVorbelegung_;
        karte.hinweis = registrierungFehlgeschlagenHinweis(statusCode, reason);
        setWaehlauftragVorbelegung(karte);
    }
    if (!waehlauftragNeuRegistrieren_) {
        waehlauftragNeuRegistrieren_ = clock_.schedule(
            waehlauftragRegistrierungRetry, [self = QPointer<Softphone>(this), accId = *accId_] {
                if (self) self->reRegisterForWaehlauftrag(accId);
            });
    }
}

void Softphone::reRegisterForWaehlauftrag(int32_t accId)
{
    releaseFiredTask(waehlauftragNeuRegistrieren_);
    if (wartendeWaehlauftraege_.isEmpty()) return;
    engine_.setRegistration(accId, true);
    setRegistration(RegistrationState::registering());
    appendLog(QStringLiteral("Waehlauftrag: Registrierung erneut angestossen"));
}

void Softphone::registrationDeadlinePassed()
{
    releaseFiredTask(waehlauftragFrist_);
    abandonWartendeWaehlauftraege(QStringLiteral("SIP-Registrierung nicht innerhalb von %1 s")
                                      .arg(waehlauftragRegistrierungTimeout.count()),
                                  true);
}

void Softphone::cancelWaehlauftragTimers()
{
    waehlauftragFrist_.reset();
    waehlauftragNeuRegistrieren_.reset();
}

void Softphone::abandonWartendeWaehlauftraege(const QString &grund, bool karteBehalten)
{
    cancelWaehlauftragTimers();
    const QList<Waehlauftrag> auftraege = std::exchange(wartendeWaehlauftraege_, {});
    if (auftraege.isEmpty()) {
        if (!karteBehalten) setWaehlauftragVorbelegung(std::nullopt);
        return;
    }
    for (const Waehlauftrag &auftrag : auftraege)
        settleWaehlauftrag(auftrag.id, WaehlauftragStatus::Fehlgeschlagen, grund);
    appendLog(QStringLiteral("Waehlauftrag aufgegeben: ") + grund);
    if (!karteBehalten) {
        setWaehlauftragVorbelegung(std::nullopt);
        return;
    }
    if (waehlauftragVorbelegung_) {
        WaehlauftragVorbelegung karte = *waehlauftragVorbelegung_;
        karte.automatisch = false;
        karte.hinweis = manuellerStartHinweis(grund);
        setWaehlauftragVorbelegung(karte);
    }
}

// ---- the call of a job

void Softphone::waehlauftragCallEnded(qint32 callId)
{
    const auto entry = auftragByCall_.constFind(callId);
    if (entry == auftragByCall_.constEnd()) return;
    const QUuid auftragId = *entry;
    auftragByCall_.erase(entry);
    settleWaehlauftrag(auftragId, WaehlauftragStatus::Abgebrochen, QStringLiteral("Gespraech beendet"));
}

// ---- the dial-job card and the notification

void Softphone::removeWartendenWaehlauftrag(const QUuid &auftragId)
{
    wartendeWaehlauftraege_.removeIf([&auftragId](const Waehlauftrag &auftrag) { return auftrag.id == auftragId; });
    if (wartendeWaehlauftraege_.isEmpty()) cancelWaehlauftragTimers();
}

void Softphone::callVorbelegung()
{
    if (!waehlauftragVorbelegung_) return;
    const WaehlauftragVorbelegung karte = *waehlauftragVorbelegung_;
    if (karte.automatisch && waehlauftraege_->wartenAufStart().contains(karte.auftrag.id) &&
        registration_.kind() == RegistrationState::Case::Registered) {
        removeWartendenWaehlauftrag(karte.auftrag.id);
        // The card stays until the job's call exists.
        startWaehlauftragNow(karte.auftrag);
        return;
    }
    // Dialled as the user's own call; a job still waiting stays in the queue.
    setWaehlauftragVorbelegung(std::nullopt);
    dial(karte.auftrag.zielNummer);
}

void Softphone::discardVorbelegung()
{
    if (!waehlauftragVorbelegung_) return;
    const QUuid auftragId = waehlauftragVorbelegung_->auftrag.id;
    setWaehlauftragVorbelegung(std::nullopt);
    const bool wartet = std::any_of(wartendeWaehlauftraege_.cbegin(), wartendeWaehlauftraege_.cend(),
                                    [&auftragId](const Waehlauftrag &auftrag) { return auftrag.id == auftragId; });
    if (!wartet) return;
    removeWartendenWaehlauftrag(auftragId);
    settleWaehlauftrag(auftragId, WaehlauftragStatus::Abgebrochen, QStringLiteral("Vom Nutzer verworfen"));
}

void Softphone::waehlauftragTapped(const QUuid &auftragId)
{
    QMetaObject::invokeMethod(
        waehlauftraege_.get(),
        [manager = QPointer<WaehlauftragManager>(waehlauftraege_.get()), auftragId] {
            if (manager) manager->handleNotificationTap(auftragId);
        },
        Qt::QueuedConnection);
    showMainWindow();
}

} // namespace kavoro
