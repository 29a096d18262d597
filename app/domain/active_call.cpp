#include "domain/active_call.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"

#include <QRegularExpression>

namespace kavoro {

QString ActiveCall::userPart() const
{
    // Case-sensitive on purpose: "SIP:" or "tel:" URIs are shown as given.
    static const QRegularExpression uri(QStringLiteral("sips?:([^@;>]+)"));
    const QRegularExpressionMatch match = uri.match(remoteUri);
    if (!match.hasMatch()) return rufnummerAusUserPart(remoteUri);
    // Only the scheme's colon separates; a colon inside the user part stays. The user part
    // is URI-escaped ("%23" for "#"); the number is what a person dialled.
    return rufnummerAusUserPart(match.captured(1));
}

QString ActiveCall::displayName() const
{
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    const QRegularExpressionMatch match = quoted.match(remoteUri);
    if (!match.hasMatch()) return userPart();
    // The name is the caller's own text: no override may turn it around or hide text.
    const QString name = bereinigterText(match.captured(1));
    return name.isEmpty() ? userPart() : name;
}

QString ActiveCall::statusText() const
{
    switch (state) {
    case CallState::Null:
    case CallState::Unknown: return {};
    case CallState::Calling: return QStringLiteral("Waehlen ...");
    case CallState::Incoming: return QStringLiteral("Eingehender Anruf");
    case CallState::Early: return incoming ? QStringLiteral("Eingehender Anruf") : QStringLiteral("Es klingelt ...");
    case CallState::Connecting: return QStringLiteral("Verbinden ...");
    case CallState::Confirmed:
        if (transferring) return QStringLiteral("Wird weitergeleitet ...");
        if (onHold) return QStringLiteral("Gehalten");
        if (remoteHold) return QStringLiteral("Gegenseite haelt");
        return QStringLiteral("Verbunden");
    case CallState::Disconnected: return QStringLiteral("Beendet");
    }
    return {};
}

bool ActiveCall::isRingingIncoming() const
{
    return incoming && (state == CallState::Incoming || state == CallState::Early);
}

} // namespace kavoro
