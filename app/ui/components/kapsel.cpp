#include "ui/components/kapsel.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace kavoro {

namespace {

constexpr qreal randSeite = 9;
constexpr qreal randOben = 4;
constexpr qreal abstand = 5;

QFont kapselSchrift()
{
    return schrift(Textstil::caption, QFont::DemiBold);
}

qreal symbolSeite()
{
    return textstilGroesse(Textstil::caption);
}

} // namespace

Kapsel::Kapsel(const QString &text, const QColor &farbe, const QString &systemImage, QWidget *parent)
    : QWidget(parent), text_(text), farbe_(farbe), systemImage_(systemImage)
{
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Kapsel::setText(const QString &text)
{
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void Kapsel::setFarbe(const QColor &farbe)
{
    farbe_ = farbe;
    update();
}

void Kapsel::setSystemImage(const QString &systemImage)
{
    systemImage_ = systemImage;
    updateGeometry();
    update();
}

QSizeF Kapsel::groesseFuer(const QString &text, const QString &systemImage)
{
    const QFontMetricsF fm(kapselSchrift());
    qreal breite = fm.horizontalAdvance(text);
    if (!systemImage.isEmpty())
        breite += symbolSeite() + abstand;
    return QSizeF(breite + 2 * randSeite, qMax(fm.height(), symbolSeite()) + 2 * randOben);
}

QSize Kapsel::sizeHint() const
{
    const QSizeF s = groesseFuer(text_, systemImage_);
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

void Kapsel::zeichne(QPainter &p, const QRectF &rect, const QString &text, const QColor &farbe,
                     const QString &systemImage)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Farbpalette::mitDeckkraft(farbe, 0.16 * farbe.alphaF()));
    const qreal radius = rect.height() / 2.0;
    p.drawRoundedRect(rect, radius, radius);

    const QFont font = kapselSchrift();
    const QFontMetricsF fm(font);
    qreal x = rect.left() + randSeite;
    if (!systemImage.isEmpty()) {
        zeichneSymbol(p, systemImage, QPointF(x + symbolSeite() / 2.0, rect.center().y()), symbolSeite(),
                      farbe);
        x += symbolSeite() + abstand;
    }
    p.setFont(font);
    p.setPen(farbe);
    const QRectF textRect(x, rect.top(), rect.right() - randSeite - x, rect.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text, Qt::ElideRight, textRect.width() + 0.5));
    p.restore();
}

void Kapsel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSizeF s = groesseFuer(text_, systemImage_);
    QRectF r(0, 0, qMin<qreal>(width(), s.width()), qMin<qreal>(height(), s.height()));
    r.moveCenter(QRectF(rect()).center());
    zeichne(p, r, text_, farbe_, systemImage_);
}

} // namespace kavoro
