#pragma once

// Strict readers for members of JSON objects from the bridge: a member counts only
// when it is present, not null and of exactly the expected kind (a number is never
// a flag, a text never a number).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavoro::json {

// A number with an integral value that fits a 64-bit signed integer.
inline std::optional<qint64> integer(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble()) return std::nullopt;
    // toInteger() gives the default for fractions and out-of-range values; two
    // different defaults tell those apart from a real value equal to one of them.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1)) return std::nullopt;
    return first;
}

inline std::optional<QString> text(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

inline std::optional<bool> flag(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

// An optional member: missing or null is fine (outer value holds an empty inner
// value); present with another kind is a failure (no outer value).
inline std::optional<std::optional<QString>> optionalText(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) return std::optional<QString>();
    if (!value.isString()) return std::nullopt;
    return std::optional<QString>(value.toString());
}

inline std::optional<bool> optionalFlag(const QJsonObject &object, const QString &name, bool fallback)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull()) return fallback;
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

} // namespace kavoro::json
