/*
 * Compares two images pixel by pixel within a tolerance and describes the first difference as
 * text.
 */
#include "bildvergleich.h"

#include <QColor>

namespace kavorotest {

QString ersteAbweichung(const QImage &a, const QImage &b, int toleranz)
{
    // Sizes first: the loops below take their limits from `a`, and pixel() needs a position inside
    // both images.
    if (a.size() != b.size())
        return QStringLiteral("Groesse %1x%2 vs %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // The limit itself still passes: with toleranz 2, reds of 100 and 102 match, 100 and
            // 103 do not.
            if (qAbs(qRed(p) - qRed(q)) > toleranz || qAbs(qGreen(p) - qGreen(q)) > toleranz ||
                qAbs(qBlue(p) - qBlue(q)) > toleranz || qAbs(qAlpha(p) - qAlpha(q)) > toleranz)
                return QStringLiteral("%1,%2: %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor::fromRgba(p).name(QColor::HexArgb), QColor::fromRgba(q).name(QColor::HexArgb));
        }
    }
    return {};
}

} // namespace kavorotest
