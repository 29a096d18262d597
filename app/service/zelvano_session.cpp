/*
 * Converts a session to compact JSON bytes and back. Both directions count the expiry from the
 * same reference date in UTC, so the two must change together or stored sessions would read back
 * with a shifted expiry. Reading checks every member first and builds the session only afterwards,
 * so a caller never gets a half-filled one.
 */
#include "zelvano_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace kavoro {

QDateTime zelvanoReferenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

QByteArray ZelvanoSession::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    object.insert(QStringLiteral("refreshToken"), refreshToken);
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms after the reference date is
    // stored as 1.5.
    object.insert(QStringLiteral("expiresAt"), double(zelvanoReferenceDate().msecsTo(expiresAt)) / 1000.0);
    object.insert(QStringLiteral("userId"), userId);
    object.insert(QStringLiteral("email"), email);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ZelvanoSession> ZelvanoSession::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    // A missing member yields an undefined value, which is no string either, so absent and wrongly
    // typed members are refused alike; empty strings pass.
    for (const char *key : {"accessToken", "refreshToken", "userId", "email"})
        if (!o.value(QLatin1String(key)).isString()) return std::nullopt;
    const QJsonValue expires = o.value(QStringLiteral("expiresAt"));
    if (!expires.isDouble() || !std::isfinite(expires.toDouble())) return std::nullopt;
    ZelvanoSession session;
    session.accessToken = o.value(QStringLiteral("accessToken")).toString();
    session.refreshToken = o.value(QStringLiteral("refreshToken")).toString();
    // Rounds instead of truncating, because a decimal fraction is rarely exact in a double: a
    // product just under 1001 still becomes 1001 ms.
    session.expiresAt = zelvanoReferenceDate().addMSecs(std::llround(expires.toDouble() * 1000.0));
    session.userId = o.value(QStringLiteral("userId")).toString();
    session.email = o.value(QStringLiteral("email")).toString();
    return session;
}

} // namespace kavoro
