#pragma once

// Text rules shared by the service features: which white space is trimmed, what counts as
// one character, and how error texts are cut.

#include <QDateTime>
#include <QString>

namespace kavoro {

// Removes Unicode space separators and horizontal tabs from both ends. Line breaks are not
// removed: a name ending in a line break keeps it.
QString trimSpaces(const QString &text);

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString firstCharacters(const QString &text, int count);

// The first user-perceived character of `text`; empty for an empty text.
QString firstCharacter(const QString &text);

// Upper case by the full Unicode mapping, whatever the user's locale ("ß" becomes "SS").
QString upperCased(const QString &text);

// The form in which a search compares texts: canonically composed and folded by the full
// Unicode case folding, whatever the user's locale ("Straße", "STRASSE" and "STRAẞE" all
// become "strasse"); accents stay ("Müller" is not "muller"). A text contains a search
// text case-insensitively when its folded form contains the folded search text. The one
// folding of every contact search.
QString suchFaltung(const QString &text);

// Orders two texts by their Unicode code points (not UTF-16 units, not a collation).
int compareCodePoints(const QString &a, const QString &b);

// An ISO 8601 internet date-time in UTC with whole seconds and "Z": 2026-03-01T14:30:00Z.
QString isoSecondsUtc(const QDateTime &time);

} // namespace kavoro
