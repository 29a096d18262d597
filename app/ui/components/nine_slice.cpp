#include "ui/components/nine_slice.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

#include <optional>

namespace kavoro::NineSlice {

namespace {

// How many device pixels of straight stretch the picture holds between its corners. More than
// one, so that a stretching blit never samples a corner pixel.
constexpr int kMitte = 4;
// Pictures differ by kind, colours and device scale; a handful are alive at a time. Beyond
// this many (palette switches, odd scales) the cache starts over rather than growing.
constexpr int kHoechstzahl = 64;

struct Bild {
    QPixmap pixmap;
    // The fixed borders in device pixels; empty for a picture of exactly the target size.
    QMargins feste;
    bool ganz = false;
    // The middle when it is one opaque colour: a plain fill, no blending.
    std::optional<QColor> mitte;
};

QHash<QByteArray, Bild> &cache()
{
    static QHash<QByteArray, Bild> bilder;
    return bilder;
}

bool ganzzahlig(qreal v)
{
    return qAbs(v - qRound(v)) < 1e-3;
}

std::optional<QColor> einfarbigeMitte(const QImage &bild, const QRect &mitte)
{
    const QRgb erstes = bild.pixel(mitte.topLeft());
    if (qAlpha(erstes) != 255) return std::nullopt;
    for (int y = mitte.top(); y <= mitte.bottom(); ++y)
        for (int x = mitte.left(); x <= mitte.right(); ++x)
            if (bild.pixel(x, y) != erstes) return std::nullopt;
    return QColor::fromRgba(erstes);
}

Bild male(const QSize &groesse, qreal skala, const QMargins &feste, bool ganz,
          const std::function<void(QPainter &, const QRectF &)> &maler)
{
    QImage bild(groesse, QImage::Format_ARGB32_Premultiplied);
    bild.fill(Qt::transparent);
    {
        QPainter q(&bild);
        q.scale(skala, skala);
        maler(q, QRectF(0, 0, groesse.width() / skala, groesse.height() / skala));
    }
    Bild b;
    b.feste = feste;
    b.ganz = ganz;
    if (!ganz) b.mitte = einfarbigeMitte(bild, QRect(feste.left(), feste.top(), kMitte, kMitte));
    b.pixmap = QPixmap::fromImage(std::move(bild));
    return b;
}

} // namespace

void zeichne(QPainter &p, const QRectF &ziel, const QByteArray &schluessel, const QMarginsF &feste,
             const std::function<void(QPainter &, const QRectF &)> &maler)
{
    const QTransform t = p.deviceTransform();
    const qreal s = t.m11();
    const QRectF geraet = t.mapRect(ziel);
    // A picture blended once differs from layers blended one by one when the painter adds its
    // own opacity or another composition; and it matches only on whole device pixels.
    const bool passt = t.type() <= QTransform::TxScale && s > 0 && qFuzzyCompare(s, t.m22()) && !ziel.isEmpty() &&
                       p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver &&
                       ganzzahlig(geraet.left()) && ganzzahlig(geraet.top()) && ganzzahlig(geraet.right()) &&
                       ganzzahlig(geraet.bottom());
    if (!passt) {
        maler(p, ziel);
        return;
    }
    const QRect g(qRound(geraet.left()), qRound(geraet.top()), qRound(geraet.width()), qRound(geraet.height()));
    const QMargins fest(qCeil(feste.left() * s), qCeil(feste.top() * s), qCeil(feste.right() * s),
                        qCeil(feste.bottom() * s));
    const bool ganz =
        g.width() < fest.left() + fest.right() + kMitte || g.height() < fest.top() + fest.bottom() + kMitte;
    const QSize groesse =
        ganz ? g.size() : QSize(fest.left() + fest.right() + kMitte, fest.top() + fest.bottom() + kMitte);

    QByteArray key = schluessel;
    key.append(reinterpret_cast<const char *>(&s), sizeof s);
    const int masse[4] = {groesse.width(), groesse.height(), fest.left(), fest.top()};
    key.append(reinterpret_cast<const char *>(masse), sizeof masse);
    auto &bilder = cache();
    auto it = bilder.constFind(key);
    if (it == bilder.constEnd()) {
        if (bilder.size() >= kHoechstzahl) bilder.clear();
        it = bilder.insert(key, male(groesse, s, fest, ganz, maler));
    }
    const Bild &b = *it;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform zurueck = t.inverted();
    const auto logisch = [&](const QRect &r) { return zurueck.mapRect(QRectF(r)); };
    if (b.ganz) {
        p.drawPixmap(logisch(g), b.pixmap, QRectF(b.pixmap.rect()));
        p.restore();
        return;
    }
    const int W = b.pixmap.width();
    const int H = b.pixmap.height();
    const QMargins &f = b.feste;
    // Columns and rows as (target start, target length, source start, source length).
    const int spalten[3][4] = {{g.left(), f.left(), 0, f.left()},
                               {g.left() + f.left(), g.width() - f.left() - f.right(), f.left(), kMitte},
                               {g.left() + g.width() - f.right(), f.right(), W - f.right(), f.right()}};
    const int zeilen[3][4] = {{g.top(), f.top(), 0, f.top()},
                              {g.top() + f.top(), g.height() - f.top() - f.bottom(), f.top(), kMitte},
                              {g.top() + g.height() - f.bottom(), f.bottom(), H - f.bottom(), f.bottom()}};
    for (const auto &z : zeilen) {
        for (const auto &sp : spalten) {
            if (z[1] <= 0 || sp[1] <= 0) continue;
            const QRect zielStueck(sp[0], z[0], sp[1], z[1]);
            if (&z == &zeilen[1] && &sp == &spalten[1] && b.mitte)
                p.fillRect(logisch(zielStueck), *b.mitte);
            else
                p.drawPixmap(logisch(zielStueck), b.pixmap, QRectF(sp[2], z[2], sp[3], z[3]));
        }
    }
    p.restore();
}

void leeren()
{
    cache().clear();
}

} // namespace kavoro::NineSlice
