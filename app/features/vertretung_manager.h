#pragma once

// The substitution of this device's extension: its substitution call flows, which of them
// the extension uses, the service's voice agents; sets and removes the substitution through
// the service's function "softphone-callflow".

#include "features/request_context.h"
#include "features/vertretung.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "service/zelvano_session_source.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace kavoro {

class VertretungManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<kavoro::Vertretung> vertretungen READ vertretungen NOTIFY vertretungenChanged)
    // Empty while the extension uses no substitution.
    Q_PROPERTY(QString aktiveVertretungId READ aktiveVertretungIdText NOTIFY aktiveVertretungIdChanged)
    Q_PROPERTY(QList<kavoro::VoiceAgentZiel> agenten READ agenten NOTIFY agentenChanged)
    Q_PROPERTY(bool laedt READ laedt NOTIFY laedtChanged)
    // An activation or a removal is running.
    Q_PROPERTY(bool schaltet READ schaltet NOTIFY schaltetChanged)
    // Empty while there is no error.
    Q_PROPERTY(QString fehler READ fehlerText NOTIFY fehlerChanged)
    // Invalid before the first applied load.
    Q_PROPERTY(QDateTime aktualisiertAm READ aktualisiertAmWert NOTIFY aktualisiertAmChanged)

public:
    VertretungManager(ZelvanoSessionSource &account, Clock &clock, QObject *parent = nullptr);
    ~VertretungManager() override;

    void setLog(LogSink log) { log_ = std::move(log); }

    // The extension of the account's provisioning status. A new id empties the lists, the
    // active substitution, the error and the load time, drops whatever still runs for the
    // previous extension and, when present, starts loading at once.
    void setNebenstelle(const std::optional<QString> &nebenstelleId);
    const std::optional<QString> &nebenstelleId() const { return nebenstelleId_; }

    // Reads the call flows, the extension's row and the voice agents, in this order.
    void load();
    // Sets `vertretung` (its id and name are used) as the extension's substitution; `done`
    // answers true when the service accepted it and the result was applied. Without
    // extension or while a switch runs it answers false at once and sends nothing.
    void activateVertretung(const Vertretung &vertretung, std::function<void(bool)> done = {});
    // Removes the extension's substitution; answers as activateVertretung.
    void removeVertretung(std::function<void(bool)> done = {});

    const QList<Vertretung> &vertretungen() const { return vertretungen_; }
    const std::optional<QString> &aktiveVertretungId() const { return aktiveVertretungId_; }
    const QList<VoiceAgentZiel> &agenten() const { return agenten_; }
    bool laedt() const { return laedt_; }
    bool schaltet() const { return schaltet_; }
    const std::optional<QString> &fehler() const { return fehler_; }
    const std::optional<QDateTime> &aktualisiertAm() const { return aktualisiertAm_; }
    QString aktiveVertretungIdText() const { return aktiveVertretungId_.value_or(QString()); }
    QString fehlerText() const { return fehler_.value_or(QString()); }
    QDateTime aktualisiertAmWert() const { return aktualisiertAm_.value_or(QDateTime()); }

    // Agents with status "veroeffentlicht" and a phone number, in list order.
    QList<VoiceAgentZiel> verfuegbareAgenten() const;
    // The first call flow whose id is the active one.
    std::optional<Vertretung> aktiveVertretung() const;

    // The user-facing text of a failed load or switch.
    static QString errorText(const ZelvanoFailure &failure);

signals:
    void vertretungenChanged();
    void aktiveVertretungIdChanged();
    void agentenChanged();
    void laedtChanged();
    void schaltetChanged();
    void fehlerChanged();
    void aktualisiertAmChanged();
    // Any of the above.
    void changed();

private:
    struct NebenstelleZeile;
    struct Antwort;
    struct Laden;

    void readNebenstelle(quint64 serial);
    void readAgenten(quint64 serial);
    void loadSucceeded(quint64 serial, QList<VoiceAgentZiel> agenten);
    void loadFailed(quint64 serial, const ZelvanoFailure &failure);
    bool isCurrentLoad(quint64 serial) const;
    void abandonLoad();

    // One activation or removal: `applied` is the new active id, `success` the log line
    // of an applied switch, `failurePrefix` the start of the failure's log line.
    void schalten(QJsonObject body, std::optional<QString> applied, QString success, QString failurePrefix,
                  std::function<void(bool)> done);
    void schaltenBeendet(quint64 serial, const QString &nebenstelleId, ZelvanoResult<Antwort> result,
                         const std::optional<QString> &applied, const QString &success, const QString &failurePrefix,
                         const std::function<void(bool)> &done);

    void setVertretungen(QList<Vertretung> vertretungen);
    void setAktiveVertretungId(std::optional<QString> id);
    void setAgenten(QList<VoiceAgentZiel> agenten);
    void setLaedt(bool laedt);
    void setSchaltet(bool schaltet);
    void setFehler(std::optional<QString> fehler);
    void setAktualisiertAm(std::optional<QDateTime> time);
    void logLine(const QString &line) const;

    ZelvanoSessionSource &account_;
    Clock &clock_;
    LogSink log_;
    QList<Vertretung> vertretungen_;
    std::optional<QString> aktiveVertretungId_;
    QList<VoiceAgentZiel> agenten_;
    bool laedt_ = false;
    bool schaltet_ = false;
    std::optional<QString> fehler_;
    std::optional<QDateTime> aktualisiertAm_;
    std::optional<QString> nebenstelleId_;

    std::unique_ptr<Laden> laden_;
    quint64 ladeSerial_ = 0;
    // The running switch; an answer whose serial is no longer current is dropped.
    quint64 schaltSerial_ = 0;
    // Counts starts and ends of switches, so a load can tell that one overlapped it.
    quint64 schaltEreignisse_ = 0;
};

} // namespace kavoro
