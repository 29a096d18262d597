#include "waehlauftrag.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavoro {

namespace {

constexpr qsizetype maxNummer = 40;

} // namespace

std::optional<QUuid> parseStrictUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // The all-zero value is also what QUuid gives for text it cannot read.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

std::optional<QString> sanitizeZielNummer(const QString &text)
{
    QString kept;
    qsizetype digits = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QString ch = text.mid(start, end - start);
        const bool first = start == 0;
        start = end;
        const QList<uint> scalars = ch.toUcs4();
        // A decimal digit of any script is dialled as its ASCII digit; the number keeps every
        // digit it was given.
        if (scalars.size() == 1) {
            if (const QChar digit = asciiZiffer(scalars.front()); !digit.isNull()) {
                kept += digit;
                ++digits;
                continue;
            }
            if (ch == QLatin1String("+")) {
                if (first) kept += ch;
                continue;
            }
        }
        // A numeric sign with no single digit to stand for ("½", "²", "①") or a digit with a
        // combining mark: dropping it would dial another number than the one given.
        if (std::any_of(scalars.cbegin(), scalars.cend(),
                        [](uint scalar) { return QChar::isNumber(char32_t(scalar)); }))
            return std::nullopt;
    }
    if (digits < 2 || kept.size() > maxNummer) return std::nullopt;
    return kept;
}

QString stripControlCharacters(const QString &text)
{
    return ohneSteuerzeichen(text);
}

} // namespace kavoro
