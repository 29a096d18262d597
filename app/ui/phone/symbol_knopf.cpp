/*
 * Two flat buttons that paint themselves, one a symbol and one a text, on top of QAbstractButton's
 * click and key handling. The palette is read at each paint, so a repaint picks up its current
 * colours.
 */
#include "ui/phone/symbol_knopf.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QPainter>

namespace kavoro {

SymbolKnopf::SymbolKnopf(const QString &symbol, qreal groesse, const QString &name, QWidget *parent)
    : QAbstractButton(parent), symbol_(symbol), groesse_(groesse)
{
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

QSize SymbolKnopf::sizeHint() const
{
    // Four pixels of room on each side of the symbol; a size of 16.5 is cut to 16 and gives 24.
    const int seite = int(groesse_) + 8;
    return {seite, seite};
}

void SymbolKnopf::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor farbe = isDown() ? Farbpalette::primaer() : Farbpalette::sekundaer();
    // Checked last, so that disabled wins over pressed.
    if (!isEnabled()) farbe = Farbpalette::tertiaer();
    zeichneSymbol(painter, symbol_, QRectF(rect()).center(), groesse_, farbe);
}

LinkKnopf::LinkKnopf(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setFont(schrift(Textstil::body));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize LinkKnopf::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 4, fm.height() + 2};
}

void LinkKnopf::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    // The link lies on a card's surface.
    QColor farbe = isEnabled() ? Farbpalette::akzentVorne() : Farbpalette::tertiaer();
    // Pressing fades whichever colour was chosen above.
    if (isDown()) farbe = Farbpalette::mitDeckkraft(farbe, 0.6);
    painter.setPen(farbe);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace kavoro
