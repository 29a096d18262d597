#pragma once

// The signed-in user's phone book: the service table "contacts", read page by page, ordered
// by sort key, kept in a cache file per user so names are there at once after a start, and
// indexed by normalised number so callers and call-list entries can be named.

#include "features/kontakt.h"
#include "features/request_context.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "service/zelvano_session_source.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavoro {

// A list of contacts prepared once, off the UI thread, and from then on only read: the
// contacts in book order, one search form per contact (folded texts, number digits and
// normalised numbers, in one block with the contact's own texts), the section each contact
// files under and the number index. The contact book and the phone book screen share one, so
// a visit of the screen works out no contact again.
struct KontaktBestand {
    QList<Kontakt> kontakte;
    // One per contact, in list order.
    QList<KontaktSuchform> formen;
    // The section keys (abschnittSchluessel), each once, in order of first use; and per
    // contact, in list order, the position of its key there.
    QStringList abschnittsSchluessel;
    std::vector<int> abschnitt;
    // Normalised number to the position of the contact that owns it.
    QHash<QString, qsizetype> index;

    // Prepares `kontakte` as they are ordered; `schluessel` are their sort keys when at hand
    // (same length), else they are worked out.
    static std::shared_ptr<const KontaktBestand> aus(QList<Kontakt> kontakte, const QList<QString> &schluessel = {});
    static const std::shared_ptr<const KontaktBestand> &leer();
};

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

    // The whole list for a blank text; else the contacts that match it, in list order. With
    // `hoechstens` not negative, only the first that many of them.
    QList<Kontakt> search(const QString &text, qsizetype hoechstens = -1) const;
    // The contact owning the number (compared in normalised form).
    std::optional<Kontakt> kontaktForNummer(const QString &nummer) const;
    std::optional<QString> nameForNummer(const QString &nummer) const;

    const QList<Kontakt> &kontakte() const { return bestand_->kontakte; }
    // The prepared list behind kontakte(); replaced as a whole, never changed in place.
    const std::shared_ptr<const KontaktBestand> &bestand() const { return bestand_; }
    Zustand zustand() const { return zustand_; }
    const std::optional<QString> &fehler() const { return fehler_; }
    const std::optional<QDateTime> &aktualisiertAm() const { return aktualisiertAm_; }
    const std::optional<QString> &nutzerId() const { return nutzerId_; }
    // A load runs, or the cache is still being read (a load may follow).
    bool laeuftLaden() const { return bool(ladeTask_) || bool(wiederherstellung_); }
    // The cache of the user just signed in is still being read.
    bool stelltWiederHer() const { return bool(wiederherstellung_); }
    // Waits until the worker has done everything handed to it (cache reads and writes, list
    // preparation) and delivers what it finished. For shutdown and tests.
    void warteAufArbeit();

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
    void pageRead(quint64 serial, ZelvanoResult<QList<Kontakt>> result);
    void finishLoad();
    void failLoad(const ZelvanoFailure &failure);
    void cancelLoad();

    struct Ergebnis;
    struct Briefkasten;
    // Runs `arbeit` on the worker; its result reaches `fertig` on the UI thread unless the
    // book is gone by then.
    void aufArbeiter(std::function<std::shared_ptr<Ergebnis>()> arbeit,
                     std::function<void(Kontaktbuch &, std::shared_ptr<Ergebnis>)> fertig);
    void wiederhergestellt(quint64 generation, const std::shared_ptr<Ergebnis> &ergebnis);
    void vorbereitet(quint64 generation, quint64 serial, const std::shared_ptr<Ergebnis> &ergebnis);

    // Drops the reference on the worker: when it is the last one of a list, freeing tens of
    // thousands of contacts is work the UI thread need not wait for.
    template <typename T> void aufArbeiterLoslassen(std::shared_ptr<T> gehalten)
    {
        if (gehalten) arbeiter_.start([gehalten = std::move(gehalten)]() mutable { gehalten.reset(); });
    }
    // Hands the memory freed by the worker's lists back to the system, a while after the last.
    void speicherSpaeterZurueckgeben();
    void applyList(std::shared_ptr<const KontaktBestand> bestand, std::optional<QDateTime> aktualisiertAm,
                   std::optional<bool> gleichWieVorher = std::nullopt);
    void setZustand(Zustand zustand);
    void setFehler(std::optional<QString> fehler);
    void writeCache(std::shared_ptr<const KontaktBestand> bestand);
    void logLine(const QString &line) const;

    ZelvanoSessionSource &account_;
    Clock &clock_;
    LogSink log_;
    std::shared_ptr<const KontaktBestand> bestand_;
    Zustand zustand_ = Zustand::leer;
    std::optional<QString> fehler_;
    std::optional<QDateTime> aktualisiertAm_;
    std::unique_ptr<LadeTask> ladeTask_;
    quint64 ladeSerial_ = 0;
    std::optional<QString> nutzerId_;
    // Each list the worker prepares carries the generation it was started in; only the
    // newest may be applied, so a slow cache read never overwrites a later load and nothing
    // of a user reaches the screen after that user has gone.
    quint64 generation_ = 0;
    // The generation of the cache read still running, if any.
    std::optional<quint64> wiederherstellung_;
    // One thread: cache reads, writes and removals happen in the order they were asked for.
    QThreadPool arbeiter_;
    std::shared_ptr<Briefkasten> briefkasten_;
    TaskHandle rueckgabe_;
};

using KontaktbuchZustand = Kontaktbuch::Zustand;

} // namespace kavoro
