/*
 * Takes the shell's colours from the palette of the widget passed in, apart from fixed signal
 * colours, some with a light and a dark variant, and sets its fonts in pixels.
 */
#include "ui/shell/shell_style.h"

#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

namespace kavoro::shellstil {

namespace {

// Lightness runs from 0 to 255 and is split in the middle: a #202020 window has 32 and counts as
// dark, a white one has 255 and counts as light.
bool dunkel(const QWidget &widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }

} // namespace

QColor farbe(Farbe farbe, const QWidget &widget)
{
    const QPalette &p = widget.palette();
    const bool d = dunkel(widget);
    switch (farbe) {
    case Farbe::gruen: return d ? QColor(0x30, 0xD1, 0x58) : QColor(0x34, 0xC7, 0x59);
    case Farbe::orange: return d ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
    case Farbe::rot: return d ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case Farbe::lila: return d ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
    case Farbe::grau: return QColor(0x8E, 0x8E, 0x93);
    case Farbe::akzent: return p.color(QPalette::Highlight);
    case Farbe::primaer: return p.color(QPalette::WindowText);
    case Farbe::sekundaer: {
        QColor c = p.color(QPalette::WindowText);
        // Half-transparent text colour blends with whatever lies beneath, so it needs no separate
        // dark variant.
        c.setAlphaF(0.5f);
        return c;
    }
    case Farbe::fenster: return p.color(QPalette::Window);
    case Farbe::fuellung: {
        QColor c = p.color(QPalette::WindowText);
        c.setAlphaF(0.07f);
        return c;
    }
    case Farbe::flaeche: return p.color(QPalette::Base);
    case Farbe::material: return p.color(QPalette::Window);
    }
    // Reached only by a value outside the enum; the result is an invalid QColor.
    return {};
}

QFont schrift(int pixel, QFont::Weight weight)
{
    QFont font(QStringLiteral("Noto Sans"));
    font.setPixelSize(pixel);
    font.setWeight(weight);
    return font;
}

QFont monoSchrift(int pixel)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system chooses the fixed-width family; only its size is replaced.
    font.setPixelSize(pixel);
    return font;
}

void zeichneSymbol(QPainter &, const QRectF &, const QString &, int, const QColor &) {}

} // namespace kavoro::shellstil
