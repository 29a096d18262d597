/*
 * Paints a title with an optional subtitle and keeps one accessory widget at the right edge,
 * without a layout. ordneZubehoer therefore places the accessory itself, after a new accessory or
 * subtitle, a resize or a layout request. paintEvent shortens the texts to end before the
 * accessory's current geometry, so placing has to come before painting.
 */
#include "ui/components/bereichskopf.h"

#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace kavoro {

namespace {

constexpr qreal zeilenAbstand = 4;
constexpr qreal zubehoerAbstand = 8;

QFont titelSchrift()
{
    return schrift(Bereichskopf::titelGroesse, QFont::Bold);
}

QFont untertitelSchrift()
{
    return schrift(Textstil::callout);
}

} // namespace

Bereichskopf::Bereichskopf(const QString &titel, const std::optional<QString> &untertitel, QWidget *zubehoer,
                           QWidget *parent)
    : QWidget(parent), titel_(titel), untertitel_(untertitel)
{
    setAccessibleName(titel_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setZubehoer(zubehoer);
}

void Bereichskopf::setTitel(const QString &titel)
{
    titel_ = titel;
    setAccessibleName(titel_);
    updateGeometry();
    update();
}

void Bereichskopf::setUntertitel(const std::optional<QString> &untertitel)
{
    untertitel_ = untertitel;
    updateGeometry();
    ordneZubehoer();
    update();
}

void Bereichskopf::setZubehoer(QWidget *zubehoer)
{
    // Without this check, setting the same widget again would schedule it for deletion and keep it
    // as the accessory.
    if (zubehoer_ == zubehoer) return;
    if (zubehoer_) zubehoer_->deleteLater();
    zubehoer_ = zubehoer;
    if (zubehoer_) {
        zubehoer_->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        zubehoer_->show();
    }
    updateGeometry();
    ordneZubehoer();
}

qreal Bereichskopf::titelHoehe() const
{
    return QFontMetricsF(titelSchrift()).height();
}

qreal Bereichskopf::blockHoehe() const
{
    qreal h = titelHoehe();
    // A subtitle that is present but empty still takes its line.
    if (untertitel_) h += zeilenAbstand + QFontMetricsF(untertitelSchrift()).height();
    return h;
}

QSize Bereichskopf::sizeHint() const
{
    const QFontMetricsF fm(titelSchrift());
    qreal breite = fm.horizontalAdvance(titel_);
    if (untertitel_) breite = qMax(breite, QFontMetricsF(untertitelSchrift()).horizontalAdvance(*untertitel_));
    qreal hoehe = blockHoehe();
    if (zubehoer_) {
        const QSize z = zubehoer_->sizeHint();
        breite += zubehoerAbstand + z.width();
        hoehe = qMax(hoehe, qreal(z.height()));
    }
    return QSize(qCeil(breite), qCeil(hoehe));
}

QSize Bereichskopf::minimumSizeHint() const
{
    QSize s = sizeHint();
    // The texts may shrink to 60 because they are elided; the accessory keeps its width, so one of
    // 80 gives 140.
    s.setWidth(zubehoer_ ? zubehoer_->sizeHint().width() + 60 : 60);
    return s;
}

bool Bereichskopf::event(QEvent *event)
{
    // With no layout installed, a child whose size hint changes reports it to its parent by this
    // event.
    if (event->type() == QEvent::LayoutRequest) ordneZubehoer();
    return QWidget::event(event);
}

void Bereichskopf::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ordneZubehoer();
}

void Bereichskopf::ordneZubehoer()
{
    if (!zubehoer_) return;
    const QSize z = zubehoer_->sizeHint().boundedTo(size());
    // Baseline alignment: the accessory's text baseline (estimated from its font) on the
    // title's first baseline.
    const QFontMetricsF titelFm(titelSchrift());
    const QFontMetricsF zFm(zubehoer_->font());
    const qreal titelBasis = titelFm.ascent();
    // Assumes the accessory's text is centred vertically. Height 32, ascent 12 and descent 4 put
    // its baseline at 16 + 4 = 20; a title baseline of 26 then gives y = 6.
    const qreal zBasis = z.height() / 2.0 + (zFm.ascent() - zFm.descent()) / 2.0;
    // The inner qMax keeps the upper bound from falling below 0, as qBound needs its limits in
    // order.
    const int y = qBound(0, qRound(titelBasis - zBasis), qMax(0, height() - z.height()));
    zubehoer_->setGeometry(width() - z.width(), y, z.width(), z.height());
}

void Bereichskopf::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // In a header 400 wide with an accessory of 80, the texts end at 320 - 8 = 312.
    const qreal rechts = zubehoer_ ? zubehoer_->geometry().left() - zubehoerAbstand : width();
    const QFontMetricsF titelFm(titelSchrift());
    p.setFont(titelSchrift());
    p.setPen(Farbpalette::primaer());
    p.drawText(QPointF(0, titelFm.ascent()), titelFm.elidedText(titel_, Qt::ElideRight, rechts));
    if (untertitel_) {
        const QFontMetricsF fm(untertitelSchrift());
        p.setFont(untertitelSchrift());
        p.setPen(Farbpalette::sekundaer());
        // The same sum as in blockHoehe, with the ascent added to reach the baseline; if the two
        // differ, the subtitle no longer fits the height asked for.
        p.drawText(QPointF(0, titelHoehe() + zeilenAbstand + fm.ascent()),
                   fm.elidedText(*untertitel_, Qt::ElideRight, rechts));
    }
}

} // namespace kavoro
