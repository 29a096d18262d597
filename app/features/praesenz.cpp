/*
 * Converts the three presence states to and from the service's text and gives each a word for the
 * log. The reverse lookup walks allePraesenzStatus() and compares with rawValue(), so a new state
 * missing from that list would be written but not recognised when read.
 */
#include "praesenz.h"

namespace kavoro {

QString rawValue(PraesenzStatus status)
{
    switch (status) {
    case PraesenzStatus::verfuegbar: return QStringLiteral("verfuegbar");
    case PraesenzStatus::beschaeftigt: return QStringLiteral("beschaeftigt");
    case PraesenzStatus::nichtErreichbar: break;
    }
    // Also the result for a value without its own case above.
    return QStringLiteral("nicht_erreichbar");
}

std::optional<PraesenzStatus> praesenzStatusFromRawValue(const QString &text)
{
    for (PraesenzStatus status : allePraesenzStatus())
        if (rawValue(status) == text) return status;
    return std::nullopt;
}

QString logWort(PraesenzStatus status)
{
    switch (status) {
    case PraesenzStatus::verfuegbar: return QStringLiteral("Verfuegbar");
    case PraesenzStatus::beschaeftigt: return QStringLiteral("Beschaeftigt");
    case PraesenzStatus::nichtErreichbar: break;
    }
    return QStringLiteral("Nicht erreichbar");
}

QList<PraesenzStatus> allePraesenzStatus()
{
    return {PraesenzStatus::verfuegbar, PraesenzStatus::beschaeftigt, PraesenzStatus::nichtErreichbar};
}

} // namespace kavoro
