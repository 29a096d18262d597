/*
 * Paints a small on/off switch that only displays a state: it takes neither mouse nor focus, and
 * screen readers are told it is invisible. The state flips at once in setAn(), while a separate
 * position between 0 and 1 runs after it and drives both the knob's place and the track's colour.
 */
#include "ui/components/schalteranzeige.h"

#include "ui/theme/farbpalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QVariantAnimation>

namespace kavoro {

namespace {

// Reports the indicator as invisible, so that screen readers skip it.
class VersteckteAnzeige : public QAccessibleWidget {
public:
    explicit VersteckteAnzeige(QWidget *w) : QAccessibleWidget(w, QAccessible::Indicator) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface *fabrik(const QString &klasse, QObject *objekt)
{
    // The string has to equal the class name in Qt's meta-object, namespace included; after a
    // rename the hidden variant would no longer be chosen. Null leaves other objects to Qt's
    // further lookup.
    if (klasse == QLatin1String("kavoro::Schalteranzeige") && objekt && objekt->isWidgetType())
        return new VersteckteAnzeige(static_cast<QWidget *>(objekt));
    return nullptr;
}

void registriereFabrik()
{
    // The static initialiser runs once, at the first indicator built, so the factory is not
    // installed again for each one.
    static const bool einmal = [] {
        QAccessible::installFactory(fabrik);
        return true;
    }();
    Q_UNUSED(einmal);
}

QColor mischen(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

Schalteranzeige::Schalteranzeige(bool an, QWidget *parent)
    : QWidget(parent), an_(an), position_(an ? 1.0 : 0.0), animation_(new QVariantAnimation(this))
{
    registriereFabrik();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setDuration(150);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        position_ = v.toReal();
        update();
    });
}

Schalteranzeige::~Schalteranzeige() = default;

void Schalteranzeige::setAn(bool an)
{
    if (an == an_) return;
    an_ = an;
    animation_->stop();
    // Starts at the knob's present position, so a flip during the slide turns round without a
    // jump.
    animation_->setStartValue(position_);
    animation_->setEndValue(an_ ? 1.0 : 0.0);
    if (isVisible()) {
        animation_->start();
    } else {
        // While hidden the position goes straight to its end, so the next showing does not present
        // the old state.
        position_ = an_ ? 1.0 : 0.0;
        update();
    }
}

void Schalteranzeige::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF spur(0, 0, 38, 22);
    spur.moveCenter(QRectF(rect()).center());
    const QColor aus = Farbpalette::primaer(0.18);
    const QColor an = QColor::fromRgbF(1, 1, 1, 0.35f);
    p.setPen(Qt::NoPen);
    p.setBrush(mischen(aus, an, position_));
    p.drawRoundedRect(spur, 11, 11);

    // The knob travels 38 - 4 - 18 = 16: its left edge goes from 2 to 18 within the track, leaving
    // a gap of 2 at either end.
    const qreal x = spur.left() + 2 + position_ * (spur.width() - 4 - 18);
    const QRectF knopf(x, spur.top() + 2, 18, 18);
    // Shadow: black at 20 %, blur 1, 1 down.
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.1f));
    // Two discs at 10 % overlap to about 19 % black; the larger one alone forms the paler rim that
    // passes for blur.
    p.drawEllipse(knopf.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.1f));
    p.drawEllipse(knopf.translated(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knopf);
}

} // namespace kavoro
