/*
 * Measures and paints a small badge, either as a widget or straight into a rectangle given by
 * another painter. The single-line size is the reference: the size hints, the height for a width
 * and the painting start from it, and a smaller width switches the widget to a word-wrapped box.
 * Height calculation and wrapped painting use the same line breaking, so the space asked for
 * matches the lines drawn. Setters that change the measured contents notify the layout, while a
 * new colour only repaints.
 */
#include "ui/components/kapsel.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace kavoro {

namespace {

constexpr qreal randSeite = 9;
constexpr qreal randOben = 4;
constexpr qreal abstand = 5;

QFont kapselSchrift()
{
    return schrift(Textstil::caption, QFont::DemiBold);
}

qreal symbolSeite()
{
    return textstilGroesse(Textstil::caption);
}

} // namespace

Kapsel::Kapsel(const QString &text, const QColor &farbe, const QString &systemImage, QWidget *parent)
    : QWidget(parent), text_(text), farbe_(farbe), systemImage_(systemImage)
{
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Kapsel::setText(const QString &text)
{
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void Kapsel::setFarbe(const QColor &farbe)
{
    farbe_ = farbe;
    update();
}

void Kapsel::setSystemImage(const QString &systemImage)
{
    systemImage_ = systemImage;
    updateGeometry();
    update();
}

// Text width plus 9 on each side, and with a symbol its side and the gap of 5. A text 40 wide with
// a symbol of 12 needs 40 + 12 + 5 + 18 = 75. The height follows the taller of font and symbol,
// plus 4 above and below.
QSizeF Kapsel::groesseFuer(const QString &text, const QString &systemImage)
{
    const QFontMetricsF fm(kapselSchrift());
    qreal breite = fm.horizontalAdvance(text);
    if (!systemImage.isEmpty()) breite += symbolSeite() + abstand;
    return QSizeF(breite + 2 * randSeite, qMax(fm.height(), symbolSeite()) + 2 * randOben);
}

namespace {

// The lines of `text` in `breite` (the text's own width), broken at word boundaries only.
QStringList zeilenFuer(const QString &text, qreal breite)
{
    const QFontMetricsF fm(kapselSchrift());
    QStringList zeilen;
    QString zeile;
    // Skipping empty parts collapses runs of spaces to one in the wrapped form.
    for (const QString &wort : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString laenger = zeile.isEmpty() ? wort : zeile + u' ' + wort;
        // A line is closed only once it holds a word, so a word wider than `breite` gets a line of
        // its own and overhangs instead of being split. With `breite` 50, a space of 3 and words
        // of 30, 25 and 20, the first pair needs 58 and breaks, the second needs 48 and stays
        // together.
        if (!zeile.isEmpty() && fm.horizontalAdvance(laenger) > breite) {
            zeilen.append(zeile);
            zeile = wort;
        } else {
            zeile = laenger;
        }
    }
    // Appended even when empty, so the result has at least one line and the height never drops to
    // bare padding.
    zeilen.append(zeile);
    return zeilen;
}

// The reverse of the width sum in groesseFuer(); both must change together. The result is negative
// for a capsule narrower than its padding, which puts each word on its own line.
qreal textBreite(qreal kapselBreite, const QString &systemImage)
{
    return kapselBreite - 2 * randSeite - (systemImage.isEmpty() ? 0 : symbolSeite() + abstand);
}

} // namespace

QSize Kapsel::minimumSizeHint() const
{
    // The longest word must fit on its line.
    const QFontMetricsF fm(kapselSchrift());
    qreal wort = 0;
    // Words are split as in zeilenFuer(), so at this width no wrapped line is wider than the room
    // for it.
    for (const QString &w : text_.split(u' ', Qt::SkipEmptyParts)) wort = qMax(wort, fm.horizontalAdvance(w));
    const qreal rand = 2 * randSeite + (systemImage_.isEmpty() ? 0 : symbolSeite() + abstand);
    return QSize(qCeil(qMin(wort + rand, groesseFuer(text_, systemImage_).width())), sizeHint().height());
}

// The single-line height applies as long as the unrounded width fits. Below that, each line adds
// one font height: two lines of 15 give 2 * 15 + 8 = 38.
int Kapsel::heightForWidth(int breite) const
{
    const QSizeF eine = groesseFuer(text_, systemImage_);
    if (breite >= eine.width()) return qCeil(eine.height());
    const QFontMetricsF fm(kapselSchrift());
    const qsizetype n = zeilenFuer(text_, textBreite(breite, systemImage_)).size();
    return qCeil(n * fm.height() + 2 * randOben);
}

QSize Kapsel::sizeHint() const
{
    const QSizeF s = groesseFuer(text_, systemImage_);
    // Rounding up matters: a need of 74.3 becomes 75, so a capsule at its hinted width passes the
    // single-line test in paintEvent(). Rounded down, it would wrap.
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

void Kapsel::zeichne(QPainter &p, const QRectF &rect, const QString &text, const QColor &farbe,
                     const QString &systemImage)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Multiplying by the colour's own alpha keeps the fill fainter than the text for translucent
    // colours: alpha 0.5 gives 0.08.
    p.setBrush(Farbpalette::mitDeckkraft(farbe, 0.16 * farbe.alphaF()));
    const qreal radius = rect.height() / 2.0;
    p.drawRoundedRect(rect, radius, radius);

    const QFont font = kapselSchrift();
    const QFontMetricsF fm(font);
    qreal x = rect.left() + randSeite;
    if (!systemImage.isEmpty()) {
        zeichneSymbol(p, systemImage, QPointF(x + symbolSeite() / 2.0, rect.center().y()), symbolSeite(), farbe);
        x += symbolSeite() + abstand;
    }
    p.setFont(font);
    p.setPen(farbe);
    const QRectF textRect(x, rect.top(), rect.right() - randSeite - x, rect.height());
    // Unlike the wrapping widget, this shortens a text that does not fit. The extra 0.5 keeps
    // rounding in the rectangle arithmetic from eliding a text that fits exactly.
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, textRect.width() + 0.5));
    p.restore();
}

