/*
 * Shows a centred placeholder made of a symbol, a one-line title and an optional wrapped text.
 * Measuring and painting share the same helpers, so the block is centred by the height it really
 * takes. Setters for the texts update the accessible strings and the layout as well as the
 * picture. Colours are looked up at each paint and follow the palette.
 */
#include "ui/components/leerhinweis.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace kavoro {

namespace {

QFont titelSchrift()
{
    return schrift(Textstil::headline);
}

QFont textSchrift()
{
    return schrift(Textstil::callout);
}

} // namespace

Leerhinweis::Leerhinweis(const QString &systemImage, const QString &titel, const std::optional<QString> &text,
                         QWidget *parent)
    : QWidget(parent), systemImage_(systemImage), titel_(titel), text_(text)
{
    setAccessibleName(titel_);
    setAccessibleDescription(text_.value_or(QString()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Leerhinweis::setSystemImage(const QString &systemImage)
{
    systemImage_ = systemImage;
    // A repaint is enough: the symbol takes a fixed square, so the size hint does not depend on
    // which one is shown.
    update();
}

void Leerhinweis::setTitel(const QString &titel)
{
    titel_ = titel;
    setAccessibleName(titel_);
    updateGeometry();
    update();
}

void Leerhinweis::setText(const std::optional<QString> &text)
{
    text_ = text;
    setAccessibleDescription(text_.value_or(QString()));
    updateGeometry();
    update();
}

QRectF Leerhinweis::textRechteck(qreal verfuegbar) const
{
    if (!text_) return {};
    // The lower bound of 1 keeps the measuring rectangle valid when the widget is narrower than
    // its margins and `verfuegbar` turns negative.
    const qreal breite = qMax<qreal>(1, qMin(textBreite, verfuegbar));
    const QFontMetricsF fm(textSchrift());
    // The height of 100000 is just generous room, so only the width decides where lines break.
    return fm.boundingRect(QRectF(0, 0, breite, 100000), Qt::AlignHCenter | Qt::TextWordWrap, *text_);
}

// The title counts with its full unwrapped width, while the text is measured wrapped to
// `verfuegbar`. A missing text adds neither its height nor the gap above it.
QSizeF Leerhinweis::inhaltGroesse(qreal verfuegbar) const
{
    const QFontMetricsF titelFm(titelSchrift());
    qreal breite = qMax(symbolGroesse, titelFm.horizontalAdvance(titel_));
    qreal hoehe = symbolGroesse + abstand + titelFm.height();
    if (text_) {
        const QRectF t = textRechteck(verfuegbar);
        breite = qMax(breite, t.width());
        hoehe += abstand + t.height();
    }
    return QSizeF(breite, hoehe);
}

QSize Leerhinweis::sizeHint() const
{
    const QSizeF s = inhaltGroesse(textBreite);
    return QSize(qCeil(s.width() + 2 * rand), qCeil(s.height() + 2 * rand));
}

QSize Leerhinweis::minimumSizeHint() const
{
    // The block asks for its full size as the minimum too, since a smaller area would shorten the
    // title or cut off the text.
    return sizeHint();
}

void Leerhinweis::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF innen = QRectF(rect()).adjusted(rand, rand, -rand, -rand);
    // Measured with the width that is drawn into, because a narrower widget wraps the text into
    // more lines and so moves the starting point up.
    const QSizeF s = inhaltGroesse(innen.width());
    // When the content is taller than the area, the offset is negative and the overhang is shared
    // equally between top and bottom.
    qreal y = innen.top() + (innen.height() - s.height()) / 2.0;
    const qreal mitteX = innen.center().x();

    zeichneSymbol(p, systemImage_, QPointF(mitteX, y + symbolGroesse / 2.0), symbolGroesse, Farbpalette::tertiaer());
    y += symbolGroesse + abstand;

    const QFontMetricsF titelFm(titelSchrift());
    p.setFont(titelSchrift());
    p.setPen(Farbpalette::sekundaer());
    p.drawText(QRectF(innen.left(), y, innen.width(), titelFm.height()), Qt::AlignHCenter | Qt::AlignTop,
               titelFm.elidedText(titel_, Qt::ElideRight, innen.width()));
    y += titelFm.height();

    if (text_) {
        y += abstand;
        // The same width as in inhaltGroesse() above; another one could break the lines
        // differently and spoil the centring.
        QRectF t = textRechteck(innen.width());
        t.moveTopLeft(QPointF(mitteX - t.width() / 2.0, y));
        p.setFont(textSchrift());
        p.setPen(Farbpalette::tertiaer());
        p.drawText(t, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, *text_);
    }
}

} // namespace kavoro
