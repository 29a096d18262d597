#pragma once

#include <QString>
#include <QStringView>

namespace kavoro {

// Whether every character of the text is ASCII (below U+0080).
bool isAscii(QStringView text);

// Removes every control and format character (Unicode categories Cc and Cf: also
// zero-width joiners, soft hyphens, direction marks and overrides), wherever it stands.
QString ohneSteuerzeichen(const QString &text);

// A text that came from outside (a caller's name or number, a contact, a stored entry, a
// stack message) as it may be shown or stored: without control and format characters,
// then trimmed of white space and line breaks. A right-to-left override can then neither
// turn a name around nor hide the text after it.
QString bereinigterText(const QString &text);

// The first `count` characters as the user sees them (grapheme clusters).
QString ersteZeichen(const QString &text, qsizetype count);

} // namespace kavoro
