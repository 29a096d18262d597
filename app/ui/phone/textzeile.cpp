/*
 * Paints text in one or more lines, broken and elided by zeilen. Height calculation and painting
 * both go through that function, so the space a layout reserves for a width matches the lines
 * drawn at it. Line breaks are not stored but worked out anew from the text, the font and the
 * current width.
 */
#include "ui/phone/textzeile.h"

#include "ui/theme/farbpalette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace kavoro {

Textzeile::Textzeile(const QFont &font, Farbe farbe, int maxZeilen, QWidget *parent)
    : QWidget(parent), farbe_(farbe), maxZeilen_(maxZeilen)
{
    setFont(font);
    // A wrapping line's height follows its width: not capped at the one-line size hint.
    QSizePolicy policy(QSizePolicy::Preferred, maxZeilen == 1 ? QSizePolicy::Fixed : QSizePolicy::Minimum);
    policy.setHeightForWidth(maxZeilen != 1);
    setSizePolicy(policy);
}

void Textzeile::setText(const QString &text)
{
    // An unchanged text costs neither a new layout nor a repaint, so callers may set it on every
    // update.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void Textzeile::setAusrichtung(Qt::Alignment ausrichtung)
{
    ausrichtung_ = ausrichtung;
    // Alignment does not change the size, so a repaint is enough.
    update();
}

QStringList Textzeile::zeilen(int breite) const
{
    const QFontMetrics fm(font());
    if (maxZeilen_ == 1) return {fm.elidedText(text_, Qt::ElideRight, breite)};
    QStringList out;
    QTextLayout layout(text_, font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(breite);
        if (maxZeilen_ > 0 && out.size() == maxZeilen_ - 1) {
            // The last allowed line takes all the remaining text, not just its own part, so that
            // the ellipsis shows when something is cut. With a limit of 3 this happens once two
            // lines are stored.
            out.append(fm.elidedText(text_.mid(line.textStart()), Qt::ElideRight, breite));
            break;
        }
        out.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // Never an empty list, so heightForWidth keeps the height of one line even without text.
    if (out.isEmpty()) out.append(QString());
    return out;
}

QSize Textzeile::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width of the whole text on one line, unelided; WaehlauftragCard::ordne measures the
    // number with it.
    return {fm.horizontalAdvance(text_) + 1, fm.height()};
}

QSize Textzeile::minimumSizeHint() const
{
    // Width 0 lets a layout squeeze the line below its text, which is then elided or wrapped.
    return {0, QFontMetrics(font()).height()};
}

int Textzeile::heightForWidth(int width) const
{
    return int(zeilen(qMax(width, 1)).size()) * QFontMetrics(font()).height();
}

void Textzeile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    switch (farbe_) {
    case Farbe::Primaer: painter.setPen(Farbpalette::primaer()); break;
    case Farbe::Sekundaer: painter.setPen(Farbpalette::sekundaer()); break;
    case Farbe::Rot: painter.setPen(Farbpalette::rot()); break;
    }
    painter.setFont(font());
    const int hoehe = QFontMetrics(font()).height();
    int y = 0;
    for (const QString &zeile : zeilen(width())) {
        painter.drawText(QRect(0, y, width(), hoehe), int(ausrichtung_ | Qt::AlignVCenter), zeile);
        y += hoehe;
    }
}

} // namespace kavoro
