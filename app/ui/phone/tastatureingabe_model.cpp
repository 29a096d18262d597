/*
 * Two pure steps from a key press to an effect: tasteFiltern decides whether the press is a
 * dial-pad key at all, and tastenWirkung decides from the phone's state what that key does. Both
 * answer with an empty result to leave the key alone.
 */
#include "ui/phone/tastatureingabe_model.h"

#include "domain/phone_number.h"

#include <QTextBoundaryFinder>

namespace kavoro {

namespace {

bool istWaehlzeichen(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'*' || c == u'#';
}

// Exactly one grapheme cluster.
bool einZeichen(const QString &text)
{
    if (text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The first boundary after the start must be the end: for "12" it is 1, not 2, so the text is
    // refused.
    return finder.toNextBoundary() == text.size();
}

} // namespace

TastenWahl tasteFiltern(const TastenLage &lage)
{
    if (!lage.hauptfensterAktiv || lage.modalerDialog || lage.textfeldFokus) return {};
    // Shift is not in this list, because on many keyboards "+", "*" and "#" need it.
    if (lage.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    // The named keys by their key code: their text differs between keyboards and platforms.
    switch (lage.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return {Taste::Return, {}};
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return {Taste::Ruecktaste, {}};
    case Qt::Key_Escape: return {Taste::Escape, {}};
    default: break;
    }
    if (!einZeichen(lage.text)) return {};
    const QChar c = lage.text.at(0);
    // One cluster can still be several QChars: a digit with a combining mark would otherwise pass
    // as the bare digit.
    if (lage.text.size() == 1 && istWaehlzeichen(c)) return {Taste::Zeichen, c};
    return {};
}

TastenWirkung tastenWirkung(const TastenWahl &wahl, const TelefonLage &lage)
{
    switch (wahl.taste) {
    case Taste::Keine: return TastenWirkung::Nichts;
    case Taste::Zeichen:
        if (!lage.hatAnrufe) return TastenWirkung::Anhaengen;
        // While a call exists but is not connected, as when it rings, the key is left alone.
        return lage.aktiverAnrufVerbunden ? TastenWirkung::Dtmf : TastenWirkung::Nichts;
    case Taste::Return:
        if (!lage.hatAnrufe && lage.registriert && lage.canPlaceCall && !waehlbareZeichen(lage.waehlfeld).isEmpty())
            return TastenWirkung::Waehlen;
        return TastenWirkung::Nichts;
    case Taste::Ruecktaste:
        return !lage.hatAnrufe && !lage.waehlfeld.isEmpty() ? TastenWirkung::ZeichenLoeschen : TastenWirkung::Nichts;
    // Unlike Backspace, Escape does not look at the field: without a call it is taken even when
    // the field is empty.
    case Taste::Escape: return !lage.hatAnrufe ? TastenWirkung::FeldLeeren : TastenWirkung::Nichts;
    }
    return TastenWirkung::Nichts;
}

QString ohneLetztesZeichen(const QString &text)
{
    if (text.isEmpty()) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    // For "12" the last boundary before the end is 1, which leaves "1"; a single character leaves
    // an empty text.
    return text.left(start < 0 ? 0 : start);
}

} // namespace kavoro
