/*
 * Reads the service's JSON answer to a claim into typed values and, as a second step, turns its
 * row into a job that may be dialled. Parsing only checks that the fields can be read. The rules
 * for identifier, number and names apply later, in waehlauftragAusZeile, so a row can parse well
 * and still give no job.
 */
#include "waehlauftrag_claim_antwort.h"

#include "domain/remote_text.h"
#include "service/json_fields.h"

namespace kavoro {

namespace {

constexpr qsizetype maxAnzeigename = 120;
constexpr qsizetype maxQuelle = 60;

// Cleaned and cut; nothing when nothing is left.
std::optional<QString> cleanName(const std::optional<QString> &text, qsizetype maxLength)
{
    if (!text) return std::nullopt;
    // Stripping comes first, so that spaces hidden behind a control character are trimmed too. The
    // cut comes last, so that the limit counts only characters that survived the cleaning.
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
    // An absent or null "kontext" leaves the row valid without one; a "kontext" that is present
    // but cannot be read rejects the whole row.
    const QJsonValue kontext = fields.object().value(QStringLiteral("kontext"));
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
    // A won claim without a row still parses; the caller has to deal with it. A row that is
    // present but unreadable fails the whole answer, so it is not mistaken for an absent one.
    const QJsonValue auftrag = fields.object().value(QStringLiteral("auftrag"));
    if (!auftrag.isUndefined() && !auftrag.isNull()) {
        answer.auftrag = Auftrag::fromJson(auftrag);
        if (!answer.auftrag) return std::nullopt;
    }
    return answer;
}

std::optional<Waehlauftrag> waehlauftragAusZeile(const WaehlauftragClaimAntwort::Auftrag &row,
                                                 WaehlauftragMangel *mangel)
{
    const std::optional<QUuid> id = parseStrictUuid(row.id);
    if (!id) {
        if (mangel) *mangel = WaehlauftragMangel::KeineUuid;
        return std::nullopt;
    }
    // A canonical number that is unusable is not replaced by the entered one: the service
    // meant the canonical form.
    const std::optional<QString> nummer = sanitizeZielNummer(row.zielNummerKanonisch.value_or(row.zielNummer));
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

} // namespace kavoro
