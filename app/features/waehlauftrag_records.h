#pragma once

// The records of the dial-job exchange with the service: the rows and answers as the service
// sends them, the status reported back, the prefill of the dial-job card, and the rules that
// turn a row into a `Waehlauftrag` that may be dialled.

#include "domain/remote_text.h"
#include "features/waehlauftrag.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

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

// The answer of the status call; only that it decodes matters.
struct WaehlauftragStatusAntwort {
    QString status;
    bool uebergang = false;

    static std::optional<WaehlauftragStatusAntwort> fromJson(const QJsonValue &value);
};

// A row of the open-jobs read: the identifier only, unchecked.
struct WaehlauftragZeile {
    QString id;

    static std::optional<WaehlauftragZeile> fromJson(const QJsonValue &value);
};

// The outcome of a job reported to the service.
enum class WaehlauftragStatus { Gestartet, Fehlgeschlagen, Abgebrochen };

// "gestartet", "fehlgeschlagen", "abgebrochen".
QString wireText(WaehlauftragStatus status);

// The dial-job card of the phone screen.
struct WaehlauftragVorbelegung {
    Waehlauftrag auftrag;
    // The call starts by itself once the device can dial.
    bool automatisch = false;
    QString hinweis;

    bool operator==(const WaehlauftragVorbelegung &) const = default;
};

// Why a row gave no job.
enum class WaehlauftragMangel { KeineUuid, NummerNichtWaehlbar };

// The job a row describes, or nothing when it may not be dialled: the identifier must be a
// UUID in its standard hyphenated form; the number (the canonical one when the row has it)
// must pass sanitizeZielNummer; names are cleaned and cut.
std::optional<Waehlauftrag> waehlauftragAusZeile(const WaehlauftragClaimAntwort::Auftrag &row,
                                                 WaehlauftragMangel *mangel = nullptr);

// A UUID only in the standard 36-character form "8-4-4-4-12" of hex digits (either case).
// QUuid::fromString alone also takes braces and trailing text.
std::optional<QUuid> parseStrictUuid(const QString &text);
// The wire form of a job identifier: 36 characters, lower case, no braces.
QString uuidText(const QUuid &id);

// The number as it will be dialled: its digits, each decimal digit of another script written
// as its ASCII digit ("٠٣٠" gives "030"), and "+" only as the very first character; separators
// and letters are dropped. Nothing when fewer than two digits remain, more than 40 characters
// are kept, or the number holds a numeric sign that is no decimal digit ("½", "²", "①", a digit
// with a combining mark): that sign cannot be dialled, and dropping it would dial another number.
std::optional<QString> sanitizeZielNummer(const QString &text);

// Removes every control and format character (Unicode categories Cc and Cf: also zero-width
// joiners, soft hyphens and direction marks), wherever it stands.
QString stripControlCharacters(const QString &text);

} // namespace kavoro
