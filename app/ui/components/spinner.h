#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kavoro {

// A small indeterminate progress indicator: an arc in the secondary colour turning once per
// second while the widget is shown. Side `groesse` (16 for inline use). It draws only; give
// it an accessible name where the screen needs one.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(qreal groesse = 16, QWidget *parent = nullptr);

    qreal groesse() const { return groesse_; }
    void setGroesse(qreal groesse);
    bool laeuft() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal groesse_;
    qreal winkel_ = 0;
    QVariantAnimation *animation_;
};

} // namespace kavoro
