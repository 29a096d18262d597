#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kavoro {

// A picture of a switch (not a control): a 38 x 22 capsule track with an 18 x 18 white knob,
// 2 inside the track, at the trailing end when `an` is true (track white at 35 %, so the
// coloured background of the enclosing control shows through) and at the leading end when
// false (track primary at 18 %). A change slides the knob with an ease-in-out of 0.15 s.
// It is hidden from assistive technology: the enclosing control carries label and state.
class Schalteranzeige : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool an READ an WRITE setAn)

public:
    explicit Schalteranzeige(bool an, QWidget *parent = nullptr);
    ~Schalteranzeige() override;

    bool an() const { return an_; }
    // Animates to the new state; setting the same state again does nothing.
    void setAn(bool an);

    // Where the knob is: 0 at the leading end, 1 at the trailing end (moves during the animation).
    qreal knopfPosition() const { return position_; }

    QSize sizeHint() const override { return QSize(38, 22); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool an_;
    qreal position_;
    QVariantAnimation *animation_;
};

} // namespace kavoro
