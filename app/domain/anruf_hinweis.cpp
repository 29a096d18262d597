/*
 * Turns the final SIP status of a failed call, or an input that cannot be dialled, into the German
 * notice for the user. hinweisText supplies wording only; neu joins a title and a party under a
 * fresh identifier.
 */
#include "domain/anruf_hinweis.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"

namespace kavoro {

AnrufHinweis hinweisRufnummerUngueltig(const QString &eingabe)
{
    QString text = bereinigterText(eingabe);
    const QString cut = ersteZeichen(text, maxWaehlbareZeichen);
    // The sizes differ only if something was cut, so a text of exactly the maximum length gets no
    // "…".
    if (cut.size() < text.size()) text = cut + QStringLiteral("…");
    return AnrufHinweis::neu(QStringLiteral("Rufnummer ungültig"), text);
}

AnrufHinweis AnrufHinweis::neu(const QString &titel, const QString &gegenstelle)
{
    return AnrufHinweis{QUuid::createUuid(), titel, gegenstelle};
}

std::optional<QString> hinweisText(int statusCode, const QString &statusText)
{
    switch (statusCode) {
    case 401:
    case 407: return QStringLiteral("Anmeldung am Telefonieserver fehlgeschlagen");
    case 403: return QStringLiteral("Anruf nicht erlaubt");
    case 404:
    case 410:
    case 604: return QStringLiteral("Rufnummer nicht vergeben");
    case 408: return QStringLiteral("Keine Antwort");
    case 480: return QStringLiteral("Nicht erreichbar oder keine Annahme");
    case 484: return QStringLiteral("Rufnummer ungültig");
    case 486:
    case 600: return QStringLiteral("Besetzt");
    case 603: return QStringLiteral("Anruf abgelehnt");
    // Needs its own case, otherwise 487 would run into the generic text below.
    case 487: return std::nullopt;
    default: break;
    }
    if (statusCode >= 500 && statusCode <= 599) return QStringLiteral("Verbindung vorübergehend nicht möglich");
    if (statusCode < 400) return std::nullopt;

    // Status 488 with the reason "Not Acceptable Here" gives "Verbindung fehlgeschlagen (488 Not
    // Acceptable Here)"; a blank reason leaves just "(488)".
    QString text = QStringLiteral("Verbindung fehlgeschlagen (") + QString::number(statusCode);
    const QString reason = statusText.trimmed();
    if (!reason.isEmpty()) text += u' ' + reason;
    return text + u')';
}

} // namespace kavoro
