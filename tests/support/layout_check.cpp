/*
 * Walks a widget tree and reports layout faults as German text lines. layoutFehler() starts
 * pruefe() at the root, which tests each shown child against its parent and its size hint,
 * descends into it, and then compares the shown siblings with each other. All faults go into one
 * shared list, so a single run reports everything instead of stopping at the first. The sizes are
 * read as they stand, so the layout must have been applied before the call.
 */
#include "layout_check.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWidget>

namespace kavorotest {

namespace {

// Labels a widget for a fault line: its object name, or its class name when that is empty,
// followed by the caption. Label texts are cut to 40 characters to keep the line readable.
QString name(const QWidget *w)
{
    QString n = w->objectName();
    if (n.isEmpty()) n = QString::fromLatin1(w->metaObject()->className());
    if (const auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        n += QStringLiteral(" \"%1\"").arg(b->text());
    if (const auto *l = qobject_cast<const QLabel *>(w); l && !l->text().isEmpty())
        n += QStringLiteral(" \"%1\"").arg(l->text().left(40));
    return n;
}

QString pfad(const QWidget *w, const QWidget &root)
{
    // Climbs from the widget up to, but not including, the root. Unnamed ancestors are left out,
    // while the widget itself is kept by x == w: a button "ok" in an unnamed frame on page "konto"
    // starts as "konto / ok".
    QStringList teile;
    for (const QWidget *x = w; x && x != &root; x = x->parentWidget())
        if (!x->objectName().isEmpty() || x == w) teile.prepend(name(x));
    return teile.join(QStringLiteral(" / "));
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool zeigt(const QWidget *w, const QWidget &root)
{
    // isVisibleTo() asks whether the widget would show if the root did, so the root need not be on
    // screen.
    return w->isVisibleTo(&root) && w->width() > 0 && w->height() > 0;
}

// A control a user reads or operates: overlapping ones hide each other. Containers with
// a layout (cards, rows, pages) are checked through their children.
bool istBedienelement(const QWidget *w)
{
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) return false;
    if (qobject_cast<const QScrollBar *>(w)) return false;
    // The last condition also counts a bare widget with neither layout nor children, since no
    // child would be checked in its place.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QLabel *>(w) ||
           qobject_cast<const QAbstractScrollArea *>(w) || (!w->layout() && w->children().isEmpty());
}

// The part of `parent` in which its children show: the whole widget, except that a widget
// scrolled inside a viewport may lie beyond it (it is reached by scrolling).
bool scrollt(const QWidget *w)
{
    // True only for a direct child of the viewport. The viewport itself, and widgets deeper in the
    // scrolled content, are still held to their parent's rectangle.
    const QWidget *p = w->parentWidget();
    const auto *bereich = p ? qobject_cast<const QAbstractScrollArea *>(p->parentWidget()) : nullptr;
    return bereich && bereich->viewport() == p;
}

void pruefe(QWidget *w, QWidget &root, const QStringList &ganzeTexte, QStringList &fehler)
{
    const QList<QWidget *> kinder = w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QList<QWidget *> gezeigt;
    for (QWidget *k : kinder) {
        // A child that is a window has its own position on the screen, so its geometry cannot be
        // compared with this parent. Skipping a child also skips everything below it.
        if (k->isWindow() || !zeigt(k, root)) continue;
        gezeigt.append(k);
        // 1. Wholly inside the parent.
        if (!scrollt(k) && !w->rect().contains(k->geometry()))
            fehler << QStringLiteral("%1 liegt nicht ganz in %2 (%3 in %4)")
                          .arg(pfad(k, root), name(w), text(k->geometry()), text(w->rect()));
        // 2. A caption that fits.
        if (const auto *b = qobject_cast<const QAbstractButton *>(k); b && !b->text().isEmpty()) {
            // The size hint includes the style's margins around the caption, so a button can fail
            // although the bare text would fit.
            const QSize hint = b->sizeHint();
            if (b->width() < hint.width() || b->height() < hint.height())
                fehler << QStringLiteral("%1 ist zu klein fuer seine Beschriftung (%2x%3, braucht %4x%5)")
                              .arg(pfad(k, root))
                              .arg(b->width())
                              .arg(b->height())
                              .arg(hint.width())
                              .arg(hint.height());
        }
        if (ganzeTexte.contains(k->objectName())) {
            const QSize hint = k->sizeHint();
            // A wrapping text is judged by the height it needs at its present width: if 200 pixels
            // of width need 48 of height, a height of 32 fails. Other widgets must reach the hint
            // in both directions.
            const bool passt = k->hasHeightForWidth() ? k->height() >= k->heightForWidth(k->width())
                                                      : k->width() >= hint.width() && k->height() >= hint.height();
            if (!passt)
                fehler << QStringLiteral("%1 zeigt seinen Text nicht ganz (%2, braucht %3x%4)")
                              .arg(pfad(k, root), text(k->geometry()))
                              .arg(hint.width())
                              .arg(k->hasHeightForWidth() ? k->heightForWidth(k->width()) : hint.height());
        }
        pruefe(k, root, ganzeTexte, fehler);
    }
    // 3. No two sibling controls on top of each other.
    if (qobject_cast<QStackedWidget *>(w)) return;
    // Compares each pair once. Sibling geometries share the parent's coordinates, and touching
    // edges are no overlap: 10 wide at x 0 ends at pixel 9, so a neighbour at x 10 passes.
    for (qsizetype i = 0; i < gezeigt.size(); ++i) {
        if (!istBedienelement(gezeigt.at(i))) continue;
        for (qsizetype j = i + 1; j < gezeigt.size(); ++j) {
            if (!istBedienelement(gezeigt.at(j))) continue;
            if (gezeigt.at(i)->geometry().intersects(gezeigt.at(j)->geometry()))
                fehler << QStringLiteral("%1 (%2) und %3 (%4) ueberlappen")
                              .arg(pfad(gezeigt.at(i), root), text(gezeigt.at(i)->geometry()),
                                   pfad(gezeigt.at(j), root), text(gezeigt.at(j)->geometry()));
        }
    }
}

} // namespace

QStringList layoutFehler(QWidget &root, const QStringList &ganzeTexte)
{
    QStringList fehler;
    // The root serves only as the outer frame; its own size is not tested against its hint.
    pruefe(&root, root, ganzeTexte, fehler);
    return fehler;
}

} // namespace kavorotest
