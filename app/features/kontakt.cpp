#include "kontakt.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"
#include "features/feature_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>

namespace kavoro {

namespace {

const QString kCountryCode = QStringLiteral("49");
const QChar kSeparator = QChar(0x0001);

// The trimmed text when it is present and not blank.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    QString trimmed = trimSpaces(*text);
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QStringList nameParts(const Kontakt &k)
{
    QStringList parts;
    if (auto v = nonBlank(k.vorname)) parts << *v;
    if (auto n = nonBlank(k.nachname)) parts << *n;
    return parts;
}

QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool containsIgnoringCase(const QString &haystack, const QString &needle)
{
    return suchFaltung(haystack).contains(suchFaltung(needle));
}

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool isAsciiNumberCharacter(QChar c)
{
    return c == u'+' || (c >= u'0' && c <= u'9');
}

// Whether the number characters of the ASCII text `text` (its digits and "+", in order)
// hold `needle` as a contiguous run; the same as numberCharacters(text).contains(needle),
// without building that text.
bool containsAmongNumberCharacters(const QString &text, const QString &needle)
{
    if (needle.isEmpty()) return true;
    const qsizetype n = text.size();
    for (qsizetype start = 0; start < n; ++start) {
        if (text.at(start) != needle.at(0)) continue;
        qsizetype matched = 1;
        for (qsizetype i = start + 1; i < n && matched < needle.size(); ++i) {
            const QChar c = text.at(i);
            if (!isAsciiNumberCharacter(c)) continue;
            if (c != needle.at(matched)) break;
            ++matched;
        }
        if (matched == needle.size()) return true;
    }
    return false;
}

// The characters that stand for a number (any script, also numeric signs) and "+", in order.
QString numberCharacters(const QString &text)
{
    QString kept;
    // Plain ASCII, as numbers mostly are, needs no grapheme walk: there every character
    // stands alone (CR LF is one grapheme, but neither is kept) and only "0"-"9" are numbers.
    if (isAscii(text)) {
        for (const QChar c : text)
            if (c == u'+' || (c >= u'0' && c <= u'9')) kept += c;
        return kept;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QString ch = text.mid(start, end - start);
        start = end;
        if (ch == QLatin1String("+")) {
            kept += ch;
            continue;
        }
        const char32_t first = ch.at(0).isHighSurrogate() && ch.size() > 1 ? QChar::surrogateToUcs4(ch.at(0), ch.at(1))
                                                                           : char32_t(ch.at(0).unicode());
        if (QChar::isNumber(first)) kept += ch;
    }
    return kept;
}

QByteArray jsonText(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonFlag(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// A missing or null member gives an absent text; any other non-text fails (`ok` false).
std::optional<QString> optionalText(const QJsonObject &object, const QString &key, bool &ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) ok = false;
    return value.toString();
}

} // namespace

QByteArray KontaktRufnummer::toJson() const
{
    return "{\"nummer\":" + jsonText(nummer) + ",\"label\":" + jsonText(label) + ",\"primaer\":" + jsonFlag(primaer) +
           "}";
}

std::optional<KontaktRufnummer> KontaktRufnummer::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue nummer = object.value(QLatin1String("nummer"));
    const QJsonValue label = object.value(QLatin1String("label"));
    const QJsonValue primaer = object.value(QLatin1String("primaer"));
    if (!nummer.isString() || !label.isString() || !primaer.isBool()) return std::nullopt;
    return KontaktRufnummer{nummer.toString(), label.toString(), primaer.toBool()};
}

QString Kontakt::anzeigename() const
{
    const QStringList parts = nameParts(*this);
    if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
    if (auto f = nonBlank(firma)) return *f;
    if (!rufnummern.isEmpty()) return rufnummern.first().nummer;
    return QStringLiteral("Kontakt");
}

QString Kontakt::initialen() const
{
    const QStringList parts = nameParts(*this);
    if (!parts.isEmpty()) {
        QString initials;
        for (qsizetype i = 0; i < parts.size() && i < 2; ++i) initials += firstCharacter(parts.at(i));
        return upperCased(initials);
    }
    if (auto f = nonBlank(firma)) return upperCased(firstCharacter(*f));
    return QStringLiteral("#");
}

std::optional<QString> Kontakt::firmaZusatz() const
{
    const auto f = nonBlank(firma);
    if (!f || composed(*f) == composed(anzeigename())) return std::nullopt;
    return f;
}

std::optional<KontaktRufnummer> Kontakt::primaereRufnummer() const
{
    for (const KontaktRufnummer &r : rufnummern)
        if (r.primaer) return r;
    if (rufnummern.isEmpty()) return std::nullopt;
    return rufnummern.first();
}

QString Kontakt::sortierSchluessel() const
{
    QString leading;
    if (auto n = nonBlank(nachname))
        leading = *n;
    else if (auto f = nonBlank(firma))
        leading = *f;
    else if (auto v = nonBlank(vorname))
        leading = *v;
    else
        leading = anzeigename();
    const QString key = upperCased(trimSpaces(leading)) + kSeparator +
                        upperCased(trimSpaces(vorname.value_or(QString()))) + kSeparator +
                        upperCased(trimSpaces(firma.value_or(QString())));
    return composed(key);
}

bool Kontakt::matches(const QString &text) const
{
    const QString query = trimSpaces(text);
    if (query.isEmpty()) return true;
    if (containsIgnoringCase(anzeigename(), query)) return true;
    if (firma && containsIgnoringCase(*firma, query)) return true;

    const QString queryDigits = numberCharacters(query);
    if (queryDigits.isEmpty()) return false;
    const std::optional<QString> normalisedQuery = normalisiereRufnummer(queryDigits, kCountryCode);
    for (const KontaktRufnummer &r : rufnummern) {
        if (numberCharacters(r.nummer).contains(queryDigits)) return true;
        if (!normalisedQuery) continue;
        const std::optional<QString> normalised = normalisiereRufnummer(r.nummer, kCountryCode);
        if (normalised && normalised->contains(*normalisedQuery)) return true;
    }
    return false;
}

KontaktSuchform KontaktSuchform::aus(const Kontakt &kontakt)
{
    return aus(kontakt, kontakt.sortierSchluessel());
}

KontaktSuchform KontaktSuchform::aus(const Kontakt &kontakt, const QString &sortierSchluessel)
{
    KontaktSuchform form;
    form.schluesselAnfang = firstCharacter(sortierSchluessel);
    form.name = suchFaltung(kontakt.anzeigename());
    if (kontakt.firma) form.firma = suchFaltung(*kontakt.firma);
    // Kept for as long as the list is held, tens of thousands of times: no spare capacity.
    form.name.squeeze();
    form.nummern.reserve(kontakt.rufnummern.size());
    for (const KontaktRufnummer &r : kontakt.rufnummern) {
        KontaktSuchform::Nummer nummer;
        nummer.ascii = isAscii(r.nummer);
        // A plain ASCII number is searched through its own text, without a copy of its digits.
        nummer.text = nummer.ascii ? r.nummer : numberCharacters(r.nummer);
        if (!nummer.ascii) nummer.text.squeeze();
        nummer.normalisiert = normalisiereRufnummer(r.nummer, kCountryCode);
        if (nummer.normalisiert) {
            if (*nummer.normalisiert == r.nummer)
                nummer.normalisiert = r.nummer;
            else
                nummer.normalisiert->squeeze();
        }
        form.nummern.append(std::move(nummer));
    }
    form.nummern.squeeze();
    return form;
}

KontaktSuche::KontaktSuche(const QString &text) : query_(suchFaltung(trimSpaces(text)))
{
    if (query_.isEmpty()) return;
    // As Kontakt::matches: the digits of the trimmed text as given.
    digits_ = numberCharacters(trimSpaces(text));
    if (!digits_.isEmpty()) normalised_ = normalisiereRufnummer(digits_, kCountryCode);
}

bool KontaktSuche::passt(const KontaktSuchform &form) const
{
    if (query_.isEmpty()) return true;
    if (form.name.contains(query_)) return true;
    if (form.firma && form.firma->contains(query_)) return true;
    if (digits_.isEmpty()) return false;
    for (const KontaktSuchform::Nummer &nummer : form.nummern) {
        if (nummer.ascii ? containsAmongNumberCharacters(nummer.text, digits_) : nummer.text.contains(digits_))
            return true;
        if (!normalised_) continue;
        if (nummer.normalisiert && nummer.normalisiert->contains(*normalised_)) return true;
    }
    return false;
}

int Kontakt::indexRang() const
{
    if (spam) return 2;
    if (nonBlank(vorname) || nonBlank(nachname) || nonBlank(firma)) return 0;
    return 1;
}

QByteArray Kontakt::toJson() const
{
    QByteArray json = "{\"id\":" + jsonText(id);
    const auto member = [&json](const char *key, const std::optional<QString> &value) {
        if (value) json += ",\"" + QByteArray(key) + "\":" + jsonText(*value);
    };
    member("vorname", vorname);
    member("nachname", nachname);
    member("firma", firma);
    member("typ", typ);
    json += ",\"spam\":" + jsonFlag(spam) + ",\"rufnummern\":[";
    for (qsizetype i = 0; i < rufnummern.size(); ++i) {
        if (i > 0) json += ',';
        json += rufnummern.at(i).toJson();
    }
    return json + "]}";
}

std::optional<Kontakt> Kontakt::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue spam = object.value(QLatin1String("spam"));
    const QJsonValue rufnummern = object.value(QLatin1String("rufnummern"));
    if (!id.isString() || !spam.isBool() || !rufnummern.isArray()) return std::nullopt;

