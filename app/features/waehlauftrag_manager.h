#pragma once

// Carries out dial jobs on this device. Every trigger (a realtime row change, the reload of
// open jobs after each subscription, the return to the foreground, a tapped notification,
// the retry of deferred jobs) runs one decision procedure, `process`: ignore the job, defer
// it while the device cannot dial, announce it by notification while the application is not
// active, or claim it at the service. A won job goes to the owner through `onStart`; the owner
// settles its start with `finishStart` and one report, or after 30 s the manager gives the
// job up itself. Handled jobs are remembered for 600 s so that no job is taken twice.
//
// Everything runs on the main thread. The manager owns the one realtime feed of the
// application and keeps it subscribed to the user's dial jobs while the account has a session.

#include "features/waehlauftrag.h"
#include "features/waehlauftrag_claim_antwort.h"
#include "features/waehlauftrag_status.h"
#include "service/zelvano_realtime.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "service/zelvano_session_source.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kavoro {

// What the manager needs of the service account. The owner builds it from the account
// (`of`); tests script it.
struct WaehlauftragKonto {
    using SessionHandler = std::function<void(const std::optional<ZelvanoSession> &)>;

    // Sessions and authorised calls; must outlive the manager.
    ZelvanoSessionSource *sessions = nullptr;
    std::function<bool()> isSignedIn;
    // This device's identifier at the service.
    std::function<QString()> geraeteId;
    // Provisions this device again unless it happened moments ago; answers whether the
    // account is ready afterwards.
    std::function<void(const QString &grund, std::function<void(bool)> done)> reprovisionIfStale;
    // Installs the handler called with every session the account stores and with none when it
    // drops its session; the handler is held weakly through `receiver`.
    std::function<void(QObject *receiver, SessionHandler handler)> setOnSessionChanged;

    template <class Account> static WaehlauftragKonto of(Account &account)
    {
        WaehlauftragKonto konto;
        konto.sessions = &account;
        konto.isSignedIn = [&account] { return account.isSignedIn(); };
        konto.geraeteId = [&account] { return account.geraeteId(); };
        konto.reprovisionIfStale = [&account](const QString &grund, std::function<void(bool)> done) {
            account.reprovisionIfStale(grund, std::move(done));
        };
        konto.setOnSessionChanged = [&account](QObject *receiver, SessionHandler handler) {
            account.setOnSessionChanged(receiver, std::move(handler));
        };
        return konto;
    }
};

class WaehlauftragManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds startTimeout{30};
    static constexpr std::chrono::seconds merkdauer{600};
    // A deferred job is forgotten after this long ...
    static constexpr std::chrono::seconds zurueckstellDauer{60};
    // ... and retried only while younger than this.
    static constexpr std::chrono::seconds wiederholFenster{30};
    // Without an expiry a notification waits this long (plus the grace below).
    static constexpr std::chrono::seconds mitteilungOhneAblauf{30};
    static constexpr std::chrono::seconds mitteilungNachlauf{5};

    static inline const QString kanal = QStringLiteral("softphone-waehlauftraege");
    static inline const QString reprovisionGrund = QStringLiteral("Waehlauftrag 403");

    // The source labels of the triggers, carried by the job's log lines.
    static inline const QString quelleRealtime = QStringLiteral("Realtime");
    static inline const QString quelleNachladen = QStringLiteral("Nachladen");
    static inline const QString quelleVordergrund = QStringLiteral("Vordergrund");
    static inline const QString quelleMitteilung = QStringLiteral("Mitteilung");
    static inline const QString quelleZurueckgestellt = QStringLiteral("zurueckgestellt");

    // Creates the realtime feed on the account's realtime address and installs the session
    // handling in the account. Timers run on the account client's clock.
    explicit WaehlauftragManager(WaehlauftragKonto konto, QObject *parent = nullptr);
    ~WaehlauftragManager() override;

    // ---- set by the owner once, before `start`; called synchronously on the main thread.
    // None of them may destroy the manager.
    std::function<bool()> kannWaehlen = [] { return false; };
    std::function<bool()> istAktiv = [] { return true; };
    std::function<void(const Waehlauftrag &)> onStart;
    std::function<void(const Waehlauftrag &)> onMitteilung;
    std::function<void(const QUuid &)> onMitteilungEntfernen;
    LogSink log = [](const QString &) {};

    // ---- offered to the owner
    // The start of a handed-over job is settled. True only while the manager still waited for
    // it; only then does the owner send a report.
    bool finishStart(const QUuid &id);
    void reportGestartet(const QUuid &id, std::function<void()> done = {});
    void reportFehlgeschlagen(const QUuid &id, const QString &text, std::function<void()> done = {});
    void reportAbgebrochen(const QUuid &id, const QString &text, std::function<void()> done = {});
    // Jobs handed over whose start is not settled yet.
    QList<QUuid> wartenAufStart() const;
    // Jobs announced by notification and waiting to be taken up.
    QList<QUuid> wartenAufTipp() const;

    // ---- triggers
    // At the end of the owner's start-up: subscribes the feed when signed in.
    void start();
    // After a network change or a wake: jobs waiting for a tap, the subscription, the reload.
    void resume();
    void handleForeground(std::function<void()> done = {});
    void handleNotificationTap(const QUuid &id, std::function<void()> done = {});
    // The owner's calls changed: deferred jobs younger than 30 s are tried again.
    void retryDeferred();

    // ---- installed in the account and the feed; public for the owner's tests
    void handleSessionChange(const std::optional<ZelvanoSession> &session);
    void handleRealtimeChange(const RealtimeChange &change);
    void reload(std::function<void()> done = {});

    // The one decision procedure for a job; `done` runs when it has ended.
    void process(const QUuid &id, const QString &quelle, bool ausMitteilung = false, bool nachNeuregistrierung = false,
                 std::function<void()> done = {});

    ZelvanoRealtime &realtime() { return *realtime_; }
    // The description of a failure for a log line, at most 80 characters.
    static QString shortErrorText(const ZelvanoFailure &failure);

private:
    struct Wartend {
        TaskHandle task;
        // Tells a timer that fired from one that belongs to a replaced or settled entry.
        quint64 token = 0;
        std::optional<Waehlauftrag> auftrag;
    };

    Clock &clock() const;
    void writeLog(const QString &line) const;
    void prune();
    void markHandled(const QUuid &id);
    void claim(const QUuid &id, const QString &quelle, bool ausMitteilung, bool nachNeuregistrierung,
               std::function<void()> done);
    void claimAnswered(const QUuid &id, const QString &quelle, const WaehlauftragClaimAntwort &answer,
                       std::function<void()> done);
    void claimFailed(const QUuid &id, const QString &quelle, bool ausMitteilung, bool nachNeuregistrierung,
                     const ZelvanoFailure &failure, std::function<void()> done);
    void announceInBackground(const QUuid &id, const QString &quelle, std::function<void()> done);
    void backgroundReadAnswered(const QUuid &id, const QString &quelle,
                                const QList<WaehlauftragClaimAntwort::Auftrag> &rows);
    void startTimeoutFired(const QUuid &id, quint64 token);
    void notificationExpired(const QUuid &id, quint64 token);
    void reportStatus(const QUuid &id, WaehlauftragStatus status, const std::optional<QString> &text,
                      std::function<void()> done);
    void subscribeWith(const ZelvanoSession &session);
    void processInOrder(QList<QUuid> ids, const QString &quelle, std::function<void()> done);
    // Runs `work` as a task of its own on the main thread, unless the manager is gone by then.
    void post(std::function<void()> work);

    WaehlauftragKonto konto_;
    std::unique_ptr<ZelvanoRealtime> realtime_;
    quint64 nextToken_ = 0;

    // Times are monotonic clock readings in milliseconds: ages do not jump with the wall clock.
    std::map<QUuid, qint64> verarbeitet_;
    QSet<QUuid> laufendeClaims_;
    std::map<QUuid, Wartend> wartenAufStart_;
    std::map<QUuid, qint64> zurueckgestellt_;
    std::map<QUuid, Wartend> wartenAufTipp_;
};

} // namespace kavoro
