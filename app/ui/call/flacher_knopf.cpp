/*
 * Sizes and paints a flat push button by hand on top of QAbstractButton, which still supplies
 * text, clicks and the enabled state. The setters store their values and ask for a repaint, and
 * for a new layout where a value enters the size. sizeHint and paintEvent measure with the same
 * font and padding, so a change to the spacing in one has to be matched in the other. Focus events
 * only set a flag, which the next paint turns into a ring.
 */
#include "ui/call/flacher_knopf.h"

#include "ui/components/rundtaste_stil.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace kavoro {

namespace {

// White on a filled accent face, unless black reads better there (a light desktop accent).
QColor textAuf(const QColor &face)
{
    // On a pale yellow face black contrasts more, so black is taken; a tie goes to white.
    return kontrastVerhaeltnis(Qt::white, face) >= kontrastVerhaeltnis(Qt::black, face) ? QColor(Qt::white)
                                                                                        : QColor(Qt::black);
}

} // namespace

FlacherKnopf::FlacherKnopf(const QString &text, const QString &systemImage, Art art, QWidget *parent)
    : QAbstractButton(parent), systemImage_(systemImage), art_(art), schrift_(schrift(Textstil::body)),
      stil_(new RundtasteStil(*this))
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void FlacherKnopf::setFarbe(const QColor &farbe)
{
    // Read only for the prominent kind; while it is unset and so invalid, the accent colour fills
    // the face.
    farbe_ = farbe;
    update();
}

void FlacherKnopf::setSchrift(const QFont &schrift)
{
    schrift_ = schrift;
    updateGeometry();
    update();
}

void FlacherKnopf::setPolster(qreal polster, qreal hoehe)
{
    polster_ = polster;
    hoehe_ = hoehe;
    updateGeometry();
    update();
}

// The 8 spare pixels, and a symbol counted at full font height though painted at 0.9 of it, leave
// room so that the text is not elided at this size. With padding 10 and a font 20 high, the height
// is max(32, 20 + 20) = 40.
QSize FlacherKnopf::sizeHint() const
{
    const QFontMetricsF fm(schrift_);
    const qreal symbol = systemImage_.isEmpty() ? 0 : fm.height() + 6;
    const qreal breite = fm.horizontalAdvance(text()) + symbol + 2 * polster_ + 8;
    const qreal hoehe = qMax(hoehe_, fm.height() + 2 * polster_);
    return QSize(qCeil(breite), qCeil(hoehe));
}

void FlacherKnopf::focusInEvent(QFocusEvent *event)
{
    // The ring shows only for focus that came from the keyboard, not after a click.
    tastaturFokus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void FlacherKnopf::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void FlacherKnopf::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF flaeche = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Set on the painter before anything is drawn, so that face, ring, symbol and text all follow
    // it.
    stil_->skaliere(p, flaeche.center());

    const bool prominent = art_ == Art::prominent;
    const QColor face = prominent ? (farbe_.isValid() ? farbe_ : Farbpalette::akzent()) : Farbpalette::tastenflaeche();
    // A state colour keeps its white text; the desktop's accent gets the one readable on it.
    const QColor vorne = prominent ? (farbe_.isValid() ? QColor(Qt::white) : textAuf(face)) : Farbpalette::primaer();
    QPainterPath pfad;
    pfad.addRoundedRect(flaeche, 8, 8);
    p.fillPath(pfad, stil_->abdunkeln(face));
    if (zeigtFokusring()) {
        // On the accent face the ring is drawn inside, in the face's text colour.
        if (prominent) {
            QPainterPath innen;
            innen.addRoundedRect(flaeche.adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
            p.setPen(QPen(farbe_.isValid() ? QColor(Qt::white) : textAuf(face), 1.5));
            p.drawPath(innen);
        } else {
            p.setPen(QPen(Farbpalette::akzentVorne(), 1.5));
            p.drawPath(pfad);
        }
    }

    const QFontMetricsF fm(schrift_);
    const qreal symbol = systemImage_.isEmpty() ? 0 : fm.height() * 0.9;
    const qreal luecke = systemImage_.isEmpty() ? 0 : 6;
    // Room for the text is what padding, symbol and gap leave: a face 199 wide with padding 10 and
    // no symbol leaves 179, and a longer text is cut to about that.
    const qreal textBreite = qMin(fm.horizontalAdvance(text()), flaeche.width() - 2 * polster_ - symbol - luecke);
    const qreal gesamt = symbol + luecke + textBreite;
    qreal x = flaeche.center().x() - gesamt / 2;
    const QColor farbe = stil_->abdunkeln(vorne);
    if (symbol > 0) {
        zeichneSymbol(p, systemImage_, QPointF(x + symbol / 2, flaeche.center().y()), symbol, farbe);
        x += symbol + luecke;
    }
    p.setFont(schrift_);
    p.setPen(farbe);
    const QRectF textRect(x, flaeche.top(), textBreite + 1, flaeche.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideRight, textBreite + 1));
}

} // namespace kavoro
