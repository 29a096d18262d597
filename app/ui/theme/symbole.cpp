#include "ui/theme/symbole.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

// The icons are compiled into this static library; without a reference from code the linker
// may drop them. Q_INIT_RESOURCE must stand outside any namespace.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace kavoro {

namespace {

struct Eintrag {
    const char *datei;
    qreal drehung; // degrees, clockwise
    bool aufKreis; // drawn white on a filled circle of the asked colour
};

const QHash<QString, Eintrag> &tabelle()
{
    static const QHash<QString, Eintrag> t = {
        {"phone.fill", {"telephone-fill", 0, false}},
        {"phone.down.fill", {"telephone-fill", 135, false}},
        {"phone.down", {"telephone", 135, false}},
        {"phone.arrow.down.left", {"telephone-inbound-fill", 0, false}},
        {"phone.arrow.up.right", {"telephone-outbound-fill", 0, false}},
        {"phone.circle.fill", {"telephone-fill", 0, true}},
        {"bell.fill", {"bell-fill", 0, false}},
        {"recordingtape", {"voicemail", 0, false}},
        {"sparkles", {"stars", 0, false}},
        {"pause.fill", {"pause-fill", 0, false}},
        {"play.fill", {"play-fill", 0, false}},
        {"mic.fill", {"mic-fill", 0, false}},
        {"mic.slash.fill", {"mic-mute-fill", 0, false}},
        {"speaker.wave.2.fill", {"volume-up-fill", 0, false}},
        {"arrow.turn.up.right", {"arrow-90deg-right", 0, false}},
        {"number", {"hash", 0, false}},
        {"plus", {"plus-lg", 0, false}},
        {"circle.grid.3x3.fill", {"grid-3x3-gap-fill", 0, false}},
        {"chevron.down", {"chevron-down", 0, false}},
        {"arrow.left.arrow.right", {"arrow-left-right", 0, false}},
        {"person.2.wave.2", {"people-fill", 0, false}},
        {"clock", {"clock", 0, false}},
        {"clock.fill", {"clock-fill", 0, false}},
        {"clock.badge.exclamationmark", {"clock-history", 0, false}},
        {"person.2.fill", {"people-fill", 0, false}},
        {"person.2", {"people", 0, false}},
        {"person.fill", {"person-fill", 0, false}},
        {"person.crop.circle", {"person-circle", 0, false}},
        {"person.badge.key", {"person-lock", 0, false}},
        {"arrow.triangle.branch", {"signpost-split-fill", 0, false}},
        {"gearshape.fill", {"gear-fill", 0, false}},
        {"exclamationmark.triangle.fill", {"exclamation-triangle-fill", 0, false}},
        {"exclamationmark.triangle", {"exclamation-triangle", 0, false}},
        {"xmark", {"x-lg", 0, false}},
        {"xmark.circle.fill", {"x-circle-fill", 0, false}},
        {"delete.left.fill", {"backspace-fill", 0, false}},
        {"moon.fill", {"moon-fill", 0, false}},
        {"moon", {"moon", 0, false}},
        {"antenna.radiowaves.left.and.right", {"broadcast", 0, false}},
        {"arrow.clockwise", {"arrow-clockwise", 0, false}},
        {"rectangle.portrait.and.arrow.right", {"box-arrow-right", 0, false}},
        {"trash", {"trash", 0, false}},
        {"magnifyingglass", {"search", 0, false}},
        {"hand.raised.fill", {"shield-fill-exclamation", 0, false}},
        {"checkmark.circle.fill", {"check-circle-fill", 0, false}},
        {"minus.circle.fill", {"dash-circle-fill", 0, false}},
        {"circle", {"circle", 0, false}},
        {"doc.on.doc", {"files", 0, false}},
    };
    return t;
}

QByteArray dateiInhalt(const QString &pfad)
{
    static QHash<QString, QByteArray> cache;
    auto it = cache.constFind(pfad);
    if (it != cache.constEnd()) return *it;
    initIconResources();
    QFile file(pfad);
    QByteArray inhalt;
    if (file.open(QIODevice::ReadOnly))
        inhalt = file.readAll();
    else
        qWarning("Symbol: Datei %s nicht lesbar", qPrintable(pfad));
    cache.insert(pfad, inhalt);
    return inhalt;
}

// One renderer per file and opaque colour; the alpha is applied through the painter's opacity.
QSvgRenderer *renderer(const QString &pfad, const QColor &farbe)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString farbName = farbe.name(QColor::HexRgb);
    const QString schluessel = pfad + QLatin1Char('|') + farbName;
    auto it = cache.constFind(schluessel);
    if (it != cache.constEnd()) return it->get();
    QByteArray inhalt = dateiInhalt(pfad);
    inhalt.replace("currentColor", farbName.toLatin1());
    auto r = std::make_shared<QSvgRenderer>(inhalt);
    cache.insert(schluessel, r);
    return r.get();
}

void zeichneDirekt(QPainter &painter, QSvgRenderer *r, const QRectF &quadrat, qreal drehung, const QColor &farbe)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * farbe.alphaF());
    if (drehung != 0) {
        painter.translate(quadrat.center());
        painter.rotate(drehung);
        painter.translate(-quadrat.center());
    }
    r->render(&painter, quadrat);
    painter.restore();
}