void Kapsel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSizeF s = groesseFuer(text_, systemImage_);
    if (width() >= s.width()) {
        // Extra room does not stretch the capsule; it keeps its own size and sits in the middle of
        // the widget.
        QRectF r(0, 0, s.width(), qMin<qreal>(height(), s.height()));
        r.moveCenter(QRectF(rect()).center());
        zeichne(p, r, text_, farbe_, systemImage_);
        return;
    }
    // Wrapped: a rounded box of the lines, the symbol beside the first.
    const QStringList zeilen = zeilenFuer(text_, textBreite(width(), systemImage_));
    const QFontMetricsF fm(kapselSchrift());
    const QRectF r(0, 0, width(), zeilen.size() * fm.height() + 2 * randOben);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Farbpalette::mitDeckkraft(farbe_, 0.16 * farbe_.alphaF()));
    // The radius stays that of a single-line capsule. Half the height of a tall box would round
    // the corners into the text.
    const qreal radius = qMin(s.height() / 2.0, r.height() / 2.0);
    p.drawRoundedRect(r, radius, radius);
    qreal x = randSeite;
    if (!systemImage_.isEmpty()) {
        zeichneSymbol(p, systemImage_, QPointF(x + symbolSeite() / 2.0, randOben + fm.height() / 2.0), symbolSeite(),
                      farbe_);
        x += symbolSeite() + abstand;
    }
    p.setFont(kapselSchrift());
    p.setPen(farbe_);
    qreal y = randOben;
    for (const QString &zeile : zeilen) {
        p.drawText(QRectF(x, y, width() - randSeite - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, zeile);
        y += fm.height();
    }
}

} // namespace kavoro
