#include "ui/components/vorzeichnen.h"

#include <QImage>
#include <QTimer>

#include <memory>

namespace kavoro {

namespace {

struct Vorzeichnen {
    QPointer<QWidget> rahmen;
    QList<QPointer<QWidget>> teile;
    qreal skala = 1;
    bool nurEinPunkt = false;
    // One piece of memory for every picture, each as wide as its widget: memory touched for
    // the first time is slow to come by, and only the largest widget's share of it is.
    std::unique_ptr<uchar[]> speicher;
    qsizetype groesse = 0;

    void zeichne(QWidget &teil, QRegion bereich = {})
    {
        const QSize pixel = teil.size() * skala;
        const qsizetype zeile = qsizetype(pixel.width()) * 4;
        if (pixel.isEmpty() || zeile * pixel.height() > groesse) return;
        // The window's format and scale, so that the glyphs cached here are the ones its paint
        // asks for.
        QImage bild(speicher.get(), pixel.width(), pixel.height(), zeile, QImage::Format_RGB32);
        bild.setDevicePixelRatio(skala);
        teil.render(&bild, QPoint(), bereich, QWidget::DrawChildren | QWidget::DrawWindowBackground);
    }

    static void naechstes(std::shared_ptr<Vorzeichnen> lauf)
    {
        QTimer::singleShot(0, lauf->rahmen.data(), [lauf] {
            if (!lauf->rahmen || lauf->rahmen->isVisible()) return;
            while (!lauf->teile.isEmpty()) {
                const QPointer<QWidget> teil = lauf->teile.takeFirst();
                if (!teil) continue;
                lauf->zeichne(*teil, lauf->nurEinPunkt ? QRegion(0, 0, 1, 1) : QRegion());
                lauf->nurEinPunkt = false;
                break;
            }
            if (!lauf->teile.isEmpty()) naechstes(lauf);
        });
    }
};

} // namespace

void zeichneVorab(QPointer<QWidget> rahmen, QSize groesse, QList<QPointer<QWidget>> teile)
{
    if (!rahmen || rahmen->isVisible() || teile.isEmpty() || groesse.isEmpty()) return;
    rahmen->resize(groesse);
    auto lauf = std::make_shared<Vorzeichnen>();
    lauf->rahmen = rahmen;
    lauf->teile = std::move(teile);
    lauf->skala = rahmen->devicePixelRatioF();
    const QSize pixel = groesse * lauf->skala;
    lauf->groesse = qsizetype(pixel.width()) * pixel.height() * 4;
    // Left as it comes: the pictures are written before they are read, and never shown.
    lauf->speicher = std::make_unique_for_overwrite<uchar[]>(size_t(lauf->groesse));
    // A single pixel of the whole first, in a turn of its own: a hidden widget's layouts are
    // set up by its first paint, and the pieces' sizes come from them.
    lauf->teile.prepend(rahmen);
    lauf->nurEinPunkt = true;
    Vorzeichnen::naechstes(std::move(lauf));
}

} // namespace kavoro
