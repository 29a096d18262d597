#include "kontaktbuch.h"

#include "features/kontakt_cache.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"
#include "features/feature_text.h"
#include "platform/app_paths.h"
#include "platform/files.h"
#include "service/json_fields.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <numeric>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kavoro {

namespace {

const QString kCountryCode = QStringLiteral("49");
const QString kTable = QStringLiteral("contacts");

std::optional<KontaktCache> readCacheFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return KontaktCache::lies(file.readAll());
}

bool isLetterOrNumber(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

} // namespace

std::shared_ptr<const KontaktBestand> KontaktBestand::aus(QList<Kontakt> kontakte, const QList<QString> &schluessel)
{
    auto bestand = std::make_shared<KontaktBestand>();
    bestand->kontakte = std::move(kontakte);
    bestand->kontakte.squeeze();
    const qsizetype anzahl = bestand->kontakte.size();
    const bool mitSchluessel = schluessel.size() == anzahl;
    bestand->formen.reserve(anzahl);
    bestand->abschnitt.reserve(size_t(anzahl));
    // Names, companies, types and labels repeat across a phone book: each distinct text is
    // held once and shared by every contact that has it; every other text of a contact
    // moves into its search form's block.
    KontaktTextVorrat vorrat;
    // Neighbours in book order mostly share the initial: its section is worked out once per
    // run of equal initials.
    QHash<QString, int> abschnittNummer;
    QString letzterAnfang;
    int letzterAbschnitt = -1;
    std::vector<int> ranks;
    ranks.reserve(size_t(anzahl));
    for (qsizetype i = 0; i < anzahl; ++i) {
        Kontakt &kontakt = bestand->kontakte[i];
        const QString anfang = firstCharacter(mitSchluessel ? schluessel.at(i) : kontakt.sortierSchluessel());
        if (letzterAbschnitt < 0 || anfang != letzterAnfang) {
            const QString key = abschnittSchluessel(anfang);
            auto it = abschnittNummer.constFind(key);
            if (it == abschnittNummer.constEnd()) {
                it = abschnittNummer.insert(key, int(bestand->abschnittsSchluessel.size()));
                bestand->abschnittsSchluessel.append(key);
            }
            letzterAnfang = anfang;
            letzterAbschnitt = *it;
        }
        bestand->abschnitt.push_back(letzterAbschnitt);
        ranks.push_back(kontakt.indexRang());
        bestand->formen.append(KontaktSuchform::verdichte(kontakt, &vorrat));
    }

    // For each number the contact of the lowest rank owns it; within a rank the first in
    // list order.
    std::vector<qsizetype> byRank(static_cast<size_t>(anzahl));
    std::iota(byRank.begin(), byRank.end(), 0);
    std::stable_sort(byRank.begin(), byRank.end(),
                     [&ranks](qsizetype a, qsizetype b) { return ranks[size_t(a)] < ranks[size_t(b)]; });
    bestand->index.reserve(anzahl);
    for (qsizetype i : byRank) {
        const KontaktSuchform &form = bestand->formen.at(i);
        for (qsizetype n = 0; n < form.nummernAnzahl(); ++n) {
            const std::optional<QString> normalisiert = form.normalisiert(n);
            if (!normalisiert) continue;
            // One look-up: the entry is new exactly when the index grew.
            const qsizetype vorher = bestand->index.size();
            qsizetype &besitzer = bestand->index[*normalisiert];
            if (bestand->index.size() != vorher) besitzer = i;
        }
    }
    return bestand;
}

const std::shared_ptr<const KontaktBestand> &KontaktBestand::leer()
{
    static const std::shared_ptr<const KontaktBestand> empty = std::make_shared<const KontaktBestand>();
    return empty;
}

// What the worker hands back: a prepared list, and for a cache read its time.
struct Kontaktbuch::Ergebnis {
    std::shared_ptr<const KontaktBestand> bestand;
    std::optional<QDateTime> aktualisiertAm;
    // Compared on the worker with the list held when the work began.
    std::shared_ptr<const KontaktBestand> vorher;
    bool gleichWieVorher = false;
};

