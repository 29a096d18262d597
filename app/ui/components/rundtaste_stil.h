#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>

class QAbstractButton;
class QPainter;
class QVariantAnimation;

namespace kavoro {

// The shared pressed look of round buttons and keys: while the button is held down its label
// is scaled to 0.94 about its centre and its brightness lowered by 0.08; the change eases out
// over 0.12 s. It changes only the look, never the behaviour, and adds no bezel.
//
// Use: create it with the button (it becomes a child of the button and repaints it while it
// animates), then in the button's paintEvent call skaliere() before drawing the label and
// pass every colour through abdunkeln().
class RundtasteStil : public QObject {
    Q_OBJECT

public:
    explicit RundtasteStil(QAbstractButton &button);

    // 0 when released, 1 when fully pressed; in between while animating.
    qreal fortschritt() const { return fortschritt_; }
    // The current scale (1 .. 0.94).
    qreal skalierung() const;
    // The current brightness change (0 .. -0.08).
    qreal helligkeit() const;

    // Scales the painter about `mitte` by skalierung().
    void skaliere(QPainter &painter, QPointF mitte) const;
    // `farbe` with the current brightness change applied to its red, green and blue.
    QColor abdunkeln(const QColor &farbe) const;

    static constexpr qreal gedruecktSkalierung = 0.94;
    static constexpr qreal gedruecktHelligkeit = -0.08;
    static constexpr int dauerMs = 120;

private:
    void animiereZu(qreal ziel);

    QAbstractButton &button_;
    qreal fortschritt_ = 0;
    QVariantAnimation *animation_;
};

} // namespace kavoro
