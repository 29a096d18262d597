#pragma once

// The texts of one call-list row, shared by the recent calls of the phone screen and the
// call list: kind, detail line, duration, time of day and the number a call-back dials.

#include "domain/anruflisteneintrag.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavoro {

// The symbol name of the row's kind (phone.arrow.down.left, ...).
QString anrufArtSymbol(Anruflisteneintrag::Art art);
// "Eingehend", "Ausgehend", "Verpasst", "Abgewiesen".
QString anrufArtText(Anruflisteneintrag::Art art);

// The display form of a number: "+49 " and the rest for numbers that normalise to "+49...",
// any other normalised form unchanged, the empty text when nothing normalises.
QString anzeigeRufnummer(const QString &nummer);

// "59 s", "1 min 0 s", "60 min 0 s": no hours, seconds not padded.
QString dauerText(qint64 sekunden);

// The kind text, the number when the entry has a name (even an empty one), the duration
// when the call was connected; joined by " · ".
QString anrufDetailZeile(const Anruflisteneintrag &eintrag);

// The time of day for an entry of today, "Gestern" for yesterday, else day and abbreviated
// month; days are the local calendar days of `jetzt`.
QString anrufZeitText(const QDateTime &zeitpunkt, const QDateTime &jetzt);

// What a call-back dials: only the dialable characters of the recorded number; none for a
// number without one (an anonymous caller), whose call-back is disabled.
std::optional<QString> rueckrufNummer(const QString &nummer);

} // namespace kavoro
