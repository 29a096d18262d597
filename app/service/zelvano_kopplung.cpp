// Pairing by code: the account's sign-in without a password (see ZelvanoAccount::startKopplung).

#include "service/device_identity.h"
#include "service/kopplung.h"
#include "service/zelvano_account.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kavoro {

namespace {

using SoftphoneKopplung::Einreichung;
using SoftphoneKopplung::Ergebnis;

const QString kKopplungUngueltig = QStringLiteral(
    "Der Kopplungscode besteht aus acht Zeichen (z. B. ABCD-EFGH) - bitte aus dem Dashboard uebernehmen.");

// When the service names no poll interval.
constexpr qint64 kDefaultIntervalS = 2;
// The service's interval is kept within these bounds: below one second it would flood the
// service, and a huge value would leave the user waiting long after approving.
constexpr qint64 kMinIntervalS = 1;
constexpr qint64 kMaxIntervalS = 60;

qint64 boundedInterval(qint64 seconds)
{
    return std::clamp(seconds, kMinIntervalS, kMaxIntervalS);
}

// A poll that failed this way says nothing about the pairing: it is tried again next interval.
bool isPassingFailure(const ZelvanoFailure &failure)
{
    if (!failure.error()) return false;
    const ZelvanoError::Kind kind = failure.error()->kind();
    return kind == ZelvanoError::Kind::Network || kind == ZelvanoError::Kind::Server;
}

// One run of the pairing flow, from the submitted code to the provisioned device. It holds
// the account weakly. It changes the account only while the run is still the account's
// pairing, the phase is still the one the run set and the session is still the one it started
// with: when a sign-out, a failure elsewhere or a newer pairing has taken over, the run ends
// as cancelled and applies nothing.
class KopplungLauf : public std::enable_shared_from_this<KopplungLauf> {
public:
    KopplungLauf(ZelvanoAccount &account, std::shared_ptr<ZelvanoAccountTask> task, QString code, ZelvanoPhase vorher)
        : account_(&account), task_(std::move(task)), code_(std::move(code)), vorher_(std::move(vorher)),
          gesetzt_(account.phase()), generation_(account.sessionGeneration())
    {
    }

    void start();

private:
    bool stillOurs() const
    {
        return account_ && account_->kopplungTask() == task_ && account_->phase() == gesetzt_ &&
               account_->sessionGeneration() == generation_;
    }
    bool mustStop() const { return task_->isCancelled() || !stillOurs(); }
    void setOwnPhase(const ZelvanoPhase &phase);
    void waitFor(ZelvanoTask request);

    void submitted(const ZelvanoResult<Einreichung> &result);
    void sleep();
    void poll();
    void polled(const ZelvanoResult<Ergebnis> &result);
    void decide(const Ergebnis &answer);
    void redeemed(const ZelvanoResult<ZelvanoSession> &result);

    void fail(const ZelvanoFailure &failure);
    void endCancelled();
    void finish();

