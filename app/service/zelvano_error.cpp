#include "zelvano_error.h"

#include <QLocale>

namespace kavoro {

QString ZelvanoError::description() const
{
    switch (kind_) {
    case Kind::Network:
        // An answer that arrived but could not be read is no missing connection: the
        // service is at fault, and the person is told so, with what could not be read.
        if (text_.startsWith(unerwarteteAntwortPrefix))
            return QStringLiteral("Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (") + text_ +
                   u')';
        return QStringLiteral("Keine Verbindung zu Zelvano: ") + text_;
    case Kind::Auth:
    case Kind::Server: return text_;
    case Kind::SessionExpired: break;
    }
    return QStringLiteral("Die Zelvano-Anmeldung ist abgelaufen - bitte neu anmelden.");
}

QString ZelvanoFailure::description() const
{
    switch (kind_) {
    case Kind::Service: return error_->description();
    case Kind::Cancelled: return QStringLiteral("Vorgang abgebrochen");
    case Kind::Other: break;
    }
    return description_;
}

QString zelvanoErrorMessage(const ZelvanoFailure &failure)
{
    if (!failure.error()) return failure.description();
    const ZelvanoError &error = *failure.error();
    if (error.kind() != ZelvanoError::Kind::Server) return error.description();
    switch (error.status()) {
    case 423: return QStringLiteral("Deine Nebenstelle ist gesperrt - bitte im Zelvano-Dashboard entsperren lassen.");
    case 409: {
        // The service words the device limit with or without the umlaut and in any case.
        const QString folded = QLocale().toLower(error.text());
        if (folded.contains(QStringLiteral("gerätelimit")) || folded.contains(QStringLiteral("geraetelimit")))
            return QStringLiteral("Geraetelimit erreicht - bitte im Dashboard ein altes Geraet abmelden.");
        if (error.text().isEmpty())
            return QStringLiteral("Provisionierung abgelehnt (Konflikt) - bitte im Zelvano-Dashboard pruefen.");
        return error.text();
    }
    case 404:
        return QStringLiteral("Fuer deinen Benutzer ist keine Nebenstelle eingerichtet - bitte im Zelvano-Dashboard "
                              "anlegen lassen.");
    default: return error.text();
    }
}

} // namespace kavoro
