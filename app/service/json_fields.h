#pragma once

// JSON reading by the rules of the service's answers: member names exactly as each record
// names them, values of their own JSON type, dates as ISO-8601 internet date-times.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <functional>
#include <optional>

namespace kavoro {

// A strict ISO-8601 internet date-time: "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z"
// or "+HH:MM"/"-HH:MM". A fraction of any length, or a missing zone right after a fraction,
// is repaired (three digits, "Z"); anything else (date only, a space for "T", no zone
// without a fraction) gives no date. Qt's own ISO parser accepts all of those.
std::optional<QDateTime> parseISO8601Date(const QString &text);

// Parses one JSON value of any kind, also a bare text, number or literal.
std::optional<QJsonValue> parseJsonValue(const QByteArray &bytes);

// Reads the members of one JSON object. The first problem is kept (error()); every read
// after it gives an empty value, so a record decoder reads all members and checks ok() once.
class JsonFields {
public:
    explicit JsonFields(const QJsonValue &value);

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    const QJsonObject &object() const { return object_; }

    QString text(const QString &key);
    std::optional<QString> optionalText(const QString &key);
    qint64 integer(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    double number(const QString &key);
    bool flag(const QString &key);
    std::optional<bool> optionalFlag(const QString &key);
    QDateTime date(const QString &key);
    std::optional<QDateTime> optionalDate(const QString &key);
    QJsonObject child(const QString &key);
    QJsonArray list(const QString &key);

private:
    // The member, or nothing when it is absent or null (then `required` records an error).
    std::optional<QJsonValue> member(const QString &key, bool required);
    void fail(const QString &message);

    QJsonObject object_;
    QString error_;
};

// Decodes one record from a JSON value; nothing when the value is not such a record.
template <class T> using JsonDecoder = std::function<std::optional<T>(const QJsonValue &)>;

// Decodes a JSON array with a record decoder; nothing when any element fails.
template <class T> std::optional<QList<T>> decodeList(const QJsonValue &value, const JsonDecoder<T> &decodeRow)
{
    if (!value.isArray()) return std::nullopt;
    QList<T> rows;
    const QJsonArray array = value.toArray();
    rows.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<T> row = decodeRow(element);
        if (!row) return std::nullopt;
        rows.append(std::move(*row));
    }
    return rows;
}

} // namespace kavoro
