#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace kavoro {

// Symbols by the names the screens use ("phone.fill", "mic.slash.fill", ...), drawn from the
// Bootstrap Icons files built into the application (resources/ui/icons) and recoloured by
// replacing their `currentColor`. Nothing is read from the system at run time.
//
// A symbol is square; it is drawn centred in the given rectangle at the rectangle's smaller
// side. "Font size" of a symbol in the screens means the side of that square.

// True when `name` is a known symbol name.
bool symbolBekannt(const QString &name);

// The resource path of the file drawn for `name` (e.g. ":/ui/icons/telephone-fill.svg"),
// empty for an unknown name.
QString symbolDatei(const QString &name);

// Draws the symbol `name` in `farbe` (its alpha is honoured) centred in `rect`. An unknown
// name draws nothing and logs a warning once per name.
void zeichneSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &farbe);

// The same, rendered from the file on every call rather than copied from the picture
// zeichneSymbol() keeps per file, colour, size and position within the device pixel.
void zeichneSymbolDirekt(QPainter &painter, const QString &name, const QRectF &rect, const QColor &farbe);

// Draws the symbol centred on `mitte` with the side `groesse`.
void zeichneSymbol(QPainter &painter, const QString &name, QPointF mitte, qreal groesse, const QColor &farbe);

// The symbol as a pixmap of `groesse` x `groesse` logical pixels at the given device pixel ratio.
QPixmap symbolPixmap(const QString &name, int groesse, const QColor &farbe, qreal pixelRatio = 1.0);

// The symbol as an icon in one colour, for menus and actions.
QIcon symbolIcon(const QString &name, const QColor &farbe);

} // namespace kavoro