    QPointer<ZelvanoAccount> account_;
    const std::shared_ptr<ZelvanoAccountTask> task_;
    const QString code_;
    // The phase when the run began; a cancelled run goes back to it.
    const ZelvanoPhase vorher_;
    // The phase this run set last.
    ZelvanoPhase gesetzt_;
    const quint64 generation_;
    std::optional<Einreichung> einreichung_;
    qint64 intervalS_ = kDefaultIntervalS;
    TaskHandle sleep_;
    bool ended_ = false;
};

void KopplungLauf::setOwnPhase(const ZelvanoPhase &phase)
{
    gesetzt_ = phase;
    account_->setPhase(phase);
}

void KopplungLauf::waitFor(ZelvanoTask request)
{
    // Cancelling abandons the request; its callback then brings the cancellation.
    task_->setCancelHook([request]() mutable { request.cancel(); });
}

void KopplungLauf::start()
{
    if (!account_) return finish();
    if (mustStop()) return endCancelled();
    const ZelvanoClient &client = account_->client();
    if (client.anonKey().isEmpty())
        return fail(
            ZelvanoError::auth(QStringLiteral("Diese App-Version ist nicht fuer die Zelvano-Anmeldung konfiguriert.")));
    const QJsonObject body{{QStringLiteral("aktion"), QStringLiteral("einreichen")},
                           {QStringLiteral("code"), code_},
                           {QStringLiteral("plattform"), ZelvanoAccount::plattform()},
                           {QStringLiteral("geraete_name"), DeviceIdentity::geraeteName()},
                           {QStringLiteral("app_version"), DeviceIdentity::appVersion()}};
    auto self = shared_from_this();
    waitFor(client.callKopplung<Einreichung>(body, account_, &Einreichung::fromJson,
                                             [self](ZelvanoResult<Einreichung> result) { self->submitted(result); }));
}

void KopplungLauf::submitted(const ZelvanoResult<Einreichung> &result)
{
    if (ended_) return;
    if (!account_) return finish();
    if (!result.ok()) return fail(result.failure());
    if (mustStop()) return endCancelled();
    einreichung_ = result.value();
    setOwnPhase(ZelvanoPhase::wartetAufFreigabe(einreichung_->laeuftAb));
    account_->appendLog(QStringLiteral("Zelvano: Kopplungscode eingereicht, warte auf Freigabe"));
    intervalS_ =
        einreichung_->abfrageIntervallS ? boundedInterval(*einreichung_->abfrageIntervallS) : kDefaultIntervalS;
    sleep();
}

void KopplungLauf::sleep()
{
    // The first poll comes one interval after the submit answer, not at once.
    auto self = shared_from_this();
    sleep_ = account_->client().clock().schedule(std::chrono::seconds(intervalS_), [self] { self->poll(); });
    task_->setCancelHook([self] {
        self->sleep_.reset();
        if (!self->account_) return self->finish();
        // Told from the event loop: whoever cancels (a sign-out) finishes its own changes first.
        QTimer::singleShot(0, self->account_, [self] { self->endCancelled(); });
    });
}

void KopplungLauf::poll()
{
    if (ended_) return;
    if (!account_) return finish();
    if (mustStop()) return endCancelled();
    const QJsonObject body{{QStringLiteral("aktion"), QStringLiteral("abholen")},
                           {QStringLiteral("kopplung_id"), einreichung_->kopplungId},
                           {QStringLiteral("geraete_geheimnis"), einreichung_->geraeteGeheimnis}};
    auto self = shared_from_this();
    waitFor(account_->client().callKopplung<Ergebnis>(
        body, account_, &Ergebnis::fromJson, [self](ZelvanoResult<Ergebnis> result) { self->polled(result); }));
}

void KopplungLauf::polled(const ZelvanoResult<Ergebnis> &result)
{
    if (ended_) return;
    if (!account_) return finish();
    const bool beforeExpiry = account_->client().clock().now() < einreichung_->laeuftAb;
    if (result.ok()) {
        const Ergebnis &answer = result.value();
        if (answer.abfrageIntervallS) intervalS_ = boundedInterval(*answer.abfrageIntervallS);
        if (answer.status != QLatin1String("wartet")) return decide(answer);
    } else if (!(isPassingFailure(result.failure()) && beforeExpiry)) {
        return fail(result.failure());
    }
    // Still waiting (or a passing failure): the code's own expiry ends the wait even when the
    // service keeps answering "wartet".
    if (!beforeExpiry) return decide(Ergebnis{QStringLiteral("abgelaufen"), {}, {}, {}});
    if (mustStop()) return endCancelled();
    sleep();
}

void KopplungLauf::decide(const Ergebnis &answer)
{
    if (mustStop()) return endCancelled();
    const QString &status = answer.status;
    if (status == QLatin1String("freigegeben") && answer.tokenHash && !answer.tokenHash->isEmpty()) {
        setOwnPhase(ZelvanoPhase::signingIn());
        auto self = shared_from_this();
        waitFor(account_->client().verifyMagicLink(
            *answer.tokenHash, answer.email.value_or(QString()), account_,
            [self](ZelvanoResult<ZelvanoSession> result) { self->redeemed(result); }));
        return;
    }
    if (status == QLatin1String("freigegeben"))
        return fail(ZelvanoError::network(QStringLiteral("unerwartete Antwort der Kopplung")));
    if (status == QLatin1String("abgelehnt"))
        return fail(ZelvanoError::auth(QStringLiteral("Die Anmeldung wurde im Dashboard abgelehnt.")));
    if (status == QLatin1String("abgelaufen"))
        return fail(ZelvanoError::auth(
            QStringLiteral("Der Kopplungscode ist abgelaufen - bitte im Dashboard einen neuen Code erzeugen.")));
    fail(ZelvanoError::auth(
        QStringLiteral("Die Kopplung ist fehlgeschlagen - bitte im Dashboard einen neuen Code erzeugen.")));
}

void KopplungLauf::redeemed(const ZelvanoResult<ZelvanoSession> &result)
{
    if (ended_) return;
    if (!account_) return finish();
    if (!result.ok()) return fail(result.failure());
    // A run that was cancelled or overtaken meanwhile must not sign anyone in.
    if (mustStop()) return endCancelled();
    task_->setCancelHook(nullptr);
    // From here the provisioning owns the task: cancelling it is handled there, without a
    // further line of this flow.
    auto self = shared_from_this();
    account_->signInWithSession(result.value(), QStringLiteral("Zelvano: per Kopplung angemeldet"),
                                QStringLiteral("Kopplung"), task_, [self] { self->finish(); });
}

void KopplungLauf::fail(const ZelvanoFailure &failure)
{
    if (ended_) return;
    if (!account_) return finish();
    if (task_->isCancelled() || failure.isCancelled() || !stillOurs()) return endCancelled();
    account_->setPhase(ZelvanoPhase::signedOut());
    account_->setSignInError(ZelvanoAccount::errorMessage(failure));
    // The reason is shown through the sign-in error only.
    account_->appendLog(QStringLiteral("Zelvano: Kopplung fehlgeschlagen"));
    finish();
}

void KopplungLauf::endCancelled()
{
    if (ended_) return;
    if (account_) {
        // Only a phase this run set goes back; a sign-out or other work owns the phase now.
        if (account_->kopplungTask() == task_ && account_->phase() == gesetzt_) {
            if (account_->sessionGeneration() == generation_)
                account_->setPhase(vorher_);
            else if (!account_->isSignedIn())
                account_->setPhase(ZelvanoPhase::signedOut());
        }
        account_->appendLog(QStringLiteral("Zelvano: Kopplung abgebrochen"));
    }
    finish();
}

void KopplungLauf::finish()
{
    if (ended_) return;
    ended_ = true;
    sleep_.reset();
    task_->setCancelHook(nullptr);
    task_->finish();
}

} // namespace

