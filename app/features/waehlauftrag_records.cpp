/*
 * Decodes the service's JSON into records and turns a job row into a job that may be dialled, in
 * two stages. The fromJson functions check form alone: they read their fields through a
 * JsonFields, ask ok() afterwards and give nothing when it refuses. waehlauftragAusZeile then
 * checks content, with parseStrictUuid for the identifier, sanitizeZielNummer for the number and
 * cleanName for the texts shown to the user. wireText and uuidText work in the other direction,
 * towards the service. No call leaves state behind for a later one.
 */
#include "waehlauftrag_records.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"
#include "service/json_fields.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavoro {

namespace {

// This limit refuses, while the two name limits below cut. It counts a leading "+" too: "+" with
// 39 digits passes, "+" with 40 digits gives no number.
constexpr qsizetype maxNummer = 40;
constexpr qsizetype maxAnzeigename = 120;
constexpr qsizetype maxQuelle = 60;

// Cleaned and cut; nothing when nothing is left.
std::optional<QString> cleanName(const std::optional<QString> &text, qsizetype maxLength)
{
    if (!text) return std::nullopt;
    // Stripping comes before trimming because a control character can shield a space: a soft
    // hyphen, a space and "Anna" would otherwise keep the space in front. The cut comes last, so
    // removed characters do not use up the length.
    const QString cleaned = ersteZeichen(stripControlCharacters(*text).trimmed(), maxLength);
    if (cleaned.isEmpty()) return std::nullopt;
    return cleaned;
}

} // namespace

std::optional<WaehlauftragClaimAntwort::Auftrag> WaehlauftragClaimAntwort::Auftrag::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    Auftrag row;
    row.id = fields.text(QStringLiteral("id"));
    row.zielNummer = fields.text(QStringLiteral("ziel_nummer"));
    row.zielNummerKanonisch = fields.optionalText(QStringLiteral("ziel_nummer_kanonisch"));
    row.anzeigename = fields.optionalText(QStringLiteral("anzeigename"));
    row.laeuftAbAm = fields.optionalDate(QStringLiteral("laeuft_ab_am"));
    const QJsonValue kontext = fields.object().value(QStringLiteral("kontext"));
    // A missing or null context leaves row.kontext empty and the row valid. A context that is
    // there but does not decode loses the entire row.
    if (fields.ok() && !kontext.isUndefined() && !kontext.isNull()) {
        JsonFields kontextFields(kontext);
        Kontext k;
        k.quelle = kontextFields.optionalText(QStringLiteral("quelle"));
        if (!kontextFields.ok()) return std::nullopt;
        row.kontext = k;
    }
    if (!fields.ok()) return std::nullopt;
    return row;
}

std::optional<WaehlauftragClaimAntwort> WaehlauftragClaimAntwort::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    WaehlauftragClaimAntwort answer;
    answer.gewonnen = fields.flag(QStringLiteral("gewonnen"));
    answer.status = fields.text(QStringLiteral("status"));
    if (!fields.ok()) return std::nullopt;
    const QJsonValue auftrag = fields.object().value(QStringLiteral("auftrag"));
    if (!auftrag.isUndefined() && !auftrag.isNull()) {
        // A bad row fails the whole answer, even with gewonnen true. A won answer without a row
        // still decodes, so the caller has to test auftrag before using it.
        answer.auftrag = Auftrag::fromJson(auftrag);
        if (!answer.auftrag) return std::nullopt;
    }
    return answer;
}

std::optional<WaehlauftragStatusAntwort> WaehlauftragStatusAntwort::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    WaehlauftragStatusAntwort answer;
    answer.status = fields.text(QStringLiteral("status"));
    answer.uebergang = fields.flag(QStringLiteral("uebergang"));
    if (!fields.ok()) return std::nullopt;
    return answer;
}

std::optional<WaehlauftragZeile> WaehlauftragZeile::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    WaehlauftragZeile row{fields.text(QStringLiteral("id"))};
    if (!fields.ok()) return std::nullopt;
    return row;
}

QString wireText(WaehlauftragStatus status)
{
    switch (status) {
    case WaehlauftragStatus::Gestartet: return QStringLiteral("gestartet");
    case WaehlauftragStatus::Fehlgeschlagen: return QStringLiteral("fehlgeschlagen");
    case WaehlauftragStatus::Abgebrochen: return QStringLiteral("abgebrochen");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so
    // compilers can warn when a new enumerator is left out.
    return QString();
}

std::optional<Waehlauftrag> waehlauftragAusZeile(const WaehlauftragClaimAntwort::Auftrag &row,
                                                 WaehlauftragMangel *mangel)
{
    // The identifier is checked first, so a row with both faults reports KeineUuid. On success
    // mangel is not written and keeps the caller's value.
    const std::optional<QUuid> id = parseStrictUuid(row.id);
    if (!id) {
        if (mangel) *mangel = WaehlauftragMangel::KeineUuid;
        return std::nullopt;
    }
    // A canonical number that is unusable is not replaced by the entered one: the service
    // meant the canonical form.
    const std::optional<QString> nummer = sanitizeZielNummer(row.zielNummerKanonisch.value_or(row.zielNummer));
    // A canonical number that is present but empty also counts as given: it holds no digits, so
    // the row is refused however good zielNummer is.
    if (!nummer) {
        if (mangel) *mangel = WaehlauftragMangel::NummerNichtWaehlbar;
        return std::nullopt;
    }
    Waehlauftrag job;
    job.id = *id;
    job.zielNummer = *nummer;
    job.anzeigename = cleanName(row.anzeigename, maxAnzeigename);
    job.laeuftAbAm = row.laeuftAbAm;
    job.quelle = cleanName(row.kontext ? row.kontext->quelle : std::nullopt, maxQuelle);
    return job;
}

std::optional<QUuid> parseStrictUuid(const QString &text)
{
    // \A and \z instead of ^ and $, because $ would also match before a trailing line break.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // The all-zero value is also what QUuid gives for text it cannot read.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

std::optional<QString> sanitizeZielNummer(const QString &text)
{
    QString kept;
    qsizetype digits = 0;
    // Walking by grapheme keeps a digit and its combining mark together, so the pair is refused
    // below instead of passing as a plain digit. Example: "+49 (0)30 12-34" is kept as
    // "+490301234", nine digits and ten characters.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QString ch = text.mid(start, end - start);
        const bool first = start == 0;
        start = end;
        // Counted in code points, since a digit outside the basic plane takes two QChars but is
        // still one scalar.
        const QList<uint> scalars = ch.toUcs4();
        // A decimal digit of any script is dialled as its ASCII digit; the number keeps every
        // digit it was given.
        if (scalars.size() == 1) {
            if (const QChar digit = asciiZiffer(scalars.front()); !digit.isNull()) {
                kept += digit;
                ++digits;
                continue;
            }
            if (ch == QLatin1String("+")) {
                // Even a leading space makes the "+" no longer first: " +49 30" gives "4930".
                if (first) kept += ch;
                continue;
            }
        }
        // A numeric sign with no single digit to stand for ("½", "²", "①") or a digit with a
        // combining mark: dropping it would dial another number than the one given.
        if (std::any_of(scalars.cbegin(), scalars.cend(),
                        [](uint scalar) { return QChar::isNumber(char32_t(scalar)); }))
            return std::nullopt;
    }
    // Digits are counted apart from the kept characters because "+" is no digit: "+5" has two
    // characters but is refused.
    if (digits < 2 || kept.size() > maxNummer) return std::nullopt;
    return kept;
}

QString stripControlCharacters(const QString &text)
{
    return ohneSteuerzeichen(text);
}

} // namespace kavoro
