#include "domain/remote_text.h"

#include <QTextBoundaryFinder>

namespace kavoro {

QString ohneSteuerzeichen(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t scalar = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
        const QChar::Category category = QChar::category(scalar);
        if (category != QChar::Other_Control && category != QChar::Other_Format) {
            result += c;
            if (pair) result += text.at(i + 1);
        }
        if (pair) ++i;
    }
    return result;
}

QString bereinigterText(const QString &text)
{
    return ohneSteuerzeichen(text).trimmed();
}

QString ersteZeichen(const QString &text, qsizetype count)
{
    if (count <= 0) return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        if (++seen == count) return text.left(end);
    }
    return text;
}

} // namespace kavoro
