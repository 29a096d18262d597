#pragma once

// What the shell draws with: palette colours, type and symbols, in one place.

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace kavoro::shellstil {

enum class Farbe { gruen, orange, rot, lila, grau, akzent, primaer, sekundaer, fenster, fuellung, flaeche, material };

QColor farbe(Farbe farbe, const QWidget &widget);
// Noto Sans at a pixel size.
QFont schrift(int pixel, QFont::Weight weight = QFont::Normal);
QFont monoSchrift(int pixel);
// Draws a symbol of the icon table centred in `rect`, `pixel` high, in `color`.
void zeichneSymbol(QPainter &painter, const QRectF &rect, const QString &name, int pixel, const QColor &color);

} // namespace kavoro::shellstil
