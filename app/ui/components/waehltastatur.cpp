#include "ui/components/waehltastatur.h"

#include "ui/components/rundtaste_stil.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QFontMetricsF>
#include <QFocusEvent>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QTransform>
#include <QtMath>

namespace kavoro {

namespace {

QFont ziffernSchrift(qreal groesse)
{
    return schrift(groesse * 0.42, QFont::Normal);
}

QFont buchstabenSchrift(qreal groesse)
{
    QFont f = schrift(groesse * 0.14, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return f;
}

// The key's resting disc, drawn once per size, colour, scale and sub-pixel offset and then
// copied: an antialiased disc is rasterised in spans that Qt hands to its painting threads
// and waits for, which made the first paint of a keypad noticeably slow. The copy lands on
// whole pixels, with the disc inside it at the offset it would have had, so the picture is
// the same.
const QImage &ruhendeScheibe(qreal durchmesser, const QColor &farbe, qreal skala, QPointF versatz)
{
    struct Schluessel {
        qreal durchmesser, skala, x, y;
        QRgb farbe;
        bool operator==(const Schluessel &) const = default;
    };
    static QList<std::pair<Schluessel, QImage>> gemerkt;
    const Schluessel schluessel{durchmesser, skala, versatz.x(), versatz.y(), farbe.rgba()};
    for (const auto &[s, bild] : gemerkt)
        if (s == schluessel) return bild;
    // Sizes and colours change with the window's scale and a switch between light and dark:
    // a handful is all a window needs at a time.
    if (gemerkt.size() >= 8) gemerkt.removeFirst();
    const int seite = qCeil((durchmesser + 1) * skala);
    QImage bild(seite, seite, QImage::Format_ARGB32_Premultiplied);
    bild.setDevicePixelRatio(skala);
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(farbe);
    p.drawEllipse(QRectF(versatz, QSizeF(durchmesser, durchmesser)));
    p.end();
    gemerkt.append({schluessel, bild});
    return gemerkt.last().second;
}

} // namespace

WaehltastaturTaste::WaehltastaturTaste(const WaehlTaste &taste, qreal groesse, QWidget *parent)
    : QAbstractButton(parent), taste_(taste), groesse_(groesse), stil_(new RundtasteStil(*this))
{
    const QString name = QStringLiteral("Taste ") + taste_.ziffer;
    setAccessibleName(name);
    setObjectName(name);
    setText(taste_.ziffer);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WaehltastaturTaste::setGroesse(qreal groesse)
{
    groesse_ = groesse;
    updateGeometry();
    update();
}

QSize WaehltastaturTaste::sizeHint() const
{
    const int s = qCeil(groesse_);
    return QSize(s, s);
}

bool WaehltastaturTaste::hitButton(const QPoint &pos) const
{
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= (groesse_ / 2.0) * (groesse_ / 2.0);
}

void WaehltastaturTaste::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF k(0, 0, groesse_, groesse_);
    k.moveCenter(QRectF(rect()).center());
    stil_->skaliere(p, k.center());
    p.setPen(Qt::NoPen);
    const QColor scheibe = stil_->abdunkeln(Farbpalette::fuellung());
    // The scale the painter really paints at, also when the key is rendered into an image.
    const QTransform geraet = p.deviceTransform();
    const qreal skala = geraet.m11();
    const bool ganzePixel = geraet.type() <= QTransform::TxScale && skala >= 1 && skala == geraet.m22() &&
                            skala == qRound(skala) && geraet.dx() == qRound(geraet.dx()) &&
                            geraet.dy() == qRound(geraet.dy());
    if (p.transform().isIdentity() && ganzePixel && scheibe == Farbpalette::fuellung()) {
        // At rest: the copy. Pressed, the disc changes every frame and is drawn.
        const QPointF ganz(qFloor(k.left() * skala) / skala, qFloor(k.top() * skala) / skala);
        p.drawImage(ganz, ruhendeScheibe(k.width(), scheibe, skala, k.topLeft() - ganz));
    } else {
        p.setBrush(scheibe);
        p.drawEllipse(k);
    }
    if (tastaturFokus_) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Farbpalette::akzentVorne(), 2));
        p.drawEllipse(k.adjusted(1, 1, -1, -1));
    }

    const QFont zf = ziffernSchrift(groesse_);
    const QFontMetricsF zfm(zf);
    const QFont bf = buchstabenSchrift(groesse_);
    const QFontMetricsF bfm(bf);
    p.setFont(zf);
    p.setPen(stil_->abdunkeln(Farbpalette::primaer()));
    const qreal zb = zfm.horizontalAdvance(taste_.ziffer);

    if (taste_.buchstaben.isEmpty()) {
        // The digit alone: centred on its own ink, so "*" and "#" sit in the middle too.
        const QRectF tinte = zfm.tightBoundingRect(taste_.ziffer);
        const qreal basis = k.center().y() - tinte.center().y();
        p.drawText(QPointF(k.center().x() - zb / 2.0, basis), taste_.ziffer);
        return;
    }

    // Digit line over letters line, 1 apart, the pair centred as one block of line boxes.
    const qreal ziffernZeile = zfm.ascent() + zfm.descent();
    const qreal buchstabenZeile = bfm.ascent() + bfm.descent();
    const qreal oben = k.center().y() - (ziffernZeile + 1 + buchstabenZeile) / 2.0;
    p.drawText(QPointF(k.center().x() - zb / 2.0, oben + zfm.ascent()), taste_.ziffer);

    p.setFont(bf);
    p.setPen(stil_->abdunkeln(Farbpalette::sekundaer()));
    // Letter spacing adds after the last letter too; leave it out when centring.
    const qreal bb = bfm.horizontalAdvance(taste_.buchstaben) - 1.2;
    p.drawText(QPointF(k.center().x() - bb / 2.0, oben + ziffernZeile + 1 + bfm.ascent()), taste_.buchstaben);
}

