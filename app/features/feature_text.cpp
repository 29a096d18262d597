#include "feature_text.h"

#include <QTextBoundaryFinder>

namespace kavoro {

namespace {

bool isTrimmed(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Maps a UTF-16 unit so that comparing mapped units orders by code point: surrogates
// (D800-DFFF, code points above FFFF) move above E000-FFFF.
char16_t codePointOrder(char16_t u)
{
    if (u >= 0xD800 && u <= 0xDFFF) return char16_t(u + 0x2000);
    if (u >= 0xE000) return char16_t(u - 0x800);
    return u;
}

} // namespace

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin))) ++begin;
    while (end > begin && isTrimmed(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

QString firstCharacters(const QString &text, int count)
{
    if (count <= 0) return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        if (end == 0) continue;
        if (++seen == count) return text.left(end);
    }
    return text;
}

QString firstCharacter(const QString &text)
{
    return firstCharacters(text, 1);
}

QString upperCased(const QString &text)
{
    // QString::toUpper applies the locale-independent full mapping, including the
    // special cases that grow a text (sharp s).
    return text.toUpper();
}

QString isoSecondsUtc(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char('Z');
}

int compareCodePoints(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = codePointOrder(a.at(i).unicode());
        const char16_t y = codePointOrder(b.at(i).unicode());
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace kavoro
