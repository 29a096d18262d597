#pragma once

// The standard reload button of a screen header: the symbol "arrow.clockwise", or a small
// spinner while something loads. Whether it can be pressed is the screen's rule, set apart.

#include <QPushButton>

namespace kavoro {

class Spinner;

class NeuLadenKnopf : public QPushButton {
    Q_OBJECT

public:
    // `hilfe` is the tooltip and the accessible name.
    explicit NeuLadenKnopf(const QString &hilfe, QWidget *parent = nullptr);

    void setDreht(bool dreht);
    bool dreht() const { return dreht_; }

    QSize sizeHint() const override { return QSize(36, 26); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void zeigeSymbol();

    Spinner *spinner_;
    bool dreht_ = false;
};

} // namespace kavoro
