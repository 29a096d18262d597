#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace kavoro {

class RundtasteStil;

// One key of the keypad: its digit ("0"-"9", "*", "#") and the letters shown below it
// (empty for none). The letters are only shown, never reported.
struct WaehlTaste {
    QString ziffer;
    QString buchstaben;
};

using WaehlReihen = QList<QList<WaehlTaste>>;

// A key of the keypad: a circle of `groesse` filled with Farbpalette::fuellung(), the digit
// (0.42 x groesse) and, when there are letters, the letters (0.14 x groesse, semibold,
// secondary) 1 below it. Accessible name and objectName are "Taste " and the digit.
class WaehltastaturTaste : public QAbstractButton {
    Q_OBJECT

public:
    WaehltastaturTaste(const WaehlTaste &taste, qreal groesse, QWidget *parent = nullptr);

    const WaehlTaste &taste() const { return taste_; }
    qreal groesse() const { return groesse_; }
    void setGroesse(qreal groesse);
    const RundtasteStil &stil() const { return *stil_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    WaehlTaste taste_;
    qreal groesse_;
    // The focus ring shows only when focus came from the keyboard, not from a click or activation.
    bool tastaturFokus_ = false;
    RundtasteStil *stil_;
};

// The dial keypad: the rows of `reihen` (always standardReihen() in this application), rows
// 14 apart, keys 22 apart, all centred. A click on a key emits tasteGedrueckt() with the key's
// digit (the key "0" reports "0", never "+"). With keys of 76 it is 272 x 346.
class Waehltastatur : public QWidget {
    Q_OBJECT

public:
    explicit Waehltastatur(qreal groesse, const WaehlReihen &reihen = standardReihen(), QWidget *parent = nullptr);

    // 1 2ABC 3DEF / 4GHI 5JKL 6MNO / 7PQRS 8TUV 9WXYZ / * 0+ #
    static const WaehlReihen &standardReihen();

    qreal groesse() const { return groesse_; }
    void setGroesse(qreal groesse);
    // Only the size the keypad asks its layout for, as with keys of `groesse`: for trying
    // sizes against the room there is. The keys keep theirs until the next setGroesse().
    void setMassFuer(qreal groesse);
    const WaehlReihen &reihen() const { return reihen_; }

    // The key with this digit, or nullptr.
    WaehltastaturTaste *tasteFuer(const QString &ziffer) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal reihenAbstand = 14;
    static constexpr qreal tastenAbstand = 22;

signals:
    // A key was clicked: its digit.
    void tasteGedrueckt(const QString &ziffer);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ordne();

    qreal groesse_;
    WaehlReihen reihen_;
    QList<QList<WaehltastaturTaste *>> tasten_;
};

} // namespace kavoro
