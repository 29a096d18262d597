#pragma once

// The availability of the user's extension as the service keeps it.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kavoro {

enum class PraesenzStatus { verfuegbar, beschaeftigt, nichtErreichbar };

// The service's and the JSON form: "verfuegbar", "beschaeftigt", "nicht_erreichbar".
QString rawValue(PraesenzStatus status);
// Exactly one of the three raw values (case-sensitive); nothing for any other text.
std::optional<PraesenzStatus> praesenzStatusFromRawValue(const QString &text);
// The word in log lines: "Verfuegbar", "Beschaeftigt", "Nicht erreichbar".
QString logWort(PraesenzStatus status);
// All cases in their order.
QList<PraesenzStatus> allePraesenzStatus();

struct Praesenz {
    PraesenzStatus status = PraesenzStatus::verfuegbar;
    // Absent: open-ended.
    std::optional<QDateTime> bis;
    std::optional<QString> grund;
    std::optional<QDateTime> gesetztAm;

    bool operator==(const Praesenz &other) const = default;

    // Available, open-ended, without reason: while nothing is loaded and when the service
    // holds no row for the extension.
    static Praesenz standard() { return Praesenz{}; }
};

} // namespace kavoro

Q_DECLARE_METATYPE(kavoro::Praesenz)
