#include "feature_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <iterator>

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

// The characters whose full case folding is more than one character (Unicode 15, generated
// from the case-folding data, status F), in code point order. All others fold alone.
struct Faltung {
    char32_t zeichen;
    const char16_t *ergebnis;
};
constexpr Faltung kMehrteiligeFaltungen[] = {
    {0x00DF, u"\x0073\x0073"},       {0x0130, u"\x0069\x0307"},       {0x0149, u"\x02BC\x006E"},
    {0x01F0, u"\x006A\x030C"},       {0x0390, u"\x03B9\x0308\x0301"}, {0x03B0, u"\x03C5\x0308\x0301"},
    {0x0587, u"\x0565\x0582"},       {0x1E96, u"\x0068\x0331"},       {0x1E97, u"\x0074\x0308"},
    {0x1E98, u"\x0077\x030A"},       {0x1E99, u"\x0079\x030A"},       {0x1E9A, u"\x0061\x02BE"},
    {0x1E9E, u"\x0073\x0073"},       {0x1F50, u"\x03C5\x0313"},       {0x1F52, u"\x03C5\x0313\x0300"},
    {0x1F54, u"\x03C5\x0313\x0301"}, {0x1F56, u"\x03C5\x0313\x0342"}, {0x1F80, u"\x1F00\x03B9"},
    {0x1F81, u"\x1F01\x03B9"},       {0x1F82, u"\x1F02\x03B9"},       {0x1F83, u"\x1F03\x03B9"},
    {0x1F84, u"\x1F04\x03B9"},       {0x1F85, u"\x1F05\x03B9"},       {0x1F86, u"\x1F06\x03B9"},
    {0x1F87, u"\x1F07\x03B9"},       {0x1F88, u"\x1F00\x03B9"},       {0x1F89, u"\x1F01\x03B9"},
    {0x1F8A, u"\x1F02\x03B9"},       {0x1F8B, u"\x1F03\x03B9"},       {0x1F8C, u"\x1F04\x03B9"},
    {0x1F8D, u"\x1F05\x03B9"},       {0x1F8E, u"\x1F06\x03B9"},       {0x1F8F, u"\x1F07\x03B9"},
    {0x1F90, u"\x1F20\x03B9"},       {0x1F91, u"\x1F21\x03B9"},       {0x1F92, u"\x1F22\x03B9"},
    {0x1F93, u"\x1F23\x03B9"},       {0x1F94, u"\x1F24\x03B9"},       {0x1F95, u"\x1F25\x03B9"},
    {0x1F96, u"\x1F26\x03B9"},       {0x1F97, u"\x1F27\x03B9"},       {0x1F98, u"\x1F20\x03B9"},
    {0x1F99, u"\x1F21\x03B9"},       {0x1F9A, u"\x1F22\x03B9"},       {0x1F9B, u"\x1F23\x03B9"},
    {0x1F9C, u"\x1F24\x03B9"},       {0x1F9D, u"\x1F25\x03B9"},       {0x1F9E, u"\x1F26\x03B9"},
    {0x1F9F, u"\x1F27\x03B9"},       {0x1FA0, u"\x1F60\x03B9"},       {0x1FA1, u"\x1F61\x03B9"},
    {0x1FA2, u"\x1F62\x03B9"},       {0x1FA3, u"\x1F63\x03B9"},       {0x1FA4, u"\x1F64\x03B9"},
    {0x1FA5, u"\x1F65\x03B9"},       {0x1FA6, u"\x1F66\x03B9"},       {0x1FA7, u"\x1F67\x03B9"},
    {0x1FA8, u"\x1F60\x03B9"},       {0x1FA9, u"\x1F61\x03B9"},       {0x1FAA, u"\x1F62\x03B9"},
    {0x1FAB, u"\x1F63\x03B9"},       {0x1FAC, u"\x1F64\x03B9"},       {0x1FAD, u"\x1F65\x03B9"},
    {0x1FAE, u"\x1F66\x03B9"},       {0x1FAF, u"\x1F67\x03B9"},       {0x1FB2, u"\x1F70\x03B9"},
    {0x1FB3, u"\x03B1\x03B9"},       {0x1FB4, u"\x03AC\x03B9"},       {0x1FB6, u"\x03B1\x0342"},
    {0x1FB7, u"\x03B1\x0342\x03B9"}, {0x1FBC, u"\x03B1\x03B9"},       {0x1FC2, u"\x1F74\x03B9"},
    {0x1FC3, u"\x03B7\x03B9"},       {0x1FC4, u"\x03AE\x03B9"},       {0x1FC6, u"\x03B7\x0342"},
    {0x1FC7, u"\x03B7\x0342\x03B9"}, {0x1FCC, u"\x03B7\x03B9"},       {0x1FD2, u"\x03B9\x0308\x0300"},
    {0x1FD3, u"\x03B9\x0308\x0301"}, {0x1FD6, u"\x03B9\x0342"},       {0x1FD7, u"\x03B9\x0308\x0342"},
    {0x1FE2, u"\x03C5\x0308\x0300"}, {0x1FE3, u"\x03C5\x0308\x0301"}, {0x1FE4, u"\x03C1\x0313"},
    {0x1FE6, u"\x03C5\x0342"},       {0x1FE7, u"\x03C5\x0308\x0342"}, {0x1FF2, u"\x1F7C\x03B9"},
    {0x1FF3, u"\x03C9\x03B9"},       {0x1FF4, u"\x03CE\x03B9"},       {0x1FF6, u"\x03C9\x0342"},
    {0x1FF7, u"\x03C9\x0342\x03B9"}, {0x1FFC, u"\x03C9\x03B9"},       {0xFB00, u"\x0066\x0066"},
    {0xFB01, u"\x0066\x0069"},       {0xFB02, u"\x0066\x006C"},       {0xFB03, u"\x0066\x0066\x0069"},
    {0xFB04, u"\x0066\x0066\x006C"}, {0xFB05, u"\x0073\x0074"},       {0xFB06, u"\x0073\x0074"},
    {0xFB13, u"\x0574\x0576"},       {0xFB14, u"\x0574\x0565"},       {0xFB15, u"\x0574\x056B"},
    {0xFB16, u"\x057E\x0576"},       {0xFB17, u"\x0574\x056D"},
};

} // namespace

