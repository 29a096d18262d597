#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QKeySequence>

class QShortcut;

namespace kavoro {

class RundtasteStil;

// A round labelled button: a circle of diameter `groesse` with the symbol `systemImage`
// (0.38 x groesse) and below it, 8 apart, the caption `titel` (callout, one line, elided).
// Only the circle takes clicks; a click on the caption or beside the circle does nothing.
// clicked() is the action; the shortcut emits it at once, like a click. The accessible name is `titel`.
//
// Look, first match wins:
//   filled       gefuellt (whatever aktiv is)  face `farbe`,                symbol white
//   highlighted  aktiv                         face primary at 85 %,        symbol window background
//   plain        otherwise                     face Farbpalette::tastenflaeche(), symbol primary
// Disabled (setEnabled(false) on it or a parent): opacity 0.45, caption secondary, and neither
// a click nor the shortcut `kuerzel` acts. Pressed look: RundtasteStil.
// At least groesse + 16 wide; a longer caption widens it as far as the parent allows.
class Rundtaste : public QAbstractButton {
    Q_OBJECT

public:
    enum class Aussehen { gefuellt, hervorgehoben, schlicht };

    struct Farben {
        QColor flaeche;
        QColor symbol;
    };

    Rundtaste(const QString &titel, const QString &systemImage, const QColor &farbe, bool gefuellt, bool aktiv,
              qreal groesse, const QKeySequence &kuerzel = QKeySequence(), QWidget *parent = nullptr);

    QString titel() const { return text(); }
    QString systemImage() const { return systemImage_; }
    QColor farbe() const { return farbe_; }
    bool gefuellt() const { return gefuellt_; }
    bool aktiv() const { return aktiv_; }
    qreal groesse() const { return groesse_; }
    QKeySequence kuerzel() const { return shortcut(); }

    void setTitel(const QString &titel);
    void setSystemImage(const QString &systemImage);
    void setFarbe(const QColor &farbe);
    void setGefuellt(bool gefuellt);
    void setAktiv(bool aktiv);
    void setGroesse(qreal groesse);
    void setKuerzel(const QKeySequence &kuerzel);

    // The look chosen by the first-match table above, and its colours in the current palette.
    static Aussehen aussehenFuer(bool gefuellt, bool aktiv);
    static Farben farbenFuer(bool gefuellt, bool aktiv, const QColor &farbe);
    Aussehen aussehen() const { return aussehenFuer(gefuellt_, aktiv_); }

    // The circle within the widget (the only area that takes clicks).
    QRectF kreis() const;
    const RundtasteStil &stil() const { return *stil_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal symbolAnteil = 0.38;
    static constexpr qreal beschriftungAbstand = 8;
    static constexpr qreal deaktiviertDeckkraft = 0.45;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString systemImage_;
    QColor farbe_;
    bool gefuellt_;
    bool aktiv_;
    qreal groesse_;
    // The focus ring shows only when focus came from the keyboard, not from a click or activation.
    bool tastaturFokus_ = false;
    // Return's twin on the numeric keypad, present while the shortcut is Return.
    QShortcut *enter_ = nullptr;
    RundtasteStil *stil_;
};

} // namespace kavoro
