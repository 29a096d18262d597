/*
 * Draws a round button with a caption and turns clicks on its circle, or its shortcut, into
 * clicked(). The look is worked out from the stored flags and colour at every paint, so setters
 * need only store and request a repaint, plus a new layout where the size depends on the value.
 * The pressed effect lives in a helper object that follows the button's pressed and released
 * signals and is asked for scale and colours while painting.
 */
#include "ui/components/rundtaste.h"

#include "ui/components/rundtaste_stil.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QFocusEvent>
#include <QPainter>
#include <QShortcut>
#include <QtMath>

namespace kavoro {

namespace {

QFont beschriftungSchrift()
{
    return schrift(Textstil::callout);
}

} // namespace

Rundtaste::Rundtaste(const QString &titel, const QString &systemImage, const QColor &farbe, bool gefuellt, bool aktiv,
                     qreal groesse, const QKeySequence &kuerzel, QWidget *parent)
    : QAbstractButton(parent), systemImage_(systemImage), farbe_(farbe), gefuellt_(gefuellt), aktiv_(aktiv),
      groesse_(groesse), stil_(new RundtasteStil(*this))
{
    setText(titel);
    setAccessibleName(titel);
    // Must come after setText(), which replaces the button's shortcut with the mnemonic found in
    // the text, or clears it if there is none.
    setKuerzel(kuerzel);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Rundtaste::setTitel(const QString &titel)
{
    setText(titel);
    setAccessibleName(titel);
    updateGeometry();
    update();
}

void Rundtaste::setSystemImage(const QString &systemImage)
{
    systemImage_ = systemImage;
    update();
}

void Rundtaste::setFarbe(const QColor &farbe)
{
    farbe_ = farbe;
    update();
}

void Rundtaste::setGefuellt(bool gefuellt)
{
    gefuellt_ = gefuellt;
    update();
}

void Rundtaste::setAktiv(bool aktiv)
{
    aktiv_ = aktiv;
    update();
}

void Rundtaste::setGroesse(qreal groesse)
{
    groesse_ = groesse;
    updateGeometry();
    update();
}

void Rundtaste::setKuerzel(const QKeySequence &kuerzel)
{
    setShortcut(kuerzel);
    // Enter on the numeric keypad is Return to a user: it answers and dials the same way.
    const bool mitEnter = kuerzel == QKeySequence(Qt::Key_Return);
    // Acts only on a change: setting Return twice keeps the one twin, and going from Return to
    // another key deletes it, so that Enter stops clicking.
    if (mitEnter && !enter_) {
        enter_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
        connect(enter_, &QShortcut::activated, this, [this] {
            if (isEnabled()) click();
        });
    } else if (!mitEnter && enter_) {
        delete enter_;
        enter_ = nullptr;
    }
}

Rundtaste::Aussehen Rundtaste::aussehenFuer(bool gefuellt, bool aktiv)
{
    if (gefuellt) return Aussehen::gefuellt;
    if (aktiv) return Aussehen::hervorgehoben;
    return Aussehen::schlicht;
}

Rundtaste::Farben Rundtaste::farbenFuer(bool gefuellt, bool aktiv, const QColor &farbe)
{
    // The order of the checks in aussehenFuer() decides: filled and active together give the
    // filled colours. The given colour is used only there; the other two looks take theirs from
    // the palette.
    switch (aussehenFuer(gefuellt, aktiv)) {
    case Aussehen::gefuellt: return {farbe, QColor(Qt::white)};
    case Aussehen::hervorgehoben: return {Farbpalette::primaer(0.85), Farbpalette::fenster()};
    case Aussehen::schlicht: break;
    }
    return {Farbpalette::tastenflaeche(), Farbpalette::primaer()};
}

QRectF Rundtaste::kreis() const
{
    // The circle sits at the top edge and is centred across: a diameter of 60 in a width of 100
    // spans x 20 to 80.
    return QRectF((width() - groesse_) / 2.0, 0, groesse_, groesse_);
}

QSize Rundtaste::sizeHint() const
{
    const QFontMetricsF fm(beschriftungSchrift());
    const qreal breite = qMax(groesse_ + 16, fm.horizontalAdvance(text()) + 2);
    return QSize(qCeil(breite), qCeil(groesse_ + beschriftungAbstand + fm.height()));
}

QSize Rundtaste::minimumSizeHint() const
{
    // Only the circle and its margin of 8 on either side are guaranteed; a longer caption is cut
    // with an ellipsis when painted, so it does not force the parent wider.
    const QFontMetricsF fm(beschriftungSchrift());
    return QSize(qCeil(groesse_ + 16), qCeil(groesse_ + beschriftungAbstand + fm.height()));
}

bool Rundtaste::hitButton(const QPoint &pos) const
{
    const QRectF k = kreis();
    // Compares squared distances, which avoids a root. For a diameter of 60 the limit is 900, so a
    // corner of the circle's bounding square, nearly 30 away on both axes, comes to about 1740 and
    // misses.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - k.center();
    return d.x() * d.x() + d.y() * d.y() <= (groesse_ / 2.0) * (groesse_ / 2.0);
}

bool Rundtaste::event(QEvent *event)
{
    // The shortcut acts at once like a click (QAbstractButton would click 100 ms later), and a
    // disabled button must not act on it at all.
    if (event->type() == QEvent::Shortcut) {
        if (isEnabled()) click();
        // Reported as handled even while disabled, so the event never reaches the base class and
        // its delayed click.
        return true;
    }
    return QAbstractButton::event(event);
}

void Rundtaste::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool an = isEnabled();
    // Set before the save() below, so it outlasts the restore() and fades the caption as well as
    // the circle.
    if (!an) p.setOpacity(deaktiviertDeckkraft);

    const QRectF k = kreis();
    {
        // The saved state confines the pressed scaling to circle, symbol and focus ring; the
        // caption keeps its size and place while the button is held.
        p.save();
        stil_->skaliere(p, k.center());
        const Farben f = farbenFuer(gefuellt_, aktiv_, farbe_);
        p.setPen(Qt::NoPen);
        p.setBrush(stil_->abdunkeln(f.flaeche));
        p.drawEllipse(k);
        zeichneSymbol(p, systemImage_, k.center(), groesse_ * symbolAnteil, stil_->abdunkeln(f.symbol));
        if (tastaturFokus_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Farbpalette::akzentVorne(), 2));
            p.drawEllipse(k.adjusted(1, 1, -1, -1));
        }
        p.restore();
    }

    const QFontMetricsF fm(beschriftungSchrift());
    p.setFont(beschriftungSchrift());
    p.setPen(an ? Farbpalette::primaer() : Farbpalette::sekundaer());
    const QRectF zeile(0, k.bottom() + beschriftungAbstand, width(), fm.height());
    p.drawText(zeile, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(text(), Qt::ElideRight, width()));
}

void Rundtaste::focusInEvent(QFocusEvent *event)
{
    tastaturFokus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void Rundtaste::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace kavoro
