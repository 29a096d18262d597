/*
 * Paints a gradient disc with white initials or a symbol, either as a widget or through the static
 * zeichne into another painter. The widget's setters store a value and ask for a repaint, and
 * paintEvent passes the fields on to zeichne. It passes no background, so the ring appears only
 * for callers that name one.
 */
#include "ui/components/avatar.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

namespace kavoro {

Avatar::Avatar(const std::optional<QString> &initialen, const QString &systemImage, qreal groesse, const QColor &farbe,
               QWidget *parent)
    : QWidget(parent), initialen_(initialen), systemImage_(systemImage), groesse_(groesse), farbe_(farbe)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Avatar::setInitialen(const std::optional<QString> &initialen)
{
    initialen_ = initialen;
    update();
}

void Avatar::setSystemImage(const QString &systemImage)
{
    systemImage_ = systemImage;
    update();
}

void Avatar::setGroesse(qreal groesse)
{
    groesse_ = groesse;
    // A layout keeps the old size hint until it is told of the change; a repaint alone would leave
    // the widget at its former size.
    updateGeometry();
    update();
}

void Avatar::setFarbe(const QColor &farbe)
{
    farbe_ = farbe;
    update();
}

QSize Avatar::sizeHint() const
{
    // Rounded up, so a diameter of 31.5 asks for 32 pixels.
    const int s = qCeil(groesse_);
    return QSize(s, s);
}

std::optional<QColor> Avatar::avatarRing(const QColor &farbe, const QColor &unterlage)
{
    // The face is drawn at 85 % to 55 % opacity: measured at its middle.
    if (!unterlage.isValid() || kontrastVerhaeltnis(Farbpalette::mitDeckkraft(farbe, 0.7), unterlage) >= kKontrastGross)
        return std::nullopt;
    // On a tie white wins.
    return kontrastVerhaeltnis(Qt::white, unterlage) >= kontrastVerhaeltnis(Qt::black, unterlage) ? QColor(Qt::white)
                                                                                                  : QColor(Qt::black);
}

void Avatar::zeichne(QPainter &p, const QRectF &rect, const std::optional<QString> &initialen,
                     const QString &systemImage, const QColor &farbe, const QColor &unterlage)
{
    const qreal g = qMin(rect.width(), rect.height());
    // A rectangle of 60 x 40 gets a disc of 40, set in by 10 on the left and right.
    QRectF k(0, 0, g, g);
    k.moveCenter(rect.center());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient verlauf(k.topLeft(), k.bottomRight());
    verlauf.setColorAt(0, Farbpalette::mitDeckkraft(farbe, 0.85));
    verlauf.setColorAt(1, Farbpalette::mitDeckkraft(farbe, 0.55));
    p.setPen(Qt::NoPen);
    p.setBrush(verlauf);
    p.drawEllipse(k);
    if (const std::optional<QColor> ring = avatarRing(farbe, unterlage)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(*ring, qMax<qreal>(1.5, g / 24.0)));
        // Half the pen width, so the stroke ends at the disc's edge: at a diameter of 48 the ring
        // is 2 wide and moves in by 1.
        const qreal innen = qMax<qreal>(1.5, g / 24.0) / 2.0;
        p.drawEllipse(k.adjusted(innen, innen, -innen, -innen));
    }
    if (initialen && !initialen->isEmpty()) {
        const QFont f = schrift(g * 0.38, QFont::DemiBold);
        p.setFont(f);
        p.setPen(Qt::white);
        const QFontMetricsF fm(f);
        const qreal b = fm.horizontalAdvance(*initialen);
        // The point is the text's baseline. Half the capital height below the centre puts capitals
        // in the middle: centre 24 and height 14 give baseline 31 and tops at 17.
        p.drawText(QPointF(k.center().x() - b / 2.0, k.center().y() + fm.capHeight() / 2.0), *initialen);
    } else {
        zeichneSymbol(p, systemImage, k.center(), g * 0.42, QColor(Qt::white));
    }
    p.restore();
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    zeichne(p, QRectF(rect()), initialen_, systemImage_, farbe_);
}

} // namespace kavoro
