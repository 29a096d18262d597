#include "kontaktbuch.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"
#include "features/feature_text.h"
#include "platform/app_paths.h"
#include "platform/files.h"
#include "service/zelvano_json.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace kavoro {

namespace {

const QString kCountryCode = QStringLiteral("49");
const QString kTable = QStringLiteral("contacts");

std::optional<QDateTime> parseCacheTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toUTC();
}

struct CacheDatei {
    QDateTime aktualisiertAm;
    QList<Kontakt> kontakte;
};

std::optional<CacheDatei> readCacheFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue time = object.value(QLatin1String("aktualisiertAm"));
    const QJsonValue kontakte = object.value(QLatin1String("kontakte"));
    if (!time.isString() || !kontakte.isArray()) return std::nullopt;
    CacheDatei cache;
    const std::optional<QDateTime> parsed = parseCacheTime(time.toString());
    if (!parsed) return std::nullopt;
    cache.aktualisiertAm = *parsed;
    for (const QJsonValue &entry : kontakte.toArray()) {
        std::optional<Kontakt> kontakt = Kontakt::fromJson(entry);
        if (!kontakt) return std::nullopt;
        cache.kontakte.append(std::move(*kontakt));
    }
    return cache;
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
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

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
            k.rufnummern.append(KontaktRufnummer{nummer, ohneSteuerzeichen(r.label.value_or(QString())),
                                                 r.isPrimary.value_or(false)});
        }
        return k;
    }
};

// The running load: its requests, the user it reads for and the rows read so far.
struct Kontaktbuch::LadeTask {
    RequestContext context;
    quint64 serial = 0;
    QString nutzerId;
    QList<Zeile> zeilen;
    int offset = 0;
};

Kontaktbuch::Kontaktbuch(ZelvanoSessionSource &account, Clock &clock, QObject *parent)
    : QObject(parent)
    , account_(account)
    , clock_(clock)
{
}

Kontaktbuch::~Kontaktbuch() = default;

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
        if (nutzerId_) QFile::remove(cacheFilePath(*nutzerId_));
        nutzerId_.reset();
        applyList({}, std::nullopt);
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
    setFehler(std::nullopt);
    if (std::optional<CacheDatei> cache = readCacheFile(cacheFilePath(session->userId))) {
        const bool empty = cache->kontakte.isEmpty();
        applyList(std::move(cache->kontakte), cache->aktualisiertAm);
        setZustand(empty ? Zustand::leer : Zustand::bereit);
    } else {
        applyList({}, std::nullopt);
        setZustand(Zustand::leer);
    }
    loadIfStale();
}

void Kontaktbuch::loadIfStale()
{
    if (!nutzerId_) return;
    if (!aktualisiertAm_) return load();
    // A load time in the future counts as fresh.
    const qint64 ageMs = aktualisiertAm_->msecsTo(clock_.now());
    if (ageMs >= kVeraltetNachSekunden * 1000 || kontakte_.isEmpty()) load();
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
    authorisedSelect<Zeile>(account_, kTable, items, ladeTask_->context.get(), &Zeile::decode,
                            [this, serial](ZelvanoResult<QList<Zeile>> result) { pageRead(serial, std::move(result)); });
}

void Kontaktbuch::pageRead(quint64 serial, ZelvanoResult<QList<Zeile>> result)
{
    if (!ladeTask_ || ladeTask_->serial != serial) return;
    if (!result.ok()) return failLoad(result.failure());
    const bool fullPage = result.value().size() >= kSeitengroesse;
    ladeTask_->zeilen.append(std::move(result.value()));
    if (fullPage) {
        ladeTask_->offset += kSeitengroesse;
        readPage();
        return;
    }
    finishLoad();
}

void Kontaktbuch::finishLoad()
{
    const std::unique_ptr<LadeTask> task = std::move(ladeTask_);
    if (!nutzerId_ || *nutzerId_ != task->nutzerId) return;

    QList<Kontakt> kontakte;
    kontakte.reserve(task->zeilen.size());
    for (const Zeile &zeile : std::as_const(task->zeilen)) kontakte.append(zeile.kontakt());
    kontakte = sortiertNachSchluessel(std::move(kontakte));
    const bool empty = kontakte.isEmpty();
    const qsizetype count = kontakte.size();
    applyList(std::move(kontakte), clock_.now());
    setZustand(empty ? Zustand::leer : Zustand::bereit);
    writeCache(kontakte_);
    logLine(QStringLiteral("Kontakte: ") + QString::number(count) + QStringLiteral(" geladen"));
}

