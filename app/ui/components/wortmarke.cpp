/*
 * Draws a two-coloured word mark as one centred line of text. Both runs share one font, and the
 * second starts where the advance of the first ends. The size hint and the painting measure the
 * joined runs with that same font, so a change to a run or to the font reaches both.
 */
#include "ui/components/wortmarke.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kavoro {

namespace {

QFont markenSchrift(qreal groesse)
{
    return schrift(groesse, QFont::ExtraBold);
}

} // namespace

Wortmarke::Wortmarke(qreal groesse, QWidget *parent) : QWidget(parent), groesse_(groesse)
{
    setAccessibleName(ersterTeil() + zweiterTeil());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Wortmarke::setGroesse(qreal groesse)
{
    groesse_ = groesse;
    updateGeometry();
    update();
}

QString Wortmarke::ersterTeil()
{
    return QStringLiteral("Zel");
}

QString Wortmarke::zweiterTeil()
{
    return QStringLiteral("vano");
}

QColor Wortmarke::ersterTeilFarbe()
{
    return Farbpalette::istDunkel() ? QColor(Qt::white) : Farbpalette::markeWeinrot();
}

QSize Wortmarke::sizeHint() const
{
    const QFontMetricsF fm(markenSchrift(groesse_));
    // Rounded up plus one pixel so a fractional advance is not cut: 80.2 gives 82.
    return QSize(qCeil(fm.horizontalAdvance(ersterTeil() + zweiterTeil())) + 1, qCeil(fm.height()));
}

void Wortmarke::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = markenSchrift(groesse_);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const qreal breite = fm.horizontalAdvance(ersterTeil() + zweiterTeil());
    qreal x = (width() - breite) / 2.0;
    // drawText() at a point takes the baseline, hence the ascent on top of the centred line's
    // upper edge.
    const qreal y = (height() - fm.height()) / 2.0 + fm.ascent();
    p.setPen(ersterTeilFarbe());
    p.drawText(QPointF(x, y), ersterTeil());
    x += fm.horizontalAdvance(ersterTeil());
    p.setPen(Farbpalette::markeGold());
    p.drawText(QPointF(x, y), zweiterTeil());
}

} // namespace kavoro
