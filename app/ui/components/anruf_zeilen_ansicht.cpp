/*
 * Turns a list of call entries into painted rows and brings the ways of calling back together in
 * one signal. The model answers each role through the static daten(), and the delegate paints from
 * those roles without touching an entry. Clicks arrive in the delegate's editorEvent, double
 * clicks and keys in the view. These routes read RueckrufRolle and emit the delegate's anrufen
 * only when it is not empty. Painting and hit tests share knopfRechteck, so the button that is
 * drawn is also the one that is hit.
 */
#include "ui/components/anruf_zeilen_ansicht.h"

#include "platform/clock.h"
#include "ui/components/anruf_zeile_model.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kavoro {

AnrufZeilenModell::AnrufZeilenModell(const Clock &clock, QObject *parent) : QAbstractListModel(parent), clock_(clock) {}

void AnrufZeilenModell::setEintraege(const QList<Anruflisteneintrag> &eintraege)
{
    // The reset also makes a connected AnrufZeilenAnsicht drop its accessible interfaces, which
    // stand for row positions.
    beginResetModel();
    eintraege_ = eintraege;
    endResetModel();
}

int AnrufZeilenModell::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(eintraege_.size());
}

QVariant AnrufZeilenModell::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= eintraege_.size()) return {};
    // The clock is read on each query, so a row painted after midnight changes its time text
    // although the model has not changed.
    return daten(eintraege_.at(index.row()), role, clock_.now());
}

QVariant AnrufZeilenModell::daten(const Anruflisteneintrag &e, int role, const QDateTime &jetzt)
{
    switch (role) {
    case Qt::DisplayRole: return e.anzeige();
    case Qt::AccessibleTextRole:
        return e.anzeige() + QStringLiteral(", ") + anrufDetailZeile(e) + QStringLiteral(", ") +
               anrufZeitText(e.zeitpunkt, jetzt);
    case Qt::AccessibleDescriptionRole:
        return rueckrufNummer(e.nummer) ? QStringLiteral("Doppelklick: Zurueckrufen") : QString();
    case SymbolRolle: return anrufArtSymbol(e.art);
    case DetailRolle: return anrufDetailZeile(e);
    case ZeitRolle: return anrufZeitText(e.zeitpunkt, jetzt);
    case VerpasstRolle: return e.art == Anruflisteneintrag::Art::Verpasst;
    // The missing number becomes an empty string here, which is what painting, clicks, keys and
    // accessibility test for.
    case RueckrufRolle: return rueckrufNummer(e.nummer).value_or(QString());
    case IdRolle: return e.id;
    default: return {};
    }
}

QRectF AnrufZeileDelegate::knopfRechteck(const QRect &zeile)
{
    // QRect::right() is the last pixel inside, hence the + 1. A row at 0,0 of 300 x 52 has right()
    // 299 and center().y() 25, so the button starts at x 258 and y 9.5.
    return QRectF(zeile.right() + 1 - 10 - 32, zeile.center().y() + 0.5 - 16, 32, 32);
}

QSize AnrufZeileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: a row is as wide as the list shows it. A width taken from an
    // earlier, wider layout made the rows wider than their panel.
    return {1, hoehe};
}

void AnrufZeileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect zeile = option.rect;
    // The keyboard's current row looks like the row under the pointer.
    const bool hover = (option.state & QStyle::State_MouseOver) || (option.state & QStyle::State_HasFocus);
    if (hover) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Farbpalette::fuellung());
        painter->drawRoundedRect(QRectF(zeile), 10, 10);
    }
    const bool verpasst = index.data(AnrufZeilenModell::VerpasstRolle).toBool();
    const QRect innen = zeile.adjusted(10, 8, -10, -8);

    // The kind symbol on the leading side, in a frame 24 wide.
    zeichneSymbol(*painter, index.data(AnrufZeilenModell::SymbolRolle).toString(),
                  QPointF(innen.left() + 12, innen.center().y() + 0.5), 15,
                  verpasst ? Farbpalette::rot() : Farbpalette::sekundaer());

    // From the trailing side: the call-back button, then the time. They come before the texts,
    // which take the width that is left.
    const QRectF knopf = knopfRechteck(zeile);
    const bool rueckrufbar = !index.data(AnrufZeilenModell::RueckrufRolle).toString().isEmpty();
    painter->setPen(Qt::NoPen);
    QColor gruen = Farbpalette::gruen();
    // A number that cannot be dialled stays at 0.35 even under the pointer; the others rise from
    // 0.85 to full strength.
    gruen.setAlphaF(rueckrufbar ? (hover ? 1.0 : 0.85) : 0.35);
    painter->setBrush(gruen);
    painter->drawEllipse(knopf);
    zeichneSymbol(*painter, QStringLiteral("phone.fill"), knopf.center(), 13, Qt::white);

    const QFont zeitFont = schrift(Textstil::caption);
    const QString zeit = index.data(AnrufZeilenModell::ZeitRolle).toString();
    const int zeitBreite = QFontMetrics(zeitFont).horizontalAdvance(zeit);
    const QRect zeitRect(int(knopf.left()) - 12 - zeitBreite, innen.top(), zeitBreite, innen.height());
    painter->setFont(zeitFont);
    painter->setPen(Farbpalette::sekundaer());
    painter->drawText(zeitRect, Qt::AlignVCenter | Qt::AlignRight, zeit);

    // The main and detail line between symbol and time.
    const int links = innen.left() + 24 + 12;
    // With the 300 wide row and a time text of 40, the time starts at 258 - 12 - 40 = 206 and the
    // texts at 46, which leaves 206 - 12 - 46 = 148. A very narrow row gives 0 instead of a
    // negative width.
    const int breite = qMax(0, zeitRect.left() - 12 - links);
    const QFont hauptFont = schrift(15, QFont::Medium);
    const QFont detailFont = schrift(Textstil::caption);
    const QFontMetrics hauptMetrik(hauptFont);
    const QFontMetrics detailMetrik(detailFont);
    const int textHoehe = hauptMetrik.height() + 2 + detailMetrik.height();
    // Centres both lines as one block. With line heights 18 and 14 the block is 34 high and starts
    // at 25 + 1 - 17 = 9 in a row of 52, leaving 9 above and below.
    const int oben = innen.center().y() + 1 - textHoehe / 2;
    painter->setFont(hauptFont);
    painter->setPen(verpasst ? Farbpalette::rot() : Farbpalette::primaer());
    painter->drawText(QRect(links, oben, breite, hauptMetrik.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      hauptMetrik.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, breite));
    painter->setFont(detailFont);
    painter->setPen(Farbpalette::sekundaer());
    painter->drawText(
        QRect(links, oben + hauptMetrik.height() + 2, breite, detailMetrik.height()), Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrik.elidedText(index.data(AnrufZeilenModell::DetailRolle).toString(), Qt::ElideRight, breite));
    painter->restore();
}

// The view passes mouse events to the delegate even with NoEditTriggers set, so the painted button
// needs no widget of its own.
bool AnrufZeileDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    const QString nummer = index.data(AnrufZeilenModell::RueckrufRolle).toString();
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *maus = static_cast<QMouseEvent *>(event);
        if (maus->button() == Qt::LeftButton && knopfRechteck(option.rect).contains(maus->position())) {
            if (!nummer.isEmpty()) emit anrufen(nummer);
            // A click on the dimmed button counts as handled too, although it emits nothing.
            return true;
        }
    }
    return false;
}

} // namespace kavoro

namespace kavoro {

AnrufZeilenAnsicht::AnrufZeilenAnsicht(QWidget *parent, AnrufZeileDelegate *delegate)
    : QListView(parent), delegate_(delegate ? delegate : new AnrufZeileDelegate(this))
{
    // setItemDelegate takes no ownership, so this parent is what frees a delegate passed in from
    // outside.
    delegate_->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves arrive only while a mouse button is held, and the hover fill in
    // paint would not follow the pointer.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // The current index still moves with the arrow keys; the focus look in paint and keyPressEvent
    // depend on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view takes one row's size for all rows, so a delegate with rows of different heights
    // would need this off.
    setUniformItemSizes(true);
    setSpacing(1); // 2 between rows
    setItemDelegate(delegate_);
}

// The base class is not called, so the view's doubleClicked signal is not emitted.
void AnrufZeilenAnsicht::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Anywhere on the row but its button, whose first click has already called back.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() &&
        !AnrufZeileDelegate::knopfRechteck(visualRect(index)).contains(event->position())) {
        const QString nummer = index.data(AnrufZeilenModell::RueckrufRolle).toString();
        if (!nummer.isEmpty()) emit delegate_->anrufen(nummer);
    }
    event->accept();
}

void AnrufZeilenAnsicht::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the number pad carries KeypadModifier and still counts; a key with Ctrl, Shift
        // or Alt leaves the switch and goes to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        if (const QModelIndex index = currentIndex(); index.isValid()) {
            const QString nummer = index.data(AnrufZeilenModell::RueckrufRolle).toString();
            if (!nummer.isEmpty()) emit delegate_->anrufen(nummer);
        }
        // Accepted even without a current row or number, so the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    default: break;
    }
    QListView::keyPressEvent(event);
}

} // namespace kavoro
