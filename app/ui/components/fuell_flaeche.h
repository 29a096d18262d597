#pragma once

#include <QWidget>

class QPainter;

namespace kavoro {

// A surface in the palette's fill colour with rounded corners, under content that lies on a
// card (the number suggestions, the search field, a contact's number row). No border and no
// shadow: it only sets its content off from the card. The colour is read at paint time, so it
// follows a switch between light and dark.
class FuellFlaeche : public QWidget {
    Q_OBJECT

public:
    explicit FuellFlaeche(qreal eckenRadius, QWidget *parent = nullptr);

    qreal eckenRadius() const { return eckenRadius_; }
    // The surface painted with a path fill, as paintEvent() shows it from a copied picture.
    static void zeichneDirekt(QPainter &painter, const QRectF &flaeche, qreal eckenRadius, const QColor &farbe);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal eckenRadius_;
};

} // namespace kavoro