QString suchFaltung(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) return text.toLower();

    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString folded;
    folded.reserve(composed.size() + 8);
    for (qsizetype i = 0; i < composed.size(); ++i) {
        char32_t c = composed.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < composed.size() && composed.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), composed.at(++i).unicode());
        else if (QChar::isSurrogate(c))
            // A lone surrogate counts as the replacement character, as in every UCS-4 form.
            c = QChar::ReplacementCharacter;
        // The Turkish capital dotted I folds to "i" with a combining dot; its dot is the
        // letter's own, so it is searched as "i" ("istanbul" finds "İstanbul").
        if (c == 0x0130) {
            folded += u'i';
            continue;
        }
        const auto mehrteilig = std::lower_bound(std::begin(kMehrteiligeFaltungen), std::end(kMehrteiligeFaltungen), c,
                                                 [](const Faltung &f, char32_t value) { return f.zeichen < value; });
        if (mehrteilig != std::end(kMehrteiligeFaltungen) && mehrteilig->zeichen == c) {
            folded += QStringView(mehrteilig->ergebnis);
        } else {
            const char32_t f = QChar::toCaseFolded(c);
            if (QChar::requiresSurrogates(f)) {
                folded += QChar(QChar::highSurrogate(f));
                folded += QChar(QChar::lowSurrogate(f));
            } else {
                folded += QChar(char16_t(f));
            }
        }
    }
    // Folding can leave a letter and its accent apart (a composed letter that folds to a
    // letter plus mark); composed again, equal texts compare equal.
    return folded.normalized(QString::NormalizationForm_C);
}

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
    // Between two ASCII characters the only grapheme that spans both is CR LF: a run of
    // other ASCII characters is a character each, found without the boundary walk.
    if (count == 1 && !text.isEmpty() && text.front().unicode() < 0x80 && text.front() != u'\r' &&
        (text.size() == 1 || text.at(1).unicode() < 0x80))
        return text.left(1);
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
