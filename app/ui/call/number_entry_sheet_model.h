#pragma once

// The number entry sheet's rules: which contacts it suggests for the typed text, how a
// suggestion's number is shown, what choosing it puts in the field, and what is submitted.

#include "features/kontakt.h"

#include <QList>
#include <QString>

#include <functional>

namespace kavoro {

// At most this many suggestions are shown.
inline constexpr qsizetype kMaxVorschlaege = 4;

// Nothing below two typed characters (white space counts); otherwise the first four
// contacts that `search` finds for the text.
QList<Kontakt> nummernVorschlaege(const QString &eingabe, const std::function<QList<Kontakt>(const QString &)> &search);

// The suggestion row's number: the contact's primary number as shown beside a name, or
// empty without one.
QString vorschlagNummer(const Kontakt &kontakt);

// The field's text after choosing a suggestion: the primary number as stored, else the
// text unchanged.
QString vorschlagUebernehmen(const QString &eingabe, const Kontakt &kontakt);

// What submit hands on: only the dialable characters; empty means nothing is submitted.
QString nummerZumAbsenden(const QString &eingabe);

} // namespace kavoro
