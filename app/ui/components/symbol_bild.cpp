/*
 * Paints one symbol across the whole widget, whose side is fixed at construction, and reads the
 * colour at each paint, so a changed palette needs only a repaint.
 */
#include "ui/components/symbol_bild.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/symbole.h"

#include <QPainter>

namespace kavoro {

SymbolBild::SymbolBild(const QString &symbol, int seite, QWidget *parent) : QWidget(parent), symbol_(symbol)
{
    setFixedSize(seite, seite);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolBild::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    zeichneSymbol(painter, symbol_, QRectF(rect()), Farbpalette::sekundaer());
}

} // namespace kavoro
