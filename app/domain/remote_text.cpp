/*
 * Cleans and shortens text for display or storage, working on whole code points when filtering and
 * on grapheme clusters when cutting, so that neither splits a character.
 */
#include "domain/remote_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavoro {

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

QString ohneSteuerzeichen(const QString &text)
{
    // Printable ASCII, as most names and numbers are, has none: the text itself, shared.
    const auto druckbar = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; };
    if (std::all_of(text.begin(), text.end(), druckbar)) return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character above U+FFFF takes two QChars, and its category can be looked up only for
        // the joined value.
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t scalar = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
        const QChar::Category category = QChar::category(scalar);
        if (category != QChar::Other_Control && category != QChar::Other_Format) {
            result += c;
            if (pair) result += text.at(i + 1);
        }
        // The low half is skipped for a dropped pair too; otherwise it would be read alone and
        // kept as a stray surrogate.
        if (pair) ++i;
    }
    return result;
}

QString bereinigterText(const QString &text)
{
    // Trimming comes last, because an invisible mark at the edge would shield the space behind it.
    return ohneSteuerzeichen(text).trimmed();
}

QString ersteZeichen(const QString &text, qsizetype count)
{
    if (count <= 0) return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        // The boundary counts QChars, not clusters: "e" plus a combining accent is one cluster,
        // but left(2).
        if (++seen == count) return text.left(end);
    }
    return text;
}

} // namespace kavoro
