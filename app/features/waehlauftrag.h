#pragma once

// A claimed dial job: a call that the service asked this device to place. Built once
// from the service's row by the dial-job helper; every field stays as built.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavoro {

struct Waehlauftrag {
    QUuid id;
    // The number to dial, already sanitised.
    QString zielNummer;
    std::optional<QString> anzeigename;
    std::optional<QDateTime> laeuftAbAm;
    // Name of the job's source, shown with the job.
    std::optional<QString> quelle;

    friend bool operator==(const Waehlauftrag &, const Waehlauftrag &) = default;
};

} // namespace kavoro
