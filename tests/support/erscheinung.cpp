/*
 * Builds full widget palettes for one light and two dark looks and installs them as the
 * application's palette. Each look is five base colours handed to a shared helper, which derives
 * the remaining roles, so the looks differ only in those colours. Callers either fetch a palette
 * by enum value or let one of the setters apply it through QApplication.
 */
#include "erscheinung.h"

#include <QApplication>

namespace kavorotest {

namespace {

QPalette palette(QColor fenster, QColor flaeche, QColor text, QColor akzent, QColor knopf)
{
    QPalette p;
    p.setColor(QPalette::Window, fenster);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, flaeche);
    p.setColor(QPalette::AlternateBase, fenster);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, knopf);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, akzent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, flaeche);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, akzent);
    QColor platzhalter = text;
    platzhalter.setAlphaF(0.35f);
    p.setColor(QPalette::PlaceholderText, platzhalter);
    // The bevel shades are scaled from the button colour, so they follow it in each look: a white
    // button stays white under lighter(130), while darker(130) takes 255 down to about 196.
    p.setColor(QPalette::Light, knopf.lighter(130));
    p.setColor(QPalette::Midlight, knopf.lighter(115));
    p.setColor(QPalette::Mid, knopf.darker(130));
    p.setColor(QPalette::Dark, knopf.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    QColor aus = text;
    aus.setAlphaF(0.3f);
    // Must come after the calls above: setColor without a group writes the active, inactive and
    // disabled groups alike and would overwrite these faded disabled colours.
    for (auto rolle : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, rolle, aus);
    return p;
}

} // namespace

QPalette hellePalette()
{
    return palette(QColor(0xEC, 0xEC, 0xEC), Qt::white, Qt::black, QColor(0x00, 0x7A, 0xFF), Qt::white);
}

QPalette dunklePalette()
{
    return palette(QColor(0x32, 0x32, 0x32), QColor(0x1E, 0x1E, 0x1E), Qt::white, QColor(0x0A, 0x84, 0xFF),
                   QColor(0x50, 0x50, 0x50));
}

QPalette dunklePaletteDunklerAkzent()
{
    return palette(QColor(0x2B, 0x29, 0x29), QColor(0x1E, 0x1C, 0x1C), Qt::white, QColor(0x12, 0x60, 0x8A),
                   QColor(0x45, 0x42, 0x42));
}

QPalette palette(Erscheinung erscheinung)
{
    switch (erscheinung) {
    case Erscheinung::hell: return hellePalette();
    case Erscheinung::dunkel: return dunklePalette();
    case Erscheinung::dunkelDunklerAkzent: return dunklePaletteDunklerAkzent();
    }
    // Reached only for a value outside the enumerators, such as a cast integer; it then falls back
    // to the light palette.
    return hellePalette();
}

QString erscheinungName(Erscheinung erscheinung)
{
    switch (erscheinung) {
    case Erscheinung::hell: return QStringLiteral("hell");
    case Erscheinung::dunkel: return QStringLiteral("dunkel");
    case Erscheinung::dunkelDunklerAkzent: return QStringLiteral("dunkel-akzent");
    }
    return {};
}

void setzeErscheinung(Erscheinung erscheinung)
{
    QApplication::setPalette(palette(erscheinung));
}

// The flag chooses between the light and the standard dark palette; the darker accent needs the
// enum overload.
void setzeErscheinung(bool dunkel)
{
    QApplication::setPalette(dunkel ? dunklePalette() : hellePalette());
}

} // namespace kavorotest
