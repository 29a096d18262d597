/*
 * Passes the shell's requests for colours, type and symbols on to the theme, adapting the
 * arguments where the signatures differ; colours come from Farbpalette, whatever widget is given.
 */
#include "ui/shell/shellstil.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFontDatabase>
#include <QPainter>

namespace kavoro::shellstil {

QColor farbe(Farbe farbe, const QWidget &)
{
    switch (farbe) {
    case Farbe::gruen: return Farbpalette::gruen();
    case Farbe::orange: return Farbpalette::orange();
    case Farbe::rot: return Farbpalette::rot();
    case Farbe::lila: return Farbpalette::lila();
    case Farbe::grau: return Farbpalette::systemGrau();
    case Farbe::akzent: return Farbpalette::akzent();
    case Farbe::primaer: return Farbpalette::primaer();
    case Farbe::sekundaer: return Farbpalette::sekundaer();
    case Farbe::fenster: return Farbpalette::fenster();
    case Farbe::fuellung: return Farbpalette::fuellung();
    case Farbe::flaeche: return Farbpalette::flaeche();
    case Farbe::material: return Farbpalette::material();
    }
    return {};
}

QFont schrift(int pixel, QFont::Weight weight)
{
    // The `kavoro::` is needed: unqualified, the name would find this very function and call it
    // without end.
    return kavoro::schrift(qreal(pixel), weight);
}

QFont monoSchrift(int pixel)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixel);
    return font;
}

void zeichneSymbol(QPainter &painter, const QRectF &rect, const QString &name, int pixel, const QColor &color)
{
    // Only the centre of `rect` is passed on, not its size: a rectangle of 40 by 24 at the origin
    // puts the symbol's centre at (20, 12).
    kavoro::zeichneSymbol(painter, name, rect.center(), qreal(pixel), color);
}

} // namespace kavoro::shellstil
