#include "service/kopplung.h"

#include "service/json_fields.h"

#include <QUrl>
#include <QUrlQuery>

namespace kavoro::SoftphoneKopplung {

bool isCodeCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 0x7f) return false;
    for (const char *p = kAlphabet; *p; ++p)
        if (*p == char(u)) return true;
    return false;
}

std::optional<QString> normalizeCode(const QString &input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString upper = codeFromLink(trimmed).value_or(trimmed).toUpper();
    QString code;
    code.reserve(upper.size());
    for (const QChar c : upper) {
        // Only the hyphen-minus is a separator; other dashes stay and make the code invalid.
        if (c == QLatin1Char('-') || c.isSpace()) continue;
        code.append(c);
    }
    // Every alphabet character is one UTF-16 unit and one user-perceived character, so 8
    // units all from the alphabet is the same as 8 characters all from the alphabet.
    if (code.size() != kCodeLength) return std::nullopt;
    for (const QChar c : std::as_const(code))
        if (!isCodeCharacter(c)) return std::nullopt;
    return code;
}

std::optional<QString> codeFromLink(const QString &text)
{
    if (!text.contains(QLatin1String("code="))) return std::nullopt;
    // A bare query ("code=ABCD-EFGH") is no link with a query; behind a dummy address it is.
    const QString candidates[] = {text, QStringLiteral("https://x/?") + text};
    for (const QString &candidate : candidates) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || !url.hasQuery()) continue;
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        for (const auto &[name, value] : items) {
            if (name.toLower() != QLatin1String("code")) continue;
            // Only the first parameter named code counts.
            if (!value.isEmpty()) return value;
            break;
        }
    }
    return std::nullopt;
}

std::optional<Einreichung> Einreichung::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    Einreichung record;
    record.kopplungId = fields.text(QStringLiteral("kopplung_id"));
    record.geraeteGeheimnis = fields.text(QStringLiteral("geraete_geheimnis"));
    record.laeuftAb = fields.date(QStringLiteral("laeuft_ab"));
    record.abfrageIntervallS = fields.optionalInteger(QStringLiteral("abfrage_intervall_s"));
    if (!fields.ok()) return std::nullopt;
    return record;
}

std::optional<Ergebnis> Ergebnis::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    Ergebnis record;
    record.status = fields.text(QStringLiteral("status"));
    record.tokenHash = fields.optionalText(QStringLiteral("token_hash"));
    record.email = fields.optionalText(QStringLiteral("email"));
    record.abfrageIntervallS = fields.optionalInteger(QStringLiteral("abfrage_intervall_s"));
    if (!fields.ok()) return std::nullopt;
    return record;
}

} // namespace kavoro::SoftphoneKopplung
