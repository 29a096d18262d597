#pragma once

// Starts the dial jobs the dial-job manager won for this device, and settles each start
// exactly once: the job's call is placed (reported "gestartet"), or the job is reported
// "fehlgeschlagen" or "abgebrochen". Every report is preceded by the manager's finishStart,
// which answers true only once per job, so no job is ever reported twice.
//
// A job that arrives while the line is not registered waits for the registration, under one
// deadline for the whole queue; a failed registration is tried again a little later. The
// dial-job card (waehlauftragVorbelegung) tells the user what happens to the newest job.
//
// It knows the phone and the manager only through the two small interfaces below, so that
// it runs without either.

#include "domain/registration_state.h"
#include "features/waehlauftrag.h"
#include "features/waehlauftrag_status.h"
#include "features/waehlauftrag_vorbelegung.h"
#include "platform/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace kavoro {

class WaehlauftragStarter : public QObject {
    Q_OBJECT
public:
    // How long dial jobs wait for the registration, and how long after a failed attempt
    // the registration is tried again for them.
    static constexpr std::chrono::seconds registrierungTimeout{20};
    static constexpr std::chrono::seconds registrierungRetry{3};

    // What the starter asks of the phone.
    class Phone {
    public:
        virtual ~Phone() = default;
        // The bridge's account for calls; none while the phone has no complete SIP account.
        virtual std::optional<int32_t> account() const = 0;
        virtual RegistrationState registration() const = 0;
        virtual bool hasCalls() const = 0;
        virtual bool canPlaceCall() const = 0;
        // Places the job's call; its outcome comes back through callPlaced or startFailed.
        virtual void placeCall(const Waehlauftrag &auftrag) = 0;
        // Asks the bridge to register the account and shows the registration as pending.
        virtual void triggerRegistration(int32_t account) = 0;
        virtual void showMainWindow() = 0;
        virtual void log(const QString &line) = 0;
    };

    // What the starter asks of the dial-job manager.
    class Manager {
    public:
        virtual ~Manager() = default;
        // Whether the manager still waits for the job's start to be settled.
        virtual bool waitsForStart(const QUuid &auftragId) const = 0;
        // True only the first time for a job: only then is its start reported.
        virtual bool finishStart(const QUuid &auftragId) = 0;
        virtual void report(const QUuid &auftragId, WaehlauftragStatus status, const QString &text) = 0;
    };

    // Both must outlive the starter; timers run on `clock`.
    WaehlauftragStarter(Phone &phone, Manager &manager, Clock &clock, QObject *parent = nullptr);
    ~WaehlauftragStarter() override;

    // The dial-job card; none when no job is shown.
    std::optional<WaehlauftragVorbelegung> vorbelegung() const { return vorbelegung_; }
    // Dial jobs waiting for the registration, in the order they arrived.
    QList<Waehlauftrag> wartende() const { return wartende_; }

    // Whether the device may take a dial job now (the manager's question).
    bool canStart() const;
    // A job the manager won for this device: dialled at once, or after the registration.
    void start(const Waehlauftrag &auftrag);

    // The registration while jobs wait.
    void registrationSucceeded();
    void registrationFailed(int statusCode, const QString &reason);
    // Every waiting job is reported failed with `grund`; the card stays (as not automatic
    // any more) or goes.
    void abandon(const QString &grund, bool karteBehalten);

    // What became of a job's call (the phone's placeCall reports here).
    void callPlaced(qint32 callId, const QUuid &auftragId);
    // The call was not placed; with a text for the card, the card says so.
    void startFailed(const QUuid &auftragId, const QString &grund, const std::optional<QString> &kartenText);
    void callEnded(qint32 callId);

    // The card's buttons. "Anrufen" answers a number the phone dials as the user's own call
    // (when the job cannot start by itself); "Verwerfen" reports a waiting job as dropped.
    std::optional<QString> callVorbelegung();
    void discardVorbelegung();

signals:
    void vorbelegungChanged();

private:
    void startNow(const Waehlauftrag &auftrag);
    void startOrGiveUp(const Waehlauftrag &auftrag);
    void deadlinePassed();
    void reRegister(int32_t account);
    void cancelTimers();
    void removeWartenden(const QUuid &auftragId);
    // finishStart now and, when it answers true, the report in a task of its own, so that
    // nothing of the phone's state changes under the caller.
    void settle(const QUuid &auftragId, WaehlauftragStatus status, const QString &text);
    void karteNichtGestartet(const QUuid &auftragId, const QString &fehlerText);
    void setVorbelegung(const std::optional<WaehlauftragVorbelegung> &vorbelegung);
    void releaseFiredTask(TaskHandle &task);

    Phone &phone_;
    Manager &manager_;
    Clock &clock_;
    std::optional<WaehlauftragVorbelegung> vorbelegung_;
    QList<Waehlauftrag> wartende_;
    // One deadline for the whole queue; the pending retry of a failed registration.
    TaskHandle frist_;
    TaskHandle neuRegistrieren_;
    // Bridge call identifier -> the dial job the call was placed for.
    QHash<qint32, QUuid> auftragByCall_;
};

} // namespace kavoro
