#pragma once

#include <QString>

namespace kavoro {

// The outcome of a job reported to the service.
enum class WaehlauftragStatus { Gestartet, Fehlgeschlagen, Abgebrochen };

// "gestartet", "fehlgeschlagen", "abgebrochen".
QString wireText(WaehlauftragStatus status);

} // namespace kavoro
