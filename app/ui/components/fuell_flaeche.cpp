#include "ui/components/fuell_flaeche.h"

#include "ui/theme/farbpalette.h"

#include <QPainter>
#include <QPainterPath>

namespace kavoro {

FuellFlaeche::FuellFlaeche(qreal eckenRadius, QWidget *parent) : QWidget(parent), eckenRadius_(eckenRadius) {}

void FuellFlaeche::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pfad;
    pfad.addRoundedRect(QRectF(rect()), eckenRadius_, eckenRadius_);
    painter.fillPath(pfad, Farbpalette::fuellung());
}

} // namespace kavoro