    bool ok = true;
    Kontakt kontakt;
    kontakt.id = id.toString();
    // A cache written by an earlier version may hold names with control or format characters.
    auto clean = [](const std::optional<QString> &text) -> std::optional<QString> {
        if (!text) return std::nullopt;
        return ohneSteuerzeichen(*text);
    };
    kontakt.vorname = clean(optionalText(object, QStringLiteral("vorname"), ok));
    kontakt.nachname = clean(optionalText(object, QStringLiteral("nachname"), ok));
    kontakt.firma = clean(optionalText(object, QStringLiteral("firma"), ok));
    kontakt.typ = optionalText(object, QStringLiteral("typ"), ok);
    kontakt.spam = spam.toBool();
    for (const QJsonValue &entry : rufnummern.toArray()) {
        std::optional<KontaktRufnummer> nummer = KontaktRufnummer::fromJson(entry);
        if (!nummer) return std::nullopt;
        kontakt.rufnummern.append(*nummer);
    }
    if (!ok) return std::nullopt;
    return kontakt;
}

size_t qHash(const KontaktRufnummer &nummer, size_t seed) noexcept
{
    return qHashMulti(seed, nummer.nummer, nummer.label, nummer.primaer);
}

size_t qHash(const Kontakt &kontakt, size_t seed) noexcept
{
    const auto optional = [](const std::optional<QString> &text) { return text ? qHashMulti(1, *text) : size_t(0); };
    size_t h = qHashMulti(seed, kontakt.id, optional(kontakt.vorname), optional(kontakt.nachname),
                          optional(kontakt.firma), optional(kontakt.typ), kontakt.spam);
    for (const KontaktRufnummer &r : kontakt.rufnummern) h = qHash(r, h);
    return h;
}

QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte)
{
    QList<QString> keys;
    return sortiertNachSchluessel(std::move(kontakte), keys);
}

QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte, QList<QString> &sortedKeys)
{
    QList<QString> keys;
    keys.reserve(kontakte.size());
    for (const Kontakt &k : kontakte) keys.append(k.sortierSchluessel());
    std::vector<qsizetype> order(size_t(kontakte.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return compareCodePoints(keys.at(a), keys.at(b)) < 0; });
    QList<Kontakt> sorted;
    sorted.reserve(kontakte.size());
    sortedKeys.clear();
    sortedKeys.reserve(kontakte.size());
    for (qsizetype i : order) {
        sorted.append(std::move(kontakte[i]));
        sortedKeys.append(std::move(keys[i]));
    }
    return sorted;
}

} // namespace kavoro
