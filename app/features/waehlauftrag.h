#pragma once

// A claimed dial job: a call that the service asked this device to place. Built once
// from the service's row (waehlauftrag_claim_antwort.h); every field stays as built. Beside
// it, the rules its identifier, number and names are read and written by.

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
