#include "ui/components/fuell_flaeche.h"

#include "ui/components/nine_slice.h"
#include "ui/theme/farbpalette.h"

#include <QPainter>
#include <QPainterPath>

namespace kavoro {

FuellFlaeche::FuellFlaeche(qreal eckenRadius, QWidget *parent) : QWidget(parent), eckenRadius_(eckenRadius) {}

void FuellFlaeche::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor farbe = Farbpalette::fuellung();
    // Search fields and number rows repaint with every keystroke and hover; the antialiased
    // corners are painted once and copied, the middle is a plain fill.
    QByteArray schluessel("fuellflaeche");
    const QRgb rgba = farbe.rgba();
    schluessel.append(reinterpret_cast<const char *>(&rgba), sizeof rgba);
    schluessel.append(reinterpret_cast<const char *>(&eckenRadius_), sizeof eckenRadius_);
    const qreal fest = eckenRadius_ + 1;
    NineSlice::zeichne(painter, QRectF(rect()), schluessel, QMarginsF(fest, fest, fest, fest),
                       [&](QPainter &p, const QRectF &flaeche) { zeichneDirekt(p, flaeche, eckenRadius_, farbe); });
}

void FuellFlaeche::zeichneDirekt(QPainter &painter, const QRectF &flaeche, qreal eckenRadius, const QColor &farbe)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pfad;
    pfad.addRoundedRect(flaeche, eckenRadius, eckenRadius);
    painter.fillPath(pfad, farbe);
    painter.restore();
}

} // namespace kavoro
