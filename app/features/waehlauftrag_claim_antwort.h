#pragma once

// The answer of the service's claim call, with the dial-job row as the service sends it,
// and the rule that turns such a row into a `Waehlauftrag` that may be dialled.

#include "features/waehlauftrag.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavoro {

// The answer of the claim call, with the job row the service sends.
struct WaehlauftragClaimAntwort {
    struct Kontext {
        std::optional<QString> quelle;

        bool operator==(const Kontext &) const = default;
    };

    // One dial-job row, unchecked: every field as the service wrote it.
    struct Auftrag {
        QString id;
        QString zielNummer;
        std::optional<QString> zielNummerKanonisch;
        std::optional<QString> anzeigename;
        std::optional<QDateTime> laeuftAbAm;
        std::optional<Kontext> kontext;

        static std::optional<Auftrag> fromJson(const QJsonValue &value);
        bool operator==(const Auftrag &) const = default;
    };

    bool gewonnen = false;
    // The job's status after the claim ("gestartet" when it was started already).
    QString status;
    // Present when the claim was won.
    std::optional<Auftrag> auftrag;

    static std::optional<WaehlauftragClaimAntwort> fromJson(const QJsonValue &value);
};

// Why a row gave no job.
enum class WaehlauftragMangel { KeineUuid, NummerNichtWaehlbar };

// The job a row describes, or nothing when it may not be dialled: the identifier must be a
// UUID in its standard hyphenated form; the number (the canonical one when the row has it)
// must pass sanitizeZielNummer; names are cleaned and cut.
std::optional<Waehlauftrag> waehlauftragAusZeile(const WaehlauftragClaimAntwort::Auftrag &row,
                                                 WaehlauftragMangel *mangel = nullptr);

} // namespace kavoro
