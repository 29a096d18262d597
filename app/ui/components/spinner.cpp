/*
 * Draws a quarter arc travelling clockwise round a full ring. An endless animation writes the
 * angle to winkel_ and asks for a repaint, and paintEvent reads it from there. Showing the widget
 * starts the animation and hiding it stops it, so a hidden spinner costs no ticks.
 */
#include "ui/components/spinner.h"

#include "ui/theme/farbpalette.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

namespace kavoro {

Spinner::Spinner(qreal groesse, QWidget *parent)
    : QWidget(parent), groesse_(groesse), animation_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_->setStartValue(0.0);
    // 360 looks the same as 0, so the loop restarts without a jump.
    animation_->setEndValue(360.0);
    animation_->setDuration(1000);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        winkel_ = v.toReal();
        update();
    });
}

void Spinner::setGroesse(qreal groesse)
{
    groesse_ = groesse;
    updateGeometry();
    update();
}

bool Spinner::laeuft() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    const int s = qCeil(groesse_);
    return QSize(s, s);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    animation_->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    animation_->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal g = qMin<qreal>(groesse_, qMin(width(), height()));
    const qreal strich = qMax<qreal>(1.5, g / 8.0);
    // The pen straddles its path, so the path is one stroke smaller than the side: 16 gives a
    // stroke of 2 and a path of 14.
    QRectF k(0, 0, g - strich, g - strich);
    k.moveCenter(QRectF(rect()).center());
    p.setPen(QPen(Farbpalette::tertiaer(), strich));
    p.drawEllipse(k);
    QPen bogen(Farbpalette::sekundaer(), strich);
    bogen.setCapStyle(Qt::RoundCap);
    p.setPen(bogen);
    // Qt counts angles counter-clockwise in 1/16 degree; turn clockwise.
    p.drawArc(k, qRound((90 - winkel_) * 16), -90 * 16);
}

} // namespace kavoro