Waehltastatur::Waehltastatur(qreal groesse, const WaehlReihen &reihen, QWidget *parent)
    : QWidget(parent), groesse_(groesse), reihen_(reihen)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const auto &reihe : reihen_) {
        QList<WaehltastaturTaste *> zeile;
        for (const auto &taste : reihe) {
            auto *t = new WaehltastaturTaste(taste, groesse_, this);
            const QString ziffer = taste.ziffer;
            connect(t, &QAbstractButton::clicked, this, [this, ziffer] { emit tasteGedrueckt(ziffer); });
            zeile.append(t);
        }
        tasten_.append(zeile);
    }
    ordne();
}

const WaehlReihen &Waehltastatur::standardReihen()
{
    static const WaehlReihen reihen = {
        {{"1", ""}, {"2", "ABC"}, {"3", "DEF"}},
        {{"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"}},
        {{"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}},
        {{"*", ""}, {"0", "+"}, {"#", ""}},
    };
    return reihen;
}

void Waehltastatur::setGroesse(qreal groesse)
{
    setMassFuer(groesse);
    // The dial column fits itself anew on every change of the line, the account or the
    // calls, mostly to the size the keys have already: those are left alone.
    bool geaendert = false;
    for (const auto &zeile : tasten_)
        for (auto *t : zeile)
            if (t->groesse() != groesse) {
                t->setGroesse(groesse);
                geaendert = true;
            }
    if (geaendert) ordne();
}

void Waehltastatur::setMassFuer(qreal groesse)
{
    if (groesse == groesse_) return;
    groesse_ = groesse;
    updateGeometry();
}

WaehltastaturTaste *Waehltastatur::tasteFuer(const QString &ziffer) const
{
    for (const auto &zeile : tasten_)
        for (auto *t : zeile)
            if (t->taste().ziffer == ziffer) return t;
    return nullptr;
}

QSize Waehltastatur::sizeHint() const
{
    int spalten = 0;
    for (const auto &reihe : reihen_) spalten = qMax(spalten, int(reihe.size()));
    const int zeilen = int(reihen_.size());
    const qreal b = spalten * groesse_ + qMax(0, spalten - 1) * tastenAbstand;
    const qreal h = zeilen * groesse_ + qMax(0, zeilen - 1) * reihenAbstand;
    return QSize(qCeil(b), qCeil(h));
}

void Waehltastatur::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ordne();
}

void Waehltastatur::ordne()
{
    const QSize gesamt = sizeHint();
    const qreal oben0 = (height() - gesamt.height()) / 2.0;
    for (int r = 0; r < tasten_.size(); ++r) {
        const auto &zeile = tasten_[r];
        const qreal zeilenBreite = zeile.size() * groesse_ + qMax(0, int(zeile.size()) - 1) * tastenAbstand;
        qreal x = (width() - zeilenBreite) / 2.0;
        const qreal y = oben0 + r * (groesse_ + reihenAbstand);
        for (auto *t : zeile) {
            t->setGeometry(qRound(x), qRound(y), qCeil(groesse_), qCeil(groesse_));
            x += groesse_ + tastenAbstand;
        }
    }
}

void WaehltastaturTaste::focusInEvent(QFocusEvent *event)
{
    tastaturFokus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void WaehltastaturTaste::focusOutEvent(QFocusEvent *event)
{
    tastaturFokus_ = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace kavoro