// Where the worker posts its results. The book clears `ziel` before it goes, under the
// lock, so a result finished later finds no one to post to.
struct Kontaktbuch::Briefkasten {
    QMutex mutex;
    Kontaktbuch *ziel = nullptr;
    // The user whose contacts the book holds now; a cache write for anyone else is skipped,
    // so that it cannot bring back a file removed at a sign-out or a change of user.
    std::optional<QString> nutzer;

    void setNutzer(const std::optional<QString> &id)
    {
        QMutexLocker lock(&mutex);
        nutzer = id;
    }
    bool haeltNutzer(const QString &id)
    {
        QMutexLocker lock(&mutex);
        return nutzer == id;
    }
};

// One row of the table "contacts" as the service delivers it.
struct Kontaktbuch::Zeile {
    struct Rufnummer {
        QString phoneNumber;
        std::optional<QString> label;
        std::optional<bool> isPrimary;
    };
    QString id;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> companyName;
    std::optional<QString> contactType;
    std::optional<bool> isSpam;
    QList<Rufnummer> contactPhoneNumbers;

    static std::optional<Zeile> decode(const QJsonValue &value)
    {
        JsonFields fields(value);
        Zeile zeile;
        zeile.id = fields.text(QStringLiteral("id"));
        zeile.firstName = fields.optionalText(QStringLiteral("first_name"));
        zeile.lastName = fields.optionalText(QStringLiteral("last_name"));
        zeile.companyName = fields.optionalText(QStringLiteral("company_name"));
        zeile.contactType = fields.optionalText(QStringLiteral("contact_type"));
        zeile.isSpam = fields.optionalFlag(QStringLiteral("is_spam"));
        if (!fields.ok()) return std::nullopt;
        const QJsonValue numbers = fields.object().value(QLatin1String("contact_phone_numbers"));
        if (numbers.isUndefined() || numbers.isNull()) return zeile;
        if (!numbers.isArray()) return std::nullopt;
        for (const QJsonValue &entry : numbers.toArray()) {
            JsonFields number(entry);
            Rufnummer r;
            r.phoneNumber = number.text(QStringLiteral("phone_number"));
            r.label = number.optionalText(QStringLiteral("label"));
            r.isPrimary = number.optionalFlag(QStringLiteral("is_primary"));
            if (!number.ok()) return std::nullopt;
            zeile.contactPhoneNumbers.append(std::move(r));
        }
        return zeile;
    }

    Kontakt kontakt() const
    {
        // Names and numbers are other people's text: no control or format character is
        // kept (a direction override would turn a name around in every list).
        auto clean = [](const std::optional<QString> &text) -> std::optional<QString> {
            if (!text) return std::nullopt;
            return ohneSteuerzeichen(*text);
        };
        Kontakt k{id, clean(firstName), clean(lastName), clean(companyName), contactType, isSpam.value_or(false), {}};
        for (const Rufnummer &r : contactPhoneNumbers) {
            const QString nummer = trimSpaces(ohneSteuerzeichen(r.phoneNumber));
            if (nummer.isEmpty()) continue;
            k.rufnummern.append(
                KontaktRufnummer{nummer, ohneSteuerzeichen(r.label.value_or(QString())), r.isPrimary.value_or(false)});
        }
        return k;
    }

    // A row straight into its contact; runs on the client's decoding thread.
    static std::optional<Kontakt> decodeKontakt(const QJsonValue &value)
    {
        std::optional<Zeile> zeile = decode(value);
        if (!zeile) return std::nullopt;
        return zeile->kontakt();
    }
};

// The running load: its requests, the user it reads for and the contacts read so far.
struct Kontaktbuch::LadeTask {
    RequestContext context;
    quint64 serial = 0;
    QString nutzerId;
    // Page by page as they come; joined on the worker. Appended to one list here, a large
    // book's list grew (and was copied to fresh memory) on the UI thread page after page.
    QList<QList<Kontakt>> seiten;
    int offset = 0;
};

Kontaktbuch::Kontaktbuch(ZelvanoSessionSource &account, Clock &clock, QObject *parent)
    : QObject(parent), account_(account), clock_(clock), bestand_(KontaktBestand::leer()),
      briefkasten_(std::make_shared<Briefkasten>())
{
    briefkasten_->ziel = this;
    arbeiter_.setMaxThreadCount(1);
    arbeiter_.setObjectName(QStringLiteral("Kontaktbuch"));
}

