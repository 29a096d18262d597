/*
 * Renders a hidden page ahead of time into a throwaway image, yielding to the event loop between
 * steps. starten() returns the page's painter, which waits until the other page shows. The first
 * weiter() paints the page's own background and queues its widgets; each later turn paints one of
 * them. beenden() drops the image, emits beendet() and schedules the deletion.
 */
#include "ui/components/vorzeichner.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace kavoro {

Vorzeichner *Vorzeichner::starten(QWidget &seite, QWidget &anStelleVon)
{
    // The painter is a direct child of its page, so a running one is found here, and the new
    // anStelleVon is then ignored.
    if (auto *laufend = seite.findChild<Vorzeichner *>(QString(), Qt::FindDirectChildrenOnly)) return laufend;
    return new Vorzeichner(seite, anStelleVon);
}

Vorzeichner::Vorzeichner(QWidget &seite, QWidget &anStelleVon)
    : QObject(&seite), seite_(&seite), anStelleVon_(&anStelleVon)
{
    setObjectName(QStringLiteral("vorzeichner"));
    if (anStelleVon.isVisible()) {
        geplant_ = true;
        QTimer::singleShot(0, this, &Vorzeichner::weiter);
    } else {
        anStelleVon.installEventFilter(this);
    }
}

bool Vorzeichner::eventFilter(QObject *objekt, QEvent *event)
{
    // The filter sees the event before the widget does, so the work waits for a later turn;
    // geplant_ keeps a second chain of turns from starting.
    if (event->type() == QEvent::Show && objekt == anStelleVon_ && !geplant_) {
        geplant_ = true;
        objekt->removeEventFilter(this);
        QTimer::singleShot(0, this, &Vorzeichner::weiter);
    }
    return QObject::eventFilter(objekt, event);
}

void Vorzeichner::weiter()
{
    if (!seite_ || seite_->isVisible()) {
        beenden();
        return;
    }
    // A null image marks the first turn.
    if (bild_.isNull()) {
        // The page itself first: rendering a hidden widget lays out the whole page, so every
        // widget has its place and size for its own turn.
        if (anStelleVon_) seite_->resize(anStelleVon_->size());
        bild_ = QImage(seite_->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter maler(&bild_);
        seite_->render(&maler, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        maler.end();
        // Parents before children, as a paint goes; what is hidden within the page would
        // not be painted when it shows either.
        QList<QWidget *> reihe{seite_.data()};
        // The list grows while it is walked, level by level; a hidden widget is left out with
        // everything below it.
        for (qsizetype i = 0; i < reihe.size(); ++i) {
            for (QObject *kind : reihe.at(i)->children()) {
                auto *widget = qobject_cast<QWidget *>(kind);
                if (!widget || widget->isWindow() || widget->isHidden()) continue;
                reihe.append(widget);
                offen_.append(widget);
            }
        }
    } else {
        // Widgets that are gone, hidden or empty are passed over within the turn; the first one
        // painted ends it.
        while (!offen_.isEmpty()) {
            const QPointer<QWidget> widget = offen_.takeFirst();
            if (!widget || widget->isHidden() || widget->size().isEmpty()) continue;
            QPainter maler(&bild_);
            // Without DrawChildren the widget paints only itself, as its children have turns of
            // their own.
            widget->render(&maler, widget->mapTo(seite_.data(), QPoint()), QRegion(), QWidget::DrawWindowBackground);
            break;
        }
    }
    if (offen_.isEmpty())
        beenden();
    else
        QTimer::singleShot(0, this, &Vorzeichner::weiter);
}

void Vorzeichner::beenden()
{
    if (anStelleVon_) anStelleVon_->removeEventFilter(this);
    offen_.clear();
    bild_ = QImage();
    emit beendet();
    deleteLater();
}

} // namespace kavoro
