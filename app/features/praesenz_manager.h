#pragma once

// Reads and sets the presence of this device's extension at the service and keeps it for
// the screens and for the do-not-disturb rule.

#include "features/praesenz.h"
#include "features/request_context.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "service/zelvano_session_source.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kavoro {

class PraesenzManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavoro::Praesenz praesenz READ praesenz NOTIFY praesenzChanged)
    // A load or a set is running.
    Q_PROPERTY(bool laedt READ laedt NOTIFY laedtChanged)
    // Empty while there is no error.
    Q_PROPERTY(QString fehler READ fehlerText NOTIFY fehlerChanged)
    // Invalid before the first successful load or set.
    Q_PROPERTY(QDateTime aktualisiertAm READ aktualisiertAmWert NOTIFY aktualisiertAmChanged)

public:
    PraesenzManager(ZelvanoSessionSource &account, Clock &clock, QObject *parent = nullptr);
    ~PraesenzManager() override;

    void setLog(LogSink log) { log_ = std::move(log); }

    // The extension of the account's provisioning status. A new id resets the presence,
    // error and load time, drops whatever still runs for the previous extension and, when
    // present, starts loading at once.
    void setNebenstelle(const std::optional<QString> &nebenstelleId);
    const std::optional<QString> &nebenstelleId() const { return nebenstelleId_; }

    // Reads the presence; does nothing without extension or while a load or set runs.
    void load();
    // Sets the presence; `done` answers true when the service accepted it and its answer was
    // applied. Without extension, or while another set runs, it answers false at once
    // (before returning) and sends nothing. A set made while a load runs is sent, and the
    // load's answer, which cannot know it, is dropped.
    void setPraesenz(PraesenzStatus status, const std::optional<QDateTime> &bis, const std::optional<QString> &grund,
                     std::function<void(bool)> done = {});

    const Praesenz &praesenz() const { return praesenz_; }
    bool laedt() const { return laedt_; }
    const std::optional<QString> &fehler() const { return fehler_; }
    const std::optional<QDateTime> &aktualisiertAm() const { return aktualisiertAm_; }
    QString fehlerText() const { return fehler_.value_or(QString()); }
    QDateTime aktualisiertAmWert() const { return aktualisiertAm_.value_or(QDateTime()); }

    // The user-facing text of a failed load or set.
    static QString errorText(const ZelvanoFailure &failure);

signals:
    void praesenzChanged();
    void laedtChanged();
    void fehlerChanged();
    void aktualisiertAmChanged();
    // Any of the four above.
    void changed();

private:
    struct Zeile;
    struct Antwort;

    void loadFinished(quint64 serial, const QString &nebenstelleId, ZelvanoResult<QList<Zeile>> result);
    void setFinished(quint64 serial, const QString &nebenstelleId, PraesenzStatus requested,
                     ZelvanoResult<Antwort> result, const std::function<void(bool)> &done);
    void abandonLoad();
    void updateLaedt();
    void setPraesenzWert(const Praesenz &praesenz);
    void setFehler(std::optional<QString> fehler);
    void setAktualisiertAm(std::optional<QDateTime> time);
    void logLine(const QString &line) const;

    ZelvanoSessionSource &account_;
    Clock &clock_;
    LogSink log_;
    Praesenz praesenz_;
    bool laedt_ = false;
    std::optional<QString> fehler_;
    std::optional<QDateTime> aktualisiertAm_;
    std::optional<QString> nebenstelleId_;

    // The running load: its requests are dropped with the context.
    bool ladeLaeuft_ = false;
    RequestContext ladeContext_;
    quint64 ladeSerial_ = 0;
    // The running set; an answer whose serial is no longer current belongs to a previous
    // extension and is dropped.
    bool setzenLaeuft_ = false;
    quint64 setzenSerial_ = 0;
};

} // namespace kavoro