Kontaktbuch::~Kontaktbuch()
{
    {
        QMutexLocker lock(&briefkasten_->mutex);
        briefkasten_->ziel = nullptr;
    }
    // A cache write under way is finished, so the file on disk is whole.
    arbeiter_.waitForDone();
}

void Kontaktbuch::aufArbeiter(std::function<std::shared_ptr<Ergebnis>()> arbeit,
                              std::function<void(Kontaktbuch &, std::shared_ptr<Ergebnis>)> fertig)
{
    arbeiter_.start([briefkasten = briefkasten_, arbeit = std::move(arbeit), fertig = std::move(fertig)] {
        std::shared_ptr<Ergebnis> ergebnis = arbeit();
        if (fertig) {
            QMutexLocker lock(&briefkasten->mutex);
            if (Kontaktbuch *ziel = briefkasten->ziel)
                QMetaObject::invokeMethod(
                    ziel,
                    [ziel, fertig, ergebnis]() mutable {
                        fertig(*ziel, ergebnis);
                        // It may hold the only reference to the list it replaced.
                        ziel->aufArbeiterLoslassen(std::move(ergebnis));
                        ziel->speicherSpaeterZurueckgeben();
                    },
                    Qt::QueuedConnection);
        }
        ergebnis.reset();
    });
}

void Kontaktbuch::speicherSpaeterZurueckgeben()
{
#ifdef __GLIBC__
    // Decoding and preparing a large list leaves megabytes of freed memory that the allocator
    // would otherwise keep for good. Giving it back locks each heap of the process in turn,
    // the UI thread's too, for tens of milliseconds: done once the book has been quiet for a
    // while, not in the busy moments after a start or a load, when the UI thread would wait.
    rueckgabe_ = clock_.schedule(std::chrono::seconds(2), [this] { arbeiter_.start([] { malloc_trim(0); }); });
#endif
}

