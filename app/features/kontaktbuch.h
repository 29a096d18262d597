#pragma once

// The signed-in user's phone book: the service table "contacts", read page by page, ordered
// by sort key, kept in a cache file per user so names are there at once after a start, and
// indexed by normalised number so callers and call-list entries can be named.

#include "features/kontakt.h"
#include "features/request_context.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "service/zelvano_authorised.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace kavoro {

class Kontaktbuch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<kavoro::Kontakt> kontakte READ kontakte NOTIFY kontakteChanged)
    Q_PROPERTY(Zustand zustand READ zustand NOTIFY zustandChanged)
    // Empty while there is no error.
    Q_PROPERTY(QString fehler READ fehlerText NOTIFY fehlerChanged)
    // Invalid while the list was never loaded.
    Q_PROPERTY(QDateTime aktualisiertAm READ aktualisiertAmWert NOTIFY aktualisiertAmChanged)

public:
    enum class Zustand { leer, laedt, bereit, fehler };
    Q_ENUM(Zustand)

    // Rows per page; a full page asks for the next one.
    static constexpr int kSeitengroesse = 1000;
    // A list older than this is loaded again.
    static constexpr qint64 kVeraltetNachSekunden = 900;

    Kontaktbuch(ZelvanoSessionSource &account, Clock &clock, QObject *parent = nullptr);
    ~Kontaktbuch() override;

    void setLog(LogSink log) { log_ = std::move(log); }

    // The account's session whenever the signed-in user changes (only its user id is used);
    // none when no session is left. The same user again only checks staleness.
    void handleSessionChange(const std::optional<ZelvanoSession> &session);
    // Loads when a user is set and the list is empty, never loaded, or 900 s or more old.
    void loadIfStale();
    // Loads unless no user is set or a load runs.
    void load();

    // The whole list for a blank text; else the contacts that match it, in list order.
    QList<Kontakt> search(const QString &text) const;
    // The contact owning the number (compared in normalised form).
    std::optional<Kontakt> kontaktForNummer(const QString &nummer) const;
    std::optional<QString> nameForNummer(const QString &nummer) const;

    const QList<Kontakt> &kontakte() const { return kontakte_; }
    Zustand zustand() const { return zustand_; }
    const std::optional<QString> &fehler() const { return fehler_; }
    const std::optional<QDateTime> &aktualisiertAm() const { return aktualisiertAm_; }
    const std::optional<QString> &nutzerId() const { return nutzerId_; }
    bool laeuftLaden() const { return bool(ladeTask_); }

    QString fehlerText() const { return fehler_.value_or(QString()); }
    QDateTime aktualisiertAmWert() const { return aktualisiertAm_.value_or(QDateTime()); }

    // "kontakte-" + the user id reduced to letters, numbers and "-" + ".json". A reduced id
    // longer than maxCacheIdBytes (UTF-8) is cut there and followed by "-" and 16 hex digits
    // of the whole id's SHA-256, so that the name fits the file system's 255 bytes.
    static QString cacheFileName(const QString &nutzerId);
    static constexpr qsizetype maxCacheIdBytes = 200;
    // The cache file in the application-data folder (created when missing).
    static QString cacheFilePath(const QString &nutzerId);

signals:
    void kontakteChanged();
    void zustandChanged();
    void fehlerChanged();
    void aktualisiertAmChanged();
    // Any of the four above.
    void changed();

private:
    struct Zeile;
    struct LadeTask;

    void readPage();
    void pageRead(quint64 serial, ZelvanoResult<QList<Zeile>> result);
    void finishLoad();
    void failLoad(const ZelvanoFailure &failure);
    void cancelLoad();

    void applyList(QList<Kontakt> kontakte, std::optional<QDateTime> aktualisiertAm);
    void setZustand(Zustand zustand);
    void setFehler(std::optional<QString> fehler);
    void writeCache(const QList<Kontakt> &kontakte) const;
    void logLine(const QString &line) const;

    ZelvanoSessionSource &account_;
    Clock &clock_;
    LogSink log_;
    QList<Kontakt> kontakte_;
    Zustand zustand_ = Zustand::leer;
    std::optional<QString> fehler_;
    std::optional<QDateTime> aktualisiertAm_;
    QHash<QString, qsizetype> index_;
    // One per contact, in list order.
    QList<KontaktSuchform> suchformen_;
    std::unique_ptr<LadeTask> ladeTask_;
    quint64 ladeSerial_ = 0;
    std::optional<QString> nutzerId_;
};

using KontaktbuchZustand = Kontaktbuch::Zustand;

} // namespace kavoro
