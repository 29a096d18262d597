#pragma once

#include <QMargins>
#include <QWidget>

class QColor;
class QPainter;
class QVBoxLayout;

namespace kavoro {

// The card surface: the content padded by `innen`, on a rounded rectangle (radius 18) filled
// with Farbpalette::flaeche(), a hairline border (primary at 6 %) and a soft shadow below.
//
// The shadow needs room outside the surface, so the widget is larger than the surface by
// schattenRand() (left/right 8, top 4, bottom 12). Put the content into inhaltLayout() (a
// QVBoxLayout whose margins already are schattenRand() + innen, spacing 0) or use setInhalt().
class Karte : public QWidget {
    Q_OBJECT

public:
    explicit Karte(qreal innen, QWidget *parent = nullptr);

    qreal innen() const { return innen_; }
    void setInnen(qreal innen);

    // The layout that holds the content.
    QVBoxLayout *inhaltLayout() const { return layout_; }
    // Adds `inhalt` as the (only) content; the card takes ownership.
    void setInhalt(QWidget *inhalt);

    // The space around the surface taken by the shadow.
    static QMargins schattenRand();
    // The rectangle of the surface within this widget.
    QRectF flaechenRechteck() const;

    // Paints a card surface (shadow, fill, border) into `flaeche`; the shadow is painted
    // outside it. For delegates and widgets that draw cards themselves.
    // Shadow, fill and border are painted once per palette and device scale and copied from
    // then on (see NineSlice); the pixels are those of zeichneDirekt().
    static void zeichne(QPainter &painter, const QRectF &flaeche);
    // The same surface painted with path fills on every call.
    static void zeichneDirekt(QPainter &painter, const QRectF &flaeche);

    static constexpr qreal eckenRadius = 18.0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setzeRaender();
    static void zeichneDirekt(QPainter &painter, const QRectF &flaeche, const QColor &fuellung, const QColor &rand);

    qreal innen_;
    QVBoxLayout *layout_;
};

} // namespace kavoro
