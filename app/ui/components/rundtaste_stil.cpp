/*
 * Animates one progress value between released and pressed and derives both the scale and the
 * darkening from it, so the two stay in step. The button's signals set the target, each animation
 * step stores the value and requests a repaint, and the button's painting reads it back.
 */
#include "ui/components/rundtaste_stil.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVariantAnimation>

namespace kavoro {

RundtasteStil::RundtasteStil(QAbstractButton &button)
    : QObject(&button), button_(button), animation_(new QVariantAnimation(this))
{
    animation_->setDuration(dauerMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        fortschritt_ = v.toReal();
        button_.update();
    });
    // pressed/released follow the platform's tracking: released also fires when the pointer
    // is dragged out of the button while held.
    connect(&button_, &QAbstractButton::pressed, this, [this] { animiereZu(1.0); });
    connect(&button_, &QAbstractButton::released, this, [this] { animiereZu(0.0); });
}

void RundtasteStil::animiereZu(qreal ziel)
{
    animation_->stop();
    // A hidden button has nothing to animate, so it takes the final state at once.
    if (!button_.isVisible()) {
        fortschritt_ = ziel;
        button_.update();
        return;
    }
    // Starting from the progress reached avoids a jump: released at 0.4, the label eases back from
    // 0.4 and not from 1.
    animation_->setStartValue(fortschritt_);
    animation_->setEndValue(ziel);
    animation_->start();
}

qreal RundtasteStil::skalierung() const
{
    return 1.0 + (gedruecktSkalierung - 1.0) * fortschritt_;
}

qreal RundtasteStil::helligkeit() const
{
    return gedruecktHelligkeit * fortschritt_;
}

void RundtasteStil::skaliere(QPainter &painter, QPointF mitte) const
{
    const qreal s = skalierung();
    if (s == 1.0) return;
    painter.translate(mitte);
    painter.scale(s, s);
    painter.translate(-mitte);
}

QColor RundtasteStil::abdunkeln(const QColor &farbe) const
{
    const qreal d = helligkeit();
    if (d == 0.0) return farbe;
    // Clamping keeps dark colours valid: at full press 0.50 becomes 0.42, while 0.05 stops at 0.
    // Alpha stays as it was.
    const auto kanal = [d](float v) { return float(qBound(0.0, v + d, 1.0)); };
    QColor c = farbe.toRgb();
    return QColor::fromRgbF(kanal(c.redF()), kanal(c.greenF()), kanal(c.blueF()), c.alphaF());
}

} // namespace kavoro
