#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kavoro {

// The notice shown after a call placed by this application ended without ever being
// connected. Every notice gets its own identifier, so a repeated failure with the same
// text and party is a new notice.
struct AnrufHinweis {
    QUuid id;
    QString titel;       // the text from hinweisText()
    QString gegenstelle; // the contact's name for the number, else the call's display name

    static AnrufHinweis neu(const QString &titel, const QString &gegenstelle);

    bool operator==(const AnrufHinweis &other) const = default;
};

// The notice text for the final SIP status of a failed outgoing call, or no value when
// the failure needs no notice (a status below 400, or 487 for a call the caller cancelled).
// `statusText` is used only in the generic text of unlisted codes.
std::optional<QString> hinweisText(int statusCode, const QString &statusText);

// The notice for a number a person typed or pasted that cannot be dialled (waehlnummer
// refused it): "Rufnummer ungültig" with the text as written, cleaned of control and
// format characters; a text longer than any number is cut and ends in "…".
AnrufHinweis hinweisRufnummerUngueltig(const QString &eingabe);

} // namespace kavoro