void ZelvanoAccount::startKopplung(const QString &eingabe, std::function<void()> done)
{
    const ZelvanoPhase::Kind kind = phase_.kind();
    if (kind == ZelvanoPhase::Kind::WartetAufFreigabe || kind == ZelvanoPhase::Kind::SigningIn ||
        kind == ZelvanoPhase::Kind::Provisioning) {
        if (done) done();
        return;
    }
    const std::optional<QString> code = SoftphoneKopplung::normalizeCode(eingabe);
    if (!code) {
        setSignInError(kKopplungUngueltig);
        if (done) done();
        return;
    }
    const ZelvanoPhase vorher = phase_;
    // A run whose phase other work has taken over may still be waiting: the new one replaces it.
    if (kopplungTask_ && !kopplungTask_->isFinished()) kopplungTask_->cancel();
    auto task = std::make_shared<ZelvanoAccountTask>();
    kopplungTask_ = task;
    setPhase(ZelvanoPhase::signingIn());
    setSignInError(std::nullopt);
    auto run = std::make_shared<KopplungLauf>(*this, task, *code, vorher);
    task->whenFinished([self = QPointer<ZelvanoAccount>(this), weakTask = std::weak_ptr<ZelvanoAccountTask>(task),
                        done = std::move(done)] {
        if (!self) return;
        if (std::shared_ptr<ZelvanoAccountTask> ended = weakTask.lock(); ended && self->kopplungTask_ == ended)
            self->kopplungTask_.reset();
        if (done) done();
    });
    QTimer::singleShot(0, this, [run] { run->start(); });
}

} // namespace kavoro
