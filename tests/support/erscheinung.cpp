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
    p.setColor(QPalette::Light, knopf.lighter(130));
    p.setColor(QPalette::Midlight, knopf.lighter(115));
    p.setColor(QPalette::Mid, knopf.darker(130));
    p.setColor(QPalette::Dark, knopf.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    QColor aus = text;
    aus.setAlphaF(0.3f);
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

void setzeErscheinung(bool dunkel)
{
    QApplication::setPalette(dunkel ? dunklePalette() : hellePalette());
}

} // namespace kavorotest
