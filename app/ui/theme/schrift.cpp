/*
 * Builds every font in the pixel-size overload; the text-style overloads only choose size and
 * weight and pass them on, so family and fallback are set once.
 */
#include "ui/theme/schrift.h"

#include <QtMath>

namespace kavoro {

QFont schrift(qreal pixelGroesse, QFont::Weight gewicht)
{
    QFont font(QString::fromLatin1(schriftFamilie));
    font.setStyleHint(QFont::SansSerif);
    // QFont rejects pixel sizes of zero or less, so 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelGroesse)));
    font.setWeight(gewicht);
    return font;
}

int textstilGroesse(Textstil stil)
{
    switch (stil) {
    case Textstil::largeTitle: return 26;
    case Textstil::title: return 22;
    case Textstil::title2: return 17;
    case Textstil::title3: return 15;
    case Textstil::headline: return 13;
    case Textstil::body: return 13;
    case Textstil::callout: return 12;
    case Textstil::subheadline: return 11;
    case Textstil::footnote: return 10;
    case Textstil::caption: return 10;
    case Textstil::caption2: return 10;
    }
    // Reached only by a value outside the enumerators, which gets the body size.
    return 13;
}

QFont schrift(Textstil stil)
{
    return schrift(stil, stil == Textstil::headline ? QFont::Bold : QFont::Normal);
}

QFont schrift(Textstil stil, QFont::Weight gewicht)
{
    return schrift(textstilGroesse(stil), gewicht);
}

} // namespace kavoro
