/*
 * Paints a round button with a caption beneath it and pops up a menu that is refilled at the
 * moment of opening. One circle rectangle, computed from the widget's width and the diameter,
 * places the painting, the click test and the menu, so the three agree after a resize. Setters
 * that alter the wanted size also notify the layout; the others only ask for a repaint.
 */
#include "ui/components/rundmenue.h"

#include "ui/components/rundtaste.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QMenu>
#include <QFocusEvent>
#include <QPainter>
#include <QtMath>

namespace kavoro {

namespace {

QFont beschriftungSchrift()
{
    return schrift(Textstil::callout);
}

} // namespace

Rundmenue::Rundmenue(const QString &titel, const QString &systemImage, const QColor &farbe, bool gefuellt,
                     qreal groesse, QWidget *parent)
    : QAbstractButton(parent), systemImage_(systemImage), farbe_(farbe), gefuellt_(gefuellt), groesse_(groesse),
      menu_(new QMenu(this))
{
    setText(titel);
    setAccessibleName(titel);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &Rundmenue::oeffne);
}

void Rundmenue::setTitel(const QString &titel)
{
    setText(titel);
    setAccessibleName(titel);
    updateGeometry();
    update();
}

void Rundmenue::setSystemImage(const QString &systemImage)
{
    systemImage_ = systemImage;
    update();
}

void Rundmenue::setFarbe(const QColor &farbe)
{
    farbe_ = farbe;
    update();
}

void Rundmenue::setGefuellt(bool gefuellt)
{
    gefuellt_ = gefuellt;
    update();
}

void Rundmenue::setGroesse(qreal groesse)
{
    groesse_ = groesse;
    updateGeometry();
    update();
}

void Rundmenue::setInhalt(std::function<void(QMenu &)> inhalt)
{
    inhalt_ = std::move(inhalt);
}

void Rundmenue::oeffne()
{
    if (!isEnabled()) return;
    // Without a filling function the menu opens with whatever items it already holds.
    if (inhalt_) {
        // The last filling's exclusive groups go with its items: clear() removes only the
        // actions, and a group per section would pile up at every opening.
        menu_->clear();
        qDeleteAll(menu_->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly));
        inhalt_(*menu_);
    }
    const QRectF k = kreis();
    // popup() returns at once, so the click handler ends while the menu is still open. The menu's
    // corner goes to the circle's lower left, 2 further down, in screen coordinates.
    menu_->popup(mapToGlobal(QPoint(qRound(k.left()), qRound(k.bottom()) + 2)));
}

QRectF Rundmenue::kreis() const
{
    return QRectF((width() - groesse_) / 2.0, 0, groesse_, groesse_);
}

QSize Rundmenue::sizeHint() const
{
    const QFontMetricsF fm(beschriftungSchrift());
    // The wider of circle and caption wins: with a diameter of 56, a caption 40 wide gives 72 and
    // one 90 wide gives 92.
    const qreal breite = qMax(groesse_ + 16, fm.horizontalAdvance(text()) + 2);
    return QSize(qCeil(breite), qCeil(groesse_ + Rundtaste::beschriftungAbstand + fm.height()));
}

QSize Rundmenue::minimumSizeHint() const
{
    // The caption's width is left out on purpose of the minimum: paintEvent() elides a caption
    // that does not fit.
    const QFontMetricsF fm(beschriftungSchrift());
    return QSize(qCeil(groesse_ + 16), qCeil(groesse_ + Rundtaste::beschriftungAbstand + fm.height()));
}

bool Rundmenue::hitButton(const QPoint &pos) const
{
    const QRectF k = kreis();
    // Adding 0.5 measures from the pixel's centre. With a diameter of 40 in a width of 56 the
    // centre is (28, 20): pixel (8, 20) gives 380.5, within 400, and hits; pixel (8, 5) gives
    // 590.5 and misses.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - k.center();
    return d.x() * d.x() + d.y() * d.y() <= (groesse_ / 2.0) * (groesse_ / 2.0);
}

void Rundmenue::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool an = isEnabled();
    if (!an) p.setOpacity(Rundtaste::deaktiviertDeckkraft);
    const QRectF k = kreis();
    p.setPen(Qt::NoPen);
    p.setBrush(gefuellt_ ? farbe_ : Farbpalette::tastenflaeche());
    p.drawEllipse(k);
    zeichneSymbol(p, systemImage_, k.center(), groesse_ * Rundtaste::symbolAnteil,
                  gefuellt_ ? QColor(Qt::white) : Farbpalette::primaer());
    if (tastaturFokus_) {
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the ring inside the
        // circle's edge.
        p.setPen(QPen(Farbpalette::akzentVorne(), 2));
        p.drawEllipse(k.adjusted(1, 1, -1, -1));
    }
    const QFontMetricsF fm(beschriftungSchrift());
    p.setFont(beschriftungSchrift());
    p.setPen(an ? Farbpalette::primaer() : Farbpalette::sekundaer());
    const QRectF zeile(0, k.bottom() + Rundtaste::beschriftungAbstand, width(), fm.height());
    p.drawText(zeile, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(text(), Qt::ElideRight, width()));
}

void Rundmenue::focusInEvent(QFocusEvent *event)
{
    tastaturFokus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void Rundmenue::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace kavoro
