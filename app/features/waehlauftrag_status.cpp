/*
 * Maps each outcome of a job to its wire word, and a value outside the enumeration to a null
 * string.
 */
#include "waehlauftrag_status.h"

namespace kavoro {

QString wireText(WaehlauftragStatus status)
{
    switch (status) {
    case WaehlauftragStatus::Gestartet: return QStringLiteral("gestartet");
    case WaehlauftragStatus::Fehlgeschlagen: return QStringLiteral("fehlgeschlagen");
    case WaehlauftragStatus::Abgebrochen: return QStringLiteral("abgebrochen");
    }
    return QString();
}

} // namespace kavoro