void Kontaktbuch::failLoad(const ZelvanoFailure &failure)
{
    ladeTask_.reset();
    // A load that was called off (the account gave up the request) is not a failure to show.
    if (failure.isCancelled()) {
        setZustand(kontakte_.isEmpty() ? Zustand::leer : Zustand::bereit);
        return;
    }
    const QString text = failure.isSessionExpired() ? QStringLiteral("Zelvano-Anmeldung abgelaufen")
                                                    : firstCharacters(failure.description(), 120);
    setFehler(text);
    setZustand(kontakte_.isEmpty() ? Zustand::fehler : Zustand::bereit);
    logLine(QStringLiteral("Kontakte: Laden fehlgeschlagen (") + text + QLatin1Char(')'));
}

void Kontaktbuch::cancelLoad()
{
    // Destroying the context drops the request in flight; the serial keeps out anything
    // that still arrives before the context is gone.
    ladeTask_.reset();
}

QList<Kontakt> Kontaktbuch::search(const QString &text) const
{
    const KontaktSuche suche(text);
    if (suche.leer()) return kontakte_;
    std::vector<qsizetype> found;
    for (qsizetype i = 0; i < kontakte_.size(); ++i)
        if (suche.passt(suchformen_.at(i))) found.push_back(i);
    // Sized once: growing a list of thousands of contacts copies them again and again.
    QList<Kontakt> hits;
    hits.reserve(qsizetype(found.size()));
    for (qsizetype i : found) hits.append(kontakte_.at(i));
    return hits;
}

std::optional<Kontakt> Kontaktbuch::kontaktForNummer(const QString &nummer) const
{
    const std::optional<QString> normalised = normalisiereRufnummer(nummer, kCountryCode);
    if (!normalised) return std::nullopt;
    const auto it = index_.constFind(*normalised);
    if (it == index_.constEnd()) return std::nullopt;
    return kontakte_.at(*it);
}

std::optional<QString> Kontaktbuch::nameForNummer(const QString &nummer) const
{
    const std::optional<Kontakt> kontakt = kontaktForNummer(nummer);
    if (!kontakt) return std::nullopt;
    return kontakt->anzeigename();
}

void Kontaktbuch::applyList(QList<Kontakt> kontakte, std::optional<QDateTime> aktualisiertAm)
{
    const bool listChanged = kontakte != kontakte_;
    kontakte_ = std::move(kontakte);

    suchformen_.clear();
    suchformen_.reserve(kontakte_.size());
    for (const Kontakt &k : std::as_const(kontakte_)) suchformen_.append(KontaktSuchform::aus(k));

    index_.clear();
    std::vector<qsizetype> byRank(size_t(kontakte_.size()));
    std::iota(byRank.begin(), byRank.end(), 0);
    std::vector<int> ranks;
    ranks.reserve(byRank.size());
    for (const Kontakt &k : std::as_const(kontakte_)) ranks.push_back(k.indexRang());
    std::stable_sort(byRank.begin(), byRank.end(), [&ranks](qsizetype a, qsizetype b) { return ranks[a] < ranks[b]; });
    for (qsizetype i : byRank) {
        for (const std::optional<QString> &normalised : suchformen_.at(i).normalisiert)
            if (normalised && !index_.contains(*normalised)) index_.insert(*normalised, i);
    }

    if (listChanged) {
        emit kontakteChanged();
        emit changed();
    }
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

void Kontaktbuch::writeCache(const QList<Kontakt> &kontakte) const
{
    if (!nutzerId_) return;
    QByteArray json = "{\"aktualisiertAm\":\"" + isoSecondsUtc(clock_.now()).toUtf8() + "\",\"kontakte\":[";
    for (qsizetype i = 0; i < kontakte.size(); ++i) {
        if (i > 0) json += ',';
        json += kontakte.at(i).toJson();
    }
    json += "]}";
    // A cache that cannot be written only costs the quick start; the list is held anyway.
    writePrivateFile(cacheFilePath(*nutzerId_), json);
}

void Kontaktbuch::logLine(const QString &line) const
{
    if (log_) log_(line);
}

} // namespace kavoro