// Symbols are SVG files: every draw walks the document and fills its paths antialiased. A
// button, badge or avatar draws the same symbol at the same size on every repaint, so the
// rendered symbol is kept per file, colour, turn, device size and position within the device
// pixel, and copied. Painters that rotate, shear or add their own opacity paint directly.
bool zeichneKopie(QPainter &painter, QSvgRenderer *r, const QString &pfad, const QRectF &quadrat, qreal drehung,
                  const QColor &farbe)
{
    const QTransform t = painter.deviceTransform();
    const qreal s = t.m11();
    // A translucent painter (a disabled button) lays each path of the file over the others;
    // the copy would lay them over as one.
    if (t.type() > QTransform::TxScale || s <= 0 || !qFuzzyCompare(s, t.m22()) || quadrat.isEmpty() ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QRectF geraet = t.mapRect(quadrat);
    // Position within the pixel and size in steps of 1/64 device pixel; the picture is rendered
    // at the exact position of the first draw, later draws in the same step are off by less
    // than 1/128 pixel.
    const auto vierundsechzigstel = [](qreal v) { return qRound(v * 64); };
    const int x = qFloor(geraet.left());
    const int y = qFloor(geraet.top());
    // Room for antialiased edges and, when turned, for the square's corners.
    const int rand = 1 + (drehung != 0 ? qCeil(qMax(geraet.width(), geraet.height()) * 0.21) : 0);
    QByteArray schluessel = pfad.toUtf8();
    const qint64 werte[7] = {qint64(farbe.rgba()),
                             qRound64(drehung * 64),
                             vierundsechzigstel(geraet.width()),
                             vierundsechzigstel(geraet.height()),
                             vierundsechzigstel(geraet.left() - x),
                             vierundsechzigstel(geraet.top() - y),
                             qRound64(s * 64)};
    schluessel.append(reinterpret_cast<const char *>(werte), sizeof werte);

    static QHash<QByteArray, QPixmap> kopien;
    auto it = kopien.constFind(schluessel);
    if (it == kopien.constEnd()) {
        // Pressed buttons scale their face for a moment; each step is a new picture. Rather
        // than grow, the cache starts over.
        if (kopien.size() >= 512) kopien.clear();
        QImage bild(qCeil(geraet.right()) - x + 2 * rand, qCeil(geraet.bottom()) - y + 2 * rand,
                    QImage::Format_ARGB32_Premultiplied);
        bild.fill(Qt::transparent);
        {
            QPainter q(&bild);
            q.translate(rand + geraet.left() - x, rand + geraet.top() - y);
            q.scale(s, s);
            zeichneDirekt(q, r, QRectF(QPointF(0, 0), quadrat.size()), drehung, farbe);
        }
        it = kopien.insert(schluessel, QPixmap::fromImage(std::move(bild)));
    }
    const QPixmap &pixmap = *it;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF ziel = t.inverted().mapRect(QRectF(x - rand, y - rand, pixmap.width(), pixmap.height()));
    painter.drawPixmap(ziel, pixmap, QRectF(pixmap.rect()));
    painter.restore();
    return true;
}

void zeichneDatei(QPainter &painter, const QString &pfad, const QRectF &quadrat, qreal drehung, const QColor &farbe,
                  bool kopieren)
{
    QSvgRenderer *r = renderer(pfad, farbe);
    if (!r->isValid()) return;
    if (!kopieren || !zeichneKopie(painter, r, pfad, quadrat, drehung, farbe))
        zeichneDirekt(painter, r, quadrat, drehung, farbe);
}

void zeichneSymbolIntern(QPainter &painter, const QString &name, const QRectF &rect, const QColor &farbe, bool kopieren)
{
    auto it = tabelle().constFind(name);
    if (it == tabelle().constEnd()) {
        static QSet<QString> gemeldet;
        if (!gemeldet.contains(name)) {
            gemeldet.insert(name);
            qWarning("Symbol: unbekannter Name \"%s\"", qPrintable(name));
        }
        return;
    }
    const qreal seite = qMin(rect.width(), rect.height());
    QRectF quadrat(0, 0, seite, seite);
    quadrat.moveCenter(rect.center());
    const QString pfad = symbolDatei(name);
    if (it->aufKreis) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(farbe);
        painter.drawEllipse(quadrat);
        painter.restore();
        const qreal innen = seite * 0.5;
        QRectF handset(0, 0, innen, innen);
        handset.moveCenter(quadrat.center());
        zeichneDatei(painter, pfad, handset, it->drehung, QColor(Qt::white), kopieren);
        return;
    }
    zeichneDatei(painter, pfad, quadrat, it->drehung, farbe, kopieren);
}

} // namespace

bool symbolBekannt(const QString &name)
{
    return tabelle().contains(name);
}

QString symbolDatei(const QString &name)
{
    auto it = tabelle().constFind(name);
    if (it == tabelle().constEnd()) return {};
    return QStringLiteral(":/ui/icons/%1.svg").arg(QLatin1String(it->datei));
}

void zeichneSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &farbe)
{
    zeichneSymbolIntern(painter, name, rect, farbe, true);
}

void zeichneSymbolDirekt(QPainter &painter, const QString &name, const QRectF &rect, const QColor &farbe)
{
    zeichneSymbolIntern(painter, name, rect, farbe, false);
}

void zeichneSymbol(QPainter &painter, const QString &name, QPointF mitte, qreal groesse, const QColor &farbe)
{
    QRectF rect(0, 0, groesse, groesse);
    rect.moveCenter(mitte);
    zeichneSymbol(painter, name, rect, farbe);
}

QPixmap symbolPixmap(const QString &name, int groesse, const QColor &farbe, qreal pixelRatio)
{
    const int seite = qMax(1, qRound(groesse * pixelRatio));
    QPixmap pixmap(seite, seite);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        // The pixmap is the copy; keeping another one of it would only take memory.
        zeichneSymbolDirekt(painter, name, QRectF(0, 0, seite, seite), farbe);
    }
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString &name, const QColor &farbe)
{
    QIcon icon;
    for (int groesse : {16, 24, 32, 48}) icon.addPixmap(symbolPixmap(name, groesse, farbe));
    return icon;
}

} // namespace kavoro
