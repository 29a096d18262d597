#include "ui/components/karte.h"

#include "ui/components/nine_slice.h"
#include "ui/theme/farbpalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavoro {

Karte::Karte(qreal innen, QWidget *parent) : QWidget(parent), innen_(innen), layout_(new QVBoxLayout(this))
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
        if (QWidget *w = item->widget()) w->deleteLater();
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
    // The ten antialiased fills of shadow, surface and border cost milliseconds on a large card
    // (and the raster engine hands big fills to worker threads the UI thread then waits for);
    // they are painted once per palette and device scale and then copied in nine pieces.
    const QColor fuellung = Farbpalette::flaeche();
    const QColor rand = Farbpalette::primaer(0.06);
    QByteArray schluessel("karte");
    const QRgb farben[2] = {fuellung.rgba(), rand.rgba()};
    schluessel.append(reinterpret_cast<const char *>(farben), sizeof farben);
    const QMarginsF schatten(schattenRand());
    // Everything but straight stretches lies within the shadow plus the corner radius of its
    // widest ring (radius + 8), 4 lower at the bottom.
    const QMarginsF feste(schatten.left() + eckenRadius + 2, schatten.top() + eckenRadius + 6,
                          schatten.right() + eckenRadius + 2, schatten.bottom() + eckenRadius + 2);
    NineSlice::zeichne(p, flaeche.marginsAdded(schatten), schluessel, feste, [&](QPainter &q, const QRectF &aussen) {
        zeichneDirekt(q, aussen.marginsRemoved(schatten), fuellung, rand);
    });
}

void Karte::zeichneDirekt(QPainter &p, const QRectF &flaeche)
{
    zeichneDirekt(p, flaeche, Farbpalette::flaeche(), Farbpalette::primaer(0.06));
}

void Karte::zeichneDirekt(QPainter &p, const QRectF &flaeche, const QColor &fuellung, const QColor &rand)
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
    p.fillPath(form, fuellung);
    // The border is stroked inside the shape.
    p.setPen(QPen(rand, 1.0));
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
