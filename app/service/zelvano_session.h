#pragma once

// The signed-in service session. Its JSON form is what the account keeps in the secret
// store: the five field names as members, expiresAt as seconds since 2001-01-01 00:00:00 UTC.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kavoro {

struct ZelvanoSession {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;
    QString userId;
    QString email;

    bool operator==(const ZelvanoSession &other) const = default;

    // Compact JSON object with all five members.
    QByteArray toJson() const;
    // Needs all five members with their types (texts, expiresAt a number); nothing otherwise.
    static std::optional<ZelvanoSession> fromJson(const QByteArray &json);
};

// The reference date of the stored form.
QDateTime zelvanoReferenceDate();

} // namespace kavoro
