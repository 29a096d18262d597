#include "ui/components/vorzeichnen.h"

#include <QBackingStore>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QTimer>

#include <memory>

namespace kavoro {

void imNaechstenDurchlauf(QObject *kontext, std::function<void()> schritt)
{
    // A timer that is due at once: timers come after the calls posted meanwhile.
    auto *zeitgeber = new QTimer(kontext);
    zeitgeber->setSingleShot(true);
    QObject::connect(zeitgeber, &QTimer::timeout, zeitgeber, [zeitgeber, schritt = std::move(schritt)] {
        zeitgeber->deleteLater();
        schritt();
    });
    zeitgeber->start(0);
}

void ladeSchriftenVorab(QObject *kontext, QList<QFont> schriften, std::function<void()> danach)
{
    imNaechstenDurchlauf(kontext, [kontext, schriften = std::move(schriften), danach = std::move(danach)]() mutable {
        if (schriften.isEmpty()) {
            if (danach) danach();
            return;
        }
        // Letters, umlauts and digits: the glyphs a German page measures first.
        QFontMetricsF(schriften.takeFirst())
            .horizontalAdvance(
                QStringLiteral("Anmelden Telefonbuch 0123456789 \u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df"));
        ladeSchriftenVorab(kontext, std::move(schriften), std::move(danach));
    });
}

namespace {

struct Vorzeichnen {
    QPointer<QWidget> rahmen;
    QList<QPointer<QWidget>> teile;
    qreal skala = 1;
    bool nurEinPunkt = false;
    // The hidden piece whose pixel was painted last, to be painted whole next.
    QPointer<QWidget> ausgelegt;
    std::function<void()> danach;
    // One piece of memory for every picture, each as wide as its widget: memory touched for
    // the first time is slow to come by, and only the largest widget's share of it is.
    std::unique_ptr<uchar[]> speicher;
    qsizetype speicherBytes = 0;

    void zeichne(QWidget &teil, QRegion bereich = {})
    {
        // A single pixel needs no more picture than that, whatever the widget's size.
        const bool punkt = bereich == QRegion(0, 0, 1, 1);
        // A hidden piece painted as if shown leaves its siblings at the sizes they had beside
        // it until their layout runs again.
        if (!punkt)
            if (QWidget *eltern = teil.parentWidget(); eltern && eltern->layout()) eltern->layout()->activate();
        const QSize pixel = punkt ? QSize(1, 1) : teil.size() * skala;
        const qsizetype zeile = qsizetype(pixel.width()) * 4;
        if (pixel.isEmpty() || zeile * pixel.height() > speicherBytes) return;
        // The window's format and scale, so that the glyphs cached here are the ones its paint
        // asks for.
        QImage bild(speicher.get(), pixel.width(), pixel.height(), zeile, QImage::Format_RGB32);
        bild.setDevicePixelRatio(skala);
        teil.render(&bild, QPoint(), bereich, QWidget::DrawChildren | QWidget::DrawWindowBackground);
    }

    static void naechstes(std::shared_ptr<Vorzeichnen> lauf)
    {
        if (!lauf->rahmen) return;
        imNaechstenDurchlauf(lauf->rahmen.data(), [lauf] {
            if (lauf->rahmen->isVisible()) lauf->teile.clear();
            if (lauf->teile.isEmpty()) {
                if (lauf->danach) lauf->danach();
                return;
            }
            while (!lauf->teile.isEmpty()) {
                const QPointer<QWidget> teil = lauf->teile.takeFirst();
                if (!teil) continue;
                // A widget hidden on its own (a call's card while there is no call) has no
                // place in its parent's layout, and so no size of its own yet: its render lays
                // it out as if shown. A pixel of it first, in a turn of its own, then the whole
                // at the size that gave it. The frame (hidden too) only ever gets its pixel.
                if (!lauf->nurEinPunkt && teil->isHidden() && teil != lauf->ausgelegt) {
                    lauf->ausgelegt = teil;
                    lauf->teile.prepend(teil);
                    lauf->zeichne(*teil, QRegion(0, 0, 1, 1));
                    break;
                }
                lauf->zeichne(*teil, lauf->nurEinPunkt ? QRegion(0, 0, 1, 1) : QRegion());
                lauf->nurEinPunkt = false;
                break;
            }
            naechstes(lauf);
        });
    }
};

} // namespace

void zeichneVorab(QPointer<QWidget> rahmen, QSize groesse, QList<QPointer<QWidget>> teile, std::function<void()> danach)
{
    if (!rahmen) return;
    if (rahmen->isVisible() || groesse.isEmpty()) teile.clear();
    if (!teile.isEmpty()) rahmen->resize(groesse);
    auto lauf = std::make_shared<Vorzeichnen>();
    lauf->rahmen = rahmen;
    lauf->teile = std::move(teile);
    lauf->danach = std::move(danach);
    lauf->skala = rahmen->devicePixelRatioF();
    const QSize pixel = groesse * lauf->skala;
    lauf->speicherBytes = lauf->teile.isEmpty() ? 0 : qsizetype(pixel.width()) * pixel.height() * 4;
    // Left as it comes: the pictures are written before they are read, and never shown.
    lauf->speicher = std::make_unique_for_overwrite<uchar[]>(size_t(lauf->speicherBytes));
    // A single pixel of the whole first, in a turn of its own: a hidden widget's layouts are
    // set up by its first paint, and the pieces' sizes come from them.
    if (!lauf->teile.isEmpty()) {
        lauf->teile.prepend(rahmen);
        lauf->nurEinPunkt = true;
    }
    Vorzeichnen::naechstes(std::move(lauf));
}

void beruehreFensterbild(QWidget &fenster, std::function<void()> danach)
{
    static constexpr int baender = 3;
    struct Lauf {
        QPointer<QWidget> fenster;
        std::function<void()> danach;
        // The native window first (-1), then the picture a band at a time.
        int band = -1;

        static void naechstes(std::shared_ptr<Lauf> lauf)
        {
            if (!lauf->fenster) return;
            imNaechstenDurchlauf(lauf->fenster.data(), [lauf] {
                QWidget &fenster = *lauf->fenster;
                if (lauf->band == baender || fenster.isVisible()) {
                    if (lauf->danach) lauf->danach();
                    return;
                }
                if (lauf->band < 0) {
                    fenster.winId();
                } else if (QBackingStore *store = fenster.backingStore()) {
                    const QSize groesse = fenster.size();
                    const int oben = groesse.height() * lauf->band / baender;
                    const int unten = groesse.height() * (lauf->band + 1) / baender;
                    const QRect streifen(0, oben, groesse.width(), unten - oben);
                    store->resize(groesse);
                    store->beginPaint(streifen);
                    if (QPaintDevice *bild = store->paintDevice()) {
                        QPainter painter(bild);
                        painter.fillRect(streifen, fenster.palette().window());
                    }
                    store->endPaint();
                }
                ++lauf->band;
                naechstes(lauf);
            });
        }
    };
    auto lauf = std::make_shared<Lauf>();
    lauf->fenster = fenster.isWindow() ? &fenster : nullptr;
    lauf->danach = std::move(danach);
    Lauf::naechstes(std::move(lauf));
}

} // namespace kavoro
