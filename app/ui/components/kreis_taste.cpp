/*
 * Paints a round symbol button and limits its clicks to the circle. The style helper supplies the
 * pressed scaling and darkening, which are applied to the painter and to both colours before
 * drawing. The widget has a fixed square size taken from the diameter at construction.
 */
#include "ui/components/kreis_taste.h"

#include "ui/components/rundtaste_stil.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/symbole.h"

#include <QPainter>

#include <cmath>

namespace kavoro {

KreisTaste::KreisTaste(const QString &name, const QString &systemImage, qreal durchmesser, qreal symbolGroesse,
                       const QColor &flaeche, const QColor &symbolFarbe, QWidget *parent)
    : QAbstractButton(parent), systemImage_(systemImage), durchmesser_(durchmesser), symbolGroesse_(symbolGroesse),
      flaeche_(flaeche), symbolFarbe_(symbolFarbe), stil_(new RundtasteStil(*this))
{
    setAccessibleName(name);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void KreisTaste::setFlaeche(const QColor &flaeche)
{
    flaeche_ = flaeche;
    update();
}

QSize KreisTaste::sizeHint() const
{
    const int seite = int(std::ceil(durchmesser_));
    return QSize(seite, seite);
}

bool KreisTaste::hitButton(const QPoint &pos) const
{
    // Compares squared distances, which avoids a root. With a diameter of 40 the limit is 400: an
    // offset of (14, 14) gives 392 and hits, (15, 15) gives 450 and misses.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= durchmesser_ * durchmesser_ / 4;
}

void KreisTaste::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF kreis = QRectF(rect());
    // Scaling comes before the drawing so that circle, symbol and focus ring shrink together
    // around the centre.
    stil_->skaliere(painter, kreis.center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(stil_->abdunkeln(flaeche_));
    painter.drawEllipse(kreis);
    const QColor symbol = symbolFarbe_.isValid() ? symbolFarbe_ : Farbpalette::primaer();
    zeichneSymbol(painter, systemImage_, kreis.center(), symbolGroesse_, stil_->abdunkeln(symbol));
    if (hasFocus()) {
        painter.setPen(QPen(Farbpalette::akzentVorne(), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 wide pen is centred on its path, so an inset of 1 keeps the ring inside the
        // circle.
        painter.drawEllipse(kreis.adjusted(1, 1, -1, -1));
    }
}

} // namespace kavoro
