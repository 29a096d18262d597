#include "ui/components/schleier.h"

#include "ui/theme/farbpalette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

namespace kavoro {

Schleier::Schleier(QWidget &ziel) : QWidget(ziel.parentWidget()), ziel_(&ziel)
{
    setObjectName(QStringLiteral("schleier"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    ziel.installEventFilter(this);
    folgen();
}

void Schleier::setDeckkraft(qreal deckkraft)
{
    deckkraft = qBound(0.0, deckkraft, 1.0);
    if (deckkraft == deckkraft_) return;
    deckkraft_ = deckkraft;
    // Fully covering, the veil is opaque: what lies under it is not painted at all, as an
    // opacity effect at nothing does not paint its widget.
    setAttribute(Qt::WA_OpaquePaintEvent, deckkraft_ <= 0.0);
    update();
}

bool Schleier::eventFilter(QObject *objekt, QEvent *event)
{
    if (objekt == ziel_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange: folgen(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(objekt, event);
}

void Schleier::folgen()
{
    if (!ziel_) return;
    setGeometry(ziel_->geometry());
    setVisible(ziel_->isVisibleTo(parentWidget()));
    // Above the widget, so that its children are covered too.
    raise();
}

QList<QWidget *> Schleier::darunter() const
{
    // Walking up from the target: at each level, the siblings painted before it.
    QList<QWidget *> gefunden;
    const QRect hier(mapTo(window(), QPoint()), size());
    for (const QWidget *kind = ziel_; kind && !kind->isWindow() && kind->parentWidget(); kind = kind->parentWidget()) {
        QList<QWidget *> stufe;
        for (QObject *o : kind->parentWidget()->children()) {
            if (o == kind) break;
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || w == this || w->isWindow() || !w->isVisible()) continue;
            if (QRect(w->mapTo(window(), QPoint()), w->size()).intersects(hier)) stufe.append(w);
        }
        gefunden = stufe + gefunden;
    }
    return gefunden;
}

void Schleier::paintEvent(QPaintEvent *event)
{
    if (deckkraft_ >= 1.0) return;
    QPainter painter(this);
    const qreal schleier = 1.0 - deckkraft_;
    const QColor fenster = Farbpalette::fenster();
    // Where other widgets lie under the target (a neighbour's shadow, in a squeezed layout),
    // the target fades to them, not to the window colour: that part of them is rendered
    // once per frame and laid over with the veil's strength.
    const QList<QWidget *> unten = darunter();
    const QPoint hier = mapTo(window(), QPoint());
    const auto ort = [&](const QWidget *w) { return QRect(w->mapTo(window(), QPoint()) - hier, w->size()); };
    QRegion belegt;
    for (const QWidget *w : unten) belegt |= ort(w) & event->rect();
    if (!belegt.isEmpty()) {
        const QRect rahmen = belegt.boundingRect();
        QPixmap streifen(rahmen.size() * devicePixelRatioF());
        streifen.setDevicePixelRatio(devicePixelRatioF());
        streifen.fill(fenster);
        for (QWidget *w : unten) {
            const QRect teil = ort(w) & rahmen;
            if (!teil.isEmpty())
                w->render(&streifen, teil.topLeft() - rahmen.topLeft(), QRegion(teil.translated(-ort(w).topLeft())));
        }
        painter.setClipRegion(belegt);
        painter.setOpacity(schleier);
        painter.drawPixmap(rahmen.topLeft(), streifen);
        painter.setOpacity(1.0);
    }
    painter.setClipRegion(event->region() - belegt);
    painter.fillRect(event->rect(), Farbpalette::mitDeckkraft(fenster, schleier));
}

} // namespace kavoro
