#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QMenu;

namespace kavoro {

// A round button that opens a pull-down menu: the circle (diameter `groesse`, symbol 0.38 x
// groesse) filled with `farbe` and a white symbol when `gefuellt`, else Farbpalette::tastenflaeche()
// and a primary symbol; the caption below as in Rundtaste. A click on the circle opens the menu
// below it; while disabled it does not open. No highlighted look, no pressed look, no shortcut,
// no menu arrow. The accessible name is `titel`.
//
// The items: setInhalt() gives a function that fills the (emptied) menu each time it opens,
// so the items always reflect the current state; each item runs its own action.
class Rundmenue : public QAbstractButton {
    Q_OBJECT

public:
    Rundmenue(const QString &titel, const QString &systemImage, const QColor &farbe, bool gefuellt, qreal groesse,
              QWidget *parent = nullptr);

    QString titel() const { return text(); }
    QString systemImage() const { return systemImage_; }
    QColor farbe() const { return farbe_; }
    bool gefuellt() const { return gefuellt_; }
    qreal groesse() const { return groesse_; }

    void setTitel(const QString &titel);
    void setSystemImage(const QString &systemImage);
    void setFarbe(const QColor &farbe);
    void setGefuellt(bool gefuellt);
    void setGroesse(qreal groesse);

    // Called with the emptied menu before every opening; action groups made children of the
    // menu are dropped with the items.
    void setInhalt(std::function<void(QMenu &)> inhalt);
    // The menu (owned by this button).
    QMenu *menu() const { return menu_; }

    QRectF kreis() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void oeffne();

    QString systemImage_;
    QColor farbe_;
    bool gefuellt_;
    qreal groesse_;
    std::function<void(QMenu &)> inhalt_;
    // The focus ring shows only when focus came from the keyboard, not from a click or activation.
    bool tastaturFokus_ = false;
    QMenu *menu_;
};

} // namespace kavoro
