#include "ui/components/karte.h"

#include "ui/theme/farbpalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavoro {

Karte::Karte(qreal innen, QWidget *parent)
    : QWidget(parent), innen_(innen), layout_(new QVBoxLayout(this))
{
    layout_->setSpacing(0);
    setzeRaender();
}

void Karte::setInnen(qreal innen)
{
    innen_ = innen;
    setzeRaender();
}

void Karte::setzeRaender()
{
    const int i = qRound(innen_);
    layout_->setContentsMargins(schattenRand() + QMargins(i, i, i, i));
}

void Karte::setInhalt(QWidget *inhalt)
{
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    layout_->addWidget(inhalt);
}

QMargins Karte::schattenRand()
{
    return QMargins(8, 4, 8, 12);
}

QRectF Karte::flaechenRechteck() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(schattenRand()));
}

void Karte::zeichne(QPainter &p, const QRectF &flaeche)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A blurred shadow (black at 6 %, blur 10, 4 down) approximated by rings of falling alpha.
    const QRectF schatten = flaeche.translated(0, 4);
    constexpr int ringe = 8;
    for (int i = ringe; i >= 1; --i) {
        const qreal spread = i * 1.0;
        const qreal alpha = 0.06 * (1.0 - qreal(i) / (ringe + 1)) / ringe * 2.2;
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha)));
        p.drawRoundedRect(schatten.adjusted(-spread, -spread, spread, spread), eckenRadius + spread,
                          eckenRadius + spread);
    }
    QPainterPath form;
    form.addRoundedRect(flaeche, eckenRadius, eckenRadius);
    p.fillPath(form, Farbpalette::flaeche());
    // The border is stroked inside the shape.
    p.setPen(QPen(Farbpalette::primaer(0.06), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(flaeche.adjusted(0.5, 0.5, -0.5, -0.5), eckenRadius - 0.5, eckenRadius - 0.5);
    p.restore();
}

void Karte::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    zeichne(p, flaechenRechteck());
}

} // namespace kavoro
