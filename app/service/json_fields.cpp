/*
 * Reads typed fields out of a JSON object and keeps the first error instead of throwing. Each
 * accessor goes through member(), which yields nothing once an error is recorded, so a caller can
 * read all its fields in a row and look at the error once at the end. The values returned after a
 * failure are mere placeholders such as 0 or an empty text. Dates arrive as text and go through
 * parseISO8601Date, which tries two strict forms and then a repaired one.
 */
#include "json_fields.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kavoro {

namespace {

// Form A with a fraction of one to three digits, form B without one. ASCII digits only:
// \d would also take other scripts' digits.
const QRegularExpression &formA()
{
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{1,3})(Z|[+-][0-9]{2}:[0-9]{2})$"));
    return re;
}

const QRegularExpression &formB()
{
    // The empty group stands where form A has its fraction, so the zone is group 8 in both forms
    // and parseForm can serve either.
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})()(Z|[+-][0-9]{2}:[0-9]{2})$"));
    return re;
}

std::optional<QDateTime> parseForm(const QRegularExpression &form, const QString &text)
{
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Digits are padded on the right because they are a decimal fraction: "5" means 500 ms, not 5.
    // Form B's empty group becomes "000".
    QString fraction = m.captured(7);
    while (fraction.size() < 3) fraction.append(QLatin1Char('0'));
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    // The patterns check digits only; this refuses values such as 30 February, hour 24 or second
    // 60.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // The clock time is first taken as UTC and the offset then subtracted: 12:00:00+02:00 has an
    // offset of 7200 seconds and becomes 10:00:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

std::optional<QDateTime> parseISO8601Date(const QString &text)
{
    if (auto date = parseForm(formA(), text)) return date;
    if (auto date = parseForm(formB(), text)) return date;
    // Last attempt, for a longer fraction or a missing zone after a fraction. A text without a dot
    // gets no such repair, so "2024-05-01T10:00:00" is refused.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0) return std::nullopt;
    const QString head = text.left(dot);
    qsizetype end = dot + 1;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9')) ++end;
    // Extra digits are cut, not rounded: ".123987+02:00" is read as ".123+02:00".
    QString digits = text.mid(dot + 1, end - dot - 1).left(3);
    while (digits.size() < 3) digits.append(QLatin1Char('0'));
    const QString rest = text.mid(end);
    // With nothing after the digits the time is taken as UTC: "10:00:00.5" becomes
    // "10:00:00.500Z".
    return parseForm(formA(), head + QLatin1Char('.') + digits + (rest.isEmpty() ? QStringLiteral("Z") : rest));
}

std::optional<QJsonValue> parseJsonValue(const QByteArray &bytes)
{
    // QJsonDocument takes only objects and arrays at the top; wrapping the text in an array
    // lets it read any value, and a trailing second value still fails (two elements).
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "\n]", &error);
    // Empty input gives an array of no elements and is refused here. The text "null" is a value
    // and comes back as a JSON null, not as nullopt.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) return std::nullopt;
    return doc.array().at(0);
}

JsonFields::JsonFields(const QJsonValue &value)
{
    if (value.isObject())
        object_ = value.toObject();
    else
        fail(QStringLiteral("kein JSON-Objekt"));
}

void JsonFields::fail(const QString &message)
{
    // Later messages are dropped, so the text names the first cause.
    if (error_.isEmpty()) error_ = message;
}

std::optional<QJsonValue> JsonFields::member(const QString &key, bool required)
{
    if (!ok()) return std::nullopt;
    const QJsonValue value = object_.value(key);
    // An explicit null is treated like a missing key: an error for a required field, simply no
    // value for an optional one.
    if (value.isUndefined() || value.isNull()) {
        if (required) fail(QStringLiteral("Feld fehlt: ") + key);
        return std::nullopt;
    }
    return value;
}

QString JsonFields::text(const QString &key)
{
    // The required lookup records a missing field; the optional reader then checks the type.
    // integer(), flag() and date() work in the same two steps.
    if (!member(key, true)) return {};
    return optionalText(key).value_or(QString());
}

std::optional<QString> JsonFields::optionalText(const QString &key)
{
    const auto value = member(key, false);
    if (!value) return std::nullopt;
    if (!value->isString()) {
        fail(QStringLiteral("kein Text: ") + key);
        return std::nullopt;
    }
    return value->toString();
}

std::optional<qint64> JsonFields::optionalInteger(const QString &key)
{
    const auto value = member(key, false);
    if (!value) return std::nullopt;
    const double d = value->toDouble(std::numeric_limits<double>::quiet_NaN());
    // JSON numbers are read as doubles, which hold every whole number up to 2^53, about 9.007e15,
    // exactly. The limit stays just below that, so the conversion loses nothing. 3.0 passes as 3,
    // while 3.5 is refused.
    if (!value->isDouble() || !std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15) {
        fail(QStringLiteral("keine ganze Zahl: ") + key);
        return std::nullopt;
    }
    return qint64(d);
}

qint64 JsonFields::integer(const QString &key)
{
    if (!member(key, true)) return 0;
    return optionalInteger(key).value_or(0);
}

double JsonFields::number(const QString &key)
{
    const auto value = member(key, true);
    if (!value) return 0;
    if (!value->isDouble()) {
        fail(QStringLiteral("keine Zahl: ") + key);
        return 0;
    }
    return value->toDouble();
}

std::optional<bool> JsonFields::optionalFlag(const QString &key)
{
    const auto value = member(key, false);
    if (!value) return std::nullopt;
    if (!value->isBool()) {
        fail(QStringLiteral("kein Wahrheitswert: ") + key);
        return std::nullopt;
    }
    return value->toBool();
}

bool JsonFields::flag(const QString &key)
{
    if (!member(key, true)) return false;
    return optionalFlag(key).value_or(false);
}

std::optional<QDateTime> JsonFields::optionalDate(const QString &key)
{
    const auto text = optionalText(key);
    if (!text) return std::nullopt;
    auto date = parseISO8601Date(*text);
    // Unlike the other type errors, this message carries the offending text instead of the key. A
    // value that is no text at all has already failed in optionalText().
    if (!date) fail(QStringLiteral("Kein ISO-8601-Datum: ") + *text);
    return date;
}

QDateTime JsonFields::date(const QString &key)
{
    if (!member(key, true)) return {};
    // A missing or malformed date gives a null QDateTime, with the error recorded.
    return optionalDate(key).value_or(QDateTime());
}

QJsonObject JsonFields::child(const QString &key)
{
    const auto value = member(key, true);
    if (!value) return {};
    if (!value->isObject()) fail(QStringLiteral("kein Objekt: ") + key);
    // For a value of another type this is an empty object. Fields inside the child are not checked
    // here; a JsonFields built from it keeps an error of its own.
    return value->toObject();
}

QJsonArray JsonFields::list(const QString &key)
{
    const auto value = member(key, true);
    if (!value) return {};
    if (!value->isArray()) fail(QStringLiteral("keine Liste: ") + key);
    // An empty list is valid, and the types of the elements are left to the caller.
    return value->toArray();
}

} // namespace kavoro