void Kontaktbuch::warteAufArbeit()
{
    arbeiter_.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QString Kontaktbuch::cacheFileName(const QString &nutzerId)
{
    QString kept;
    for (const char32_t c : nutzerId.toUcs4())
        if (c == U'-' || isLetterOrNumber(c)) kept += QString::fromUcs4(&c, 1);
    // A file name holds at most 255 bytes. An identifier too long for it keeps its first
    // characters and gets a digest of the whole identifier, so that two long identifiers
    // that begin alike still name two files.
    if (kept.toUtf8().size() > maxCacheIdBytes) {
        QString cut;
        for (const char32_t c : kept.toUcs4()) {
            const QString ch = QString::fromUcs4(&c, 1);
            if ((cut + ch).toUtf8().size() > maxCacheIdBytes) break;
            cut += ch;
        }
        const QByteArray digest = QCryptographicHash::hash(nutzerId.toUtf8(), QCryptographicHash::Sha256).toHex();
        kept = cut + QLatin1Char('-') + QString::fromLatin1(digest.left(16));
    }
    return QStringLiteral("kontakte-") + kept + QStringLiteral(".json");
}

QString Kontaktbuch::cacheFilePath(const QString &nutzerId)
{
    return appDataDir() + QLatin1Char('/') + cacheFileName(nutzerId);
}

void Kontaktbuch::handleSessionChange(const std::optional<ZelvanoSession> &session)
{
    if (!session) {
        cancelLoad();
        ++generation_;
        wiederherstellung_.reset();
        if (nutzerId_) {
            const QString path = cacheFilePath(*nutzerId_);
            QFile::remove(path);
            // Again after any write still queued, so that none brings the file back.
            aufArbeiter(
                [path] {
                    QFile::remove(path);
                    return std::shared_ptr<Ergebnis>();
                },
                nullptr);
        }
        nutzerId_.reset();
        briefkasten_->setNutzer(std::nullopt);
        applyList(KontaktBestand::leer(), std::nullopt);
        setZustand(Zustand::leer);
        setFehler(std::nullopt);
        return;
    }
    if (nutzerId_ && *nutzerId_ == session->userId) {
        loadIfStale();
        return;
    }

    // The previous user's load could only be dropped when it ends; ending it now lets the
    // new user's load start at once. The previous user's error text is not the new user's.
    cancelLoad();
    nutzerId_ = session->userId;
    briefkasten_->setNutzer(nutzerId_);
    setFehler(std::nullopt);
    // The previous user's contacts go at once; the new user's cache is read, decoded and
    // prepared on the worker (tens of thousands of contacts take a good part of a second)
    // and shown when ready. The staleness check waits for it: the cache decides whether
    // the service is asked.
    applyList(KontaktBestand::leer(), std::nullopt);
    setZustand(Zustand::leer);
    const quint64 generation = ++generation_;
    wiederherstellung_ = generation;
    const QString path = cacheFilePath(session->userId);
    aufArbeiter(
        [path, vorher = bestand_] {
            auto ergebnis = std::make_shared<Ergebnis>();
            if (std::optional<KontaktCache> cache = readCacheFile(path)) {
                ergebnis->aktualisiertAm = cache->aktualisiertAm;
                // Applied as stored: the file holds the list in book order already.
                ergebnis->bestand = KontaktBestand::aus(std::move(cache->kontakte));
            } else {
                ergebnis->bestand = KontaktBestand::leer();
            }
            ergebnis->gleichWieVorher = ergebnis->bestand->kontakte == vorher->kontakte;
            ergebnis->vorher = vorher;
            return ergebnis;
        },
        [generation](Kontaktbuch &buch, std::shared_ptr<Ergebnis> ergebnis) {
            buch.wiederhergestellt(generation, ergebnis);
        });
}

void Kontaktbuch::wiederhergestellt(quint64 generation, const std::shared_ptr<Ergebnis> &ergebnis)
{
    if (wiederherstellung_ == generation) wiederherstellung_.reset();
    // A later session change or a finished load has taken its place.
    if (generation != generation_ || !nutzerId_) return;
    const bool empty = ergebnis->bestand->kontakte.isEmpty();
    applyList(ergebnis->bestand, ergebnis->aktualisiertAm,
              ergebnis->vorher == bestand_ ? std::optional<bool>(ergebnis->gleichWieVorher) : std::nullopt);
    // A load started meanwhile (the reload button) keeps its state.
    if (!ladeTask_) setZustand(empty ? Zustand::leer : Zustand::bereit);
    loadIfStale();
}

void Kontaktbuch::loadIfStale()
{
    // While the cache is read, its end checks again.
    if (!nutzerId_ || wiederherstellung_) return;
    if (!aktualisiertAm_) return load();
    // A load time in the future counts as fresh.
    const qint64 ageMs = aktualisiertAm_->msecsTo(clock_.now());
    if (ageMs >= kVeraltetNachSekunden * 1000 || kontakte().isEmpty()) load();
}

void Kontaktbuch::load()
{
    if (!nutzerId_ || ladeTask_) return;
    setZustand(Zustand::laedt);
    setFehler(std::nullopt);
    ladeTask_ = std::make_unique<LadeTask>();
    ladeTask_->context = makeRequestContext(this);
    ladeTask_->serial = ++ladeSerial_;
    ladeTask_->nutzerId = *nutzerId_;
    readPage();
}

void Kontaktbuch::readPage()
{
    // The order ends on the identifier: without a unique order the service may hand out
    // rows that tie on the name in a different order per page, so a contact would be
    // skipped on one page and repeated on the next.
    const ZelvanoQueryItems items{
        {QStringLiteral("select"), QStringLiteral("id,first_name,last_name,company_name,contact_type,is_spam,"
                                                  "contact_phone_numbers(phone_number,label,is_primary)")},
        {QStringLiteral("order"),
         QStringLiteral("last_name.asc.nullslast,first_name.asc.nullslast,company_name.asc.nullslast,id.asc")},
        {QStringLiteral("limit"), QString::number(kSeitengroesse)},
        {QStringLiteral("offset"), QString::number(ladeTask_->offset)},
    };
    const quint64 serial = ladeTask_->serial;
    // A page of a thousand contacts is parsed and turned into contacts off the UI thread;
    // only the finished page comes back here.
    authorisedSelectDecodedAside<Kontakt>(
        account_, kTable, items, ladeTask_->context.get(), &Zeile::decodeKontakt,
        [this, serial](ZelvanoResult<QList<Kontakt>> result) { pageRead(serial, std::move(result)); });
}

void Kontaktbuch::pageRead(quint64 serial, ZelvanoResult<QList<Kontakt>> result)
{
    // A page of a load that was called off (sign-out, another user, a new load) is dropped.
    if (!ladeTask_ || ladeTask_->serial != serial) return;
    if (!result.ok()) return failLoad(result.failure());
    const bool fullPage = result.value().size() >= kSeitengroesse;
    ladeTask_->seiten.append(std::move(result.value()));
    if (fullPage) {
        ladeTask_->offset += kSeitengroesse;
        readPage();
        return;
    }
    finishLoad();
}

void Kontaktbuch::finishLoad()
{
    if (!nutzerId_ || *nutzerId_ != ladeTask_->nutzerId) {
        ladeTask_.reset();
        return;
    }
    // The contacts are sorted and prepared on the worker; the load counts as running until
    // the list is applied.
    const quint64 generation = ++generation_;
    const quint64 serial = ladeTask_->serial;
    aufArbeiter(
        [seiten = std::move(ladeTask_->seiten), vorher = bestand_]() mutable {
            qsizetype anzahl = 0;
            for (const QList<Kontakt> &seite : std::as_const(seiten)) anzahl += seite.size();
            QList<Kontakt> kontakte;
            kontakte.reserve(anzahl);
            for (QList<Kontakt> &seite : seiten) {
                kontakte.append(std::move(seite));
                seite = {};
            }
            QList<QString> schluessel;
            kontakte = sortiertNachSchluessel(std::move(kontakte), schluessel);
            auto ergebnis = std::make_shared<Ergebnis>();
            ergebnis->bestand = KontaktBestand::aus(std::move(kontakte), schluessel);
            ergebnis->gleichWieVorher = ergebnis->bestand->kontakte == vorher->kontakte;
            ergebnis->vorher = vorher;
            return ergebnis;
        },
        [generation, serial](Kontaktbuch &buch, std::shared_ptr<Ergebnis> ergebnis) {
            buch.vorbereitet(generation, serial, ergebnis);
        });
}

void Kontaktbuch::vorbereitet(quint64 generation, quint64 serial, const std::shared_ptr<Ergebnis> &ergebnis)
{
    // Cancelled, or another user or a sign-out came in between: nothing of it is shown.
    if (!ladeTask_ || ladeTask_->serial != serial) return;
    const std::unique_ptr<LadeTask> task = std::move(ladeTask_);
    if (generation != generation_ || !nutzerId_ || *nutzerId_ != task->nutzerId) return;

    const qsizetype count = ergebnis->bestand->kontakte.size();
    applyList(ergebnis->bestand, clock_.now(),
              ergebnis->vorher == bestand_ ? std::optional<bool>(ergebnis->gleichWieVorher) : std::nullopt);
    setZustand(count == 0 ? Zustand::leer : Zustand::bereit);
    writeCache(bestand_);
    logLine(QStringLiteral("Kontakte: ") + QString::number(count) + QStringLiteral(" geladen"));
}

void Kontaktbuch::failLoad(const ZelvanoFailure &failure)
{
    ladeTask_.reset();
    // A load that was called off (the account gave up the request) is not a failure to show.
    if (failure.isCancelled()) {
        setZustand(kontakte().isEmpty() ? Zustand::leer : Zustand::bereit);
        return;
    }
    const QString text = failure.isSessionExpired() ? QStringLiteral("Zelvano-Anmeldung abgelaufen")
                                                    : firstCharacters(failure.description(), 120);
    setFehler(text);
    setZustand(kontakte().isEmpty() ? Zustand::fehler : Zustand::bereit);
    logLine(QStringLiteral("Kontakte: Laden fehlgeschlagen (") + text + QLatin1Char(')'));
}

void Kontaktbuch::cancelLoad()
{
    // Destroying the context drops the request in flight; the serial keeps out anything
    // that still arrives before the context is gone.
    ladeTask_.reset();
}

QList<Kontakt> Kontaktbuch::search(const QString &text, qsizetype hoechstens) const
{
    const KontaktSuche suche(text);
    const KontaktBestand &bestand = *bestand_;
    const qsizetype alle = bestand.kontakte.size();
    const qsizetype grenze = hoechstens < 0 ? alle : std::min(hoechstens, alle);
    if (suche.leer()) return grenze == alle ? bestand.kontakte : bestand.kontakte.mid(0, grenze);
    // A few suggestions need no more than their contacts: the scan stops there instead of
    // copying every hit of a short text in a large book.
    std::vector<qsizetype> found;
    for (qsizetype i = 0; i < alle && qsizetype(found.size()) < grenze; ++i)
        if (suche.passt(bestand.formen.at(i))) found.push_back(i);
    // A text every contact matches (a digit that every number holds) gives the list itself,
    // shared: a copy of tens of thousands of contacts is megabytes of fresh memory.
    if (qsizetype(found.size()) == alle) return bestand.kontakte;
    // Sized once: growing a list of thousands of contacts copies them again and again.
    QList<Kontakt> hits;
    hits.reserve(qsizetype(found.size()));
    for (qsizetype i : found) hits.append(bestand.kontakte.at(i));
    return hits;
}

std::optional<Kontakt> Kontaktbuch::kontaktForNummer(const QString &nummer) const
{
    const std::optional<QString> normalised = normalisiereRufnummer(nummer, kCountryCode);
    if (!normalised) return std::nullopt;
    const auto it = bestand_->index.constFind(*normalised);
    if (it == bestand_->index.constEnd()) return std::nullopt;
    return bestand_->kontakte.at(*it);
}

std::optional<QString> Kontaktbuch::nameForNummer(const QString &nummer) const
{
    const std::optional<QString> normalised = normalisiereRufnummer(nummer, kCountryCode);
    if (!normalised) return std::nullopt;
    const auto it = bestand_->index.constFind(*normalised);
    if (it == bestand_->index.constEnd()) return std::nullopt;
    return bestand_->kontakte.at(*it).anzeigename();
}

void Kontaktbuch::applyList(std::shared_ptr<const KontaktBestand> bestand, std::optional<QDateTime> aktualisiertAm,
                            std::optional<bool> gleichWieVorher)
{
    // Comparing tens of thousands of contacts is the worker's job; here only when it could
    // not know the list it replaces.
    const bool listChanged = bestand != bestand_ && !gleichWieVorher.value_or(bestand->kontakte == bestand_->kontakte);
    // An equal list keeps the one held: the screen may share it, and two would be held.
    std::shared_ptr<const KontaktBestand> abgeloest = std::move(bestand);
    if (listChanged) {
        std::swap(abgeloest, bestand_);
        emit kontakteChanged();
        emit changed();
    }
    aufArbeiterLoslassen(std::move(abgeloest));
    if (aktualisiertAm != aktualisiertAm_) {
        aktualisiertAm_ = std::move(aktualisiertAm);
        emit aktualisiertAmChanged();
        emit changed();
    }
}

void Kontaktbuch::setZustand(Zustand zustand)
{
    if (zustand == zustand_) return;
    zustand_ = zustand;
    emit zustandChanged();
    emit changed();
}

void Kontaktbuch::setFehler(std::optional<QString> fehler)
{
    if (fehler == fehler_) return;
    fehler_ = std::move(fehler);
    emit fehlerChanged();
    emit changed();
}

void Kontaktbuch::writeCache(std::shared_ptr<const KontaktBestand> bestand)
{
    if (!nutzerId_) return;
    // Encoded and written (with its flush to the disk) on the worker. The file is replaced
    // only once the new one is whole, so a failed write leaves the previous cache. A cache
    // that cannot be written only costs the quick start; the list is held anyway.
    aufArbeiter(
        [briefkasten = briefkasten_, nutzer = *nutzerId_, path = cacheFilePath(*nutzerId_), zeit = clock_.now(),
         bestand = std::move(bestand)] {
            if (briefkasten->haeltNutzer(nutzer)) writePrivateFile(path, KontaktCache::json(zeit, bestand->kontakte));
            return std::shared_ptr<Ergebnis>();
        },
        nullptr);
}

void Kontaktbuch::logLine(const QString &line) const
{
    if (log_) log_(line);
}

} // namespace kavoro
