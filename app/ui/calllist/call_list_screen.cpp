/*
 * Shows the phone's call list as one flat list of day titles and calls, and offers to call back,
 * copy a number or empty the list. Data runs one way: the screen takes the list from Softphone,
 * filters it, cuts it into day sections and hands these to the model, whose roles the delegate
 * reads while it measures and paints. A changed list, a chosen filter, a replaced time source and
 * a new day all end in the same refresh, which rebuilds the rows as a whole. Titles and calls are
 * told apart by one role, and row actions do nothing on a title.
 */
#include "ui/calllist/call_list_screen.h"

#include "core/softphone.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/components/anruf_zeile_model.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavoro {

// ---------------------------------------------------------------------------------------------

void TagesgruppenModell::setGruppen(const QList<anrufe::Tagesgruppe> &gruppen, const QDateTime &jetzt)
{
    // All rows change at once, so this is a reset: attached views drop their indexes and read
    // everything anew. jetzt_ belongs inside the bracket, because the rows' time texts depend on
    // it.
    beginResetModel();
    jetzt_ = jetzt;
    zeilen_.clear();
    for (const anrufe::Tagesgruppe &g : gruppen) {
        // A title row is a row without an entry. Two groups with 2 and 1 calls give five rows:
        // title 0, calls 1 and 2, title 3, call 4.
        zeilen_.append({g.titel, std::nullopt});
        for (const Anruflisteneintrag &e : g.eintraege) zeilen_.append({g.titel, e});
    }
    endResetModel();
}

int TagesgruppenModell::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, no row has children.
    return parent.isValid() ? 0 : int(zeilen_.size());
}

std::optional<Anruflisteneintrag> TagesgruppenModell::eintrag(int row) const
{
    // Callers may pass the row of an invalid index, which is -1, and get nothing back. What they
    // do get is a copy, so it stays valid when a reset replaces zeilen_.
    if (row < 0 || row >= zeilen_.size()) return std::nullopt;
    return zeilen_.at(row).eintrag;
}

Qt::ItemFlags TagesgruppenModell::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // A day title is no stop for the keyboard. An entry is selectable only for assistive
    // technology's row action (see AnruflistenAnsicht).
    return zeilen_.at(index.row()).eintrag ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant TagesgruppenModell::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= zeilen_.size()) return {};
    const Zeile &z = zeilen_.at(index.row());
    // Answered before the two kinds of row part, since the delegate asks it of titles and calls
    // alike to pick its branch.
    if (role == IstTitelRolle) return !z.eintrag.has_value();
    // A title has nothing but its text; for other roles the invalid QVariant means "no value".
    if (!z.eintrag) return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(z.titel) : QVariant();
    return AnrufZeilenModell::daten(*z.eintrag, role, jetzt_);
}

// ---------------------------------------------------------------------------------------------

QSize TagesZeilenDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The heights differ by kind of row, so the view has to ask for each row. The insets for a
    // title must match those in paint(), or the caption is cut off: a font height of 16 gives 10 +
    // 16 + 4 = 30.
    if (!index.data(TagesgruppenModell::IstTitelRolle).toBool()) return AnrufZeileDelegate::sizeHint(option, index);
    // Inset 10 above and 4 below the caption line.
    return {option.rect.width(), 10 + QFontMetrics(schrift(Textstil::caption, QFont::DemiBold)).height() + 4};
}

void TagesZeilenDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.data(TagesgruppenModell::IstTitelRolle).toBool()) {
        AnrufZeileDelegate::paint(p, option, index);
        return;
    }
    // The painter is shared by all rows of the view, so font and pen must not leak into the next
    // one.
    p->save();
    p->setFont(schrift(Textstil::caption, QFont::DemiBold));
    p->setPen(Farbpalette::sekundaer());
    p->drawText(QRectF(option.rect).adjusted(10, 10, -10, -4), Qt::AlignLeft | Qt::AlignVCenter,
                index.data().toString());
    p->restore();
}

bool TagesZeilenDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // False leaves the event unhandled, and the shared row's input handling is not run for a
    // title.
    if (index.data(TagesgruppenModell::IstTitelRolle).toBool()) return false;
    return AnrufZeileDelegate::editorEvent(event, model, option, index);
}

// ---------------------------------------------------------------------------------------------

AnruflistenAnsicht::AnruflistenAnsicht(QWidget *parent, AnrufZeileDelegate *delegate)
    : AnrufZeilenAnsicht(parent, delegate)
{
    // One row at a time can be selected through the selection model; selectionCommand() keeps
    // input events from doing the same.
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QItemSelectionModel::SelectionFlags AnruflistenAnsicht::selectionCommand(const QModelIndex &, const QEvent *) const
{
    // Mouse and keyboard never select: a click on a row only hovers it.
    return QItemSelectionModel::NoUpdate;
}

void AnruflistenAnsicht::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    AnrufZeilenAnsicht::selectionChanged(selected, deselected);
    const QModelIndexList rows = selected.indexes();
    // Clearing the selection calls this method again with nothing newly selected; the return here
    // ends that round without a second signal.
    if (rows.isEmpty()) return;
    // The selection is only the action's trigger: it is cleared again once the action has
    // run, so that the row can be chosen again.
    QMetaObject::invokeMethod(
        this, [this] { selectionModel()->clearSelection(); }, Qt::QueuedConnection);
    // The clearing above is only queued, so it runs from the event loop after the slots of this
    // signal have returned.
    emit zeileGewaehlt(rows.first().row());
}

// ---------------------------------------------------------------------------------------------

CallListScreen::CallListScreen(Softphone &softphone, QWidget *parent)
    : QWidget(parent), softphone_(softphone), jetzt_([&softphone] { return softphone.clock().now(); })
{
    setObjectName(QStringLiteral("anrufe"));
    setAccessibleName(QStringLiteral("Anrufe"));

    auto *zubehoer = new QWidget;
    auto *zl = new QHBoxLayout(zubehoer);
    zl->setContentsMargins(0, 0, 0, 0);
    zl->setSpacing(12);
    auto *segmentBox = new QWidget(zubehoer);
    segmentBox->setFixedWidth(200);
    auto *sl = new QHBoxLayout(segmentBox);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    segmente_ = new QButtonGroup(this);
    for (const anrufe::Filter f : {anrufe::Filter::Alle, anrufe::Filter::Verpasst}) {
        auto *b = new QPushButton(anrufe::filterTitel(f), segmentBox);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setObjectName(QStringLiteral("filter") + anrufe::filterTitel(f));
        b->setAccessibleName(anrufe::filterTitel(f));
        // The filter's number is the button's id: idClicked is cast back to a filter, and
        // setFilter() finds its button by it.
        segmente_->addButton(b, int(f));
        sl->addWidget(b, 1);
    }
    // Matches the initial value of filter_.
    segmente_->button(int(anrufe::Filter::Alle))->setChecked(true);
    // idClicked comes from clicks only, not from setChecked(), so setFilter() can check the button
    // without calling itself.
    connect(segmente_, &QButtonGroup::idClicked, this, [this](int id) { setFilter(anrufe::Filter(id)); });
    zl->addWidget(segmentBox);
    papierkorb_ = new QToolButton(zubehoer);
    papierkorb_->setObjectName(QStringLiteral("anruflisteLeeren"));
    papierkorb_->setAccessibleName(QStringLiteral("Anrufliste leeren"));
    papierkorb_->setToolTip(QStringLiteral("Anrufliste leeren"));
    papierkorb_->setIcon(symbolIcon(QStringLiteral("trash"), Farbpalette::sekundaer()));
    papierkorb_->setAutoRaise(true);
    connect(papierkorb_, &QToolButton::clicked, this, &CallListScreen::bestaetigeLeeren);
    zl->addWidget(papierkorb_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addWidget(new Bereichskopf(QStringLiteral("Anrufe"), QStringLiteral("Letzte Anrufe auf diesem Computer"),
                                       zubehoer, this));

    auto *karte = new Karte(10, this);
    auto *inhaltBox = new QWidget(karte);
    inhalt_ = new QStackedLayout(inhaltBox);
    leer_ = new Leerhinweis(QStringLiteral("clock"), QStringLiteral("Noch keine Anrufe"), std::nullopt, inhaltBox);
    leer_->setObjectName(QStringLiteral("leerhinweis"));
    inhalt_->addWidget(leer_);
    liste_ = new AnruflistenAnsicht(inhaltBox, new TagesZeilenDelegate);
    liste_->setObjectName(QStringLiteral("anrufliste"));
    liste_->setAccessibleName(QStringLiteral("Anrufliste"));
    // The view does not own the model, which is a member of this screen.
    liste_->setModel(&modell_);
    // Day titles are lower than call rows.
    liste_->setUniformItemSizes(false);
    liste_->setContextMenuPolicy(Qt::CustomContextMenu);
    liste_->setAutoFillBackground(false);
    connect(liste_, &QListView::customContextMenuRequested, this, &CallListScreen::zeigeKontextmenue);
    // The row's button, a double click and the keyboard: what is dialled is the dialable form.
    connect(&liste_->zeilen(), &AnrufZeileDelegate::anrufen, this, &CallListScreen::anrufen);
    // Here only a row number arrives, so anrufenZeile() has to look up the call and derive its
    // number; the delegate's signal above already carries the number.
    connect(liste_, &AnruflistenAnsicht::zeileGewaehlt, this, &CallListScreen::anrufenZeile);
    inhalt_->addWidget(liste_);
    karte->setInhalt(inhaltBox);
    layout->addWidget(karte, 1);

    connect(&softphone_, &Softphone::anruflisteChanged, this, &CallListScreen::aktualisiere);
    // Fills the screen for the first time. It must stay last, because the refresh uses the bin
    // button, the hint, the list and the stack.
    aktualisiere();
}

CallListScreen::~CallListScreen() = default;

void CallListScreen::setFilter(anrufe::Filter filter)
{
    filter_ = filter;
    // Needed when the filter is set from code; after a click the button is checked already. The
    // group is exclusive, so the other button is released.
    segmente_->button(int(filter))->setChecked(true);
    aktualisiere();
}

void CallListScreen::setJetzt(std::function<QDateTime()> jetzt)
{
    jetzt_ = std::move(jetzt);
    aktualisiere();
}

void CallListScreen::aktualisiere()
{
    const QList<Anruflisteneintrag> liste = softphone_.anrufliste();
    const QList<Anruflisteneintrag> gefiltert = anrufe::gefiltert(liste, filter_);
    // Judged by the unfiltered list: with no missed calls under that filter, the rest can still be
    // emptied.
    papierkorb_->setEnabled(anrufe::leerenEnabled(liste));
    // The time is read once, so that day titles, time texts and the delay below agree even when
    // midnight falls within this call.
    const QDateTime jetzt = jetzt_();
    modell_.setGruppen(anrufe::tagesAbschnitte(gefiltert, jetzt), jetzt);
    // Never negative, even if the computed change is not after `jetzt`. With 30 seconds left until
    // the change this is 30000.
    const qint64 bisMorgen = std::max<qint64>(0, jetzt.msecsTo(anrufe::naechsterTageswechsel(jetzt)));
    // The callback refreshes, and the refresh schedules the next change, which carries the chain
    // from day to day. The delay is measured with jetzt_, but it runs on the phone's clock.
    tageswechsel_ = softphone_.clock().schedule(std::chrono::milliseconds(bisMorgen), [this] { aktualisiere(); });
    if (gefiltert.isEmpty()) {
        // The hint depends on the filter, so its symbol and texts are set anew each time it is
        // shown.
        const anrufe::Leerhinweis hinweis = anrufe::leerhinweis(filter_);
        leer_->setSystemImage(hinweis.symbol);
        leer_->setTitel(hinweis.titel);
        leer_->setText(hinweis.text);
        inhalt_->setCurrentWidget(leer_);
    } else {
        inhalt_->setCurrentWidget(liste_);
    }
}

void CallListScreen::anrufenZeile(int row)
{
    const std::optional<Anruflisteneintrag> e = modell_.eintrag(row);
    if (!e) return;
    // A number with nothing to dial (an anonymous caller) cannot be called back.
    if (const std::optional<QString> nummer = rueckrufNummer(e->nummer)) emit anrufen(*nummer);
}

void CallListScreen::nummerKopieren(int row)
{
    const std::optional<Anruflisteneintrag> e = modell_.eintrag(row);
    if (!e) return;
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    // The number goes out as stored, not in the dialable form that anrufenZeile() emits.
    clipboard->setText(e->nummer);
}

void CallListScreen::zeigeKontextmenue(const QPoint &pos)
{
    const QModelIndex index = liste_->indexAt(pos);
    // Over empty space the index is invalid and its row is -1, so no menu opens there, and none on
    // a title.
    const std::optional<Anruflisteneintrag> e = modell_.eintrag(index.row());
    if (!e) return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("zeilenmenue"));
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int row = index.row();
    QAction *anrufen = menu->addAction(QStringLiteral("Anrufen"), this, [this, row] { anrufenZeile(row); });
    anrufen->setEnabled(anrufe::kannAnrufen(*e));
    menu->addAction(QStringLiteral("Nummer kopieren"), this, [this, row] { nummerKopieren(row); });
    // The view reports the position in viewport coordinates, which is why indexAt() takes it
    // unchanged and the viewport maps it to the screen.
    menu->popup(liste_->viewport()->mapToGlobal(pos));
}

void CallListScreen::bestaetigeLeeren()
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Anrufliste leeren?"),
                                QStringLiteral("Anrufliste leeren?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("leerenBestaetigung"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *ja = box->addButton(QStringLiteral("Leeren"), QMessageBox::DestructiveRole);
    ja->setObjectName(QStringLiteral("leeren"));
    QPushButton *nein = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    nein->setObjectName(QStringLiteral("abbrechen"));
    // Enter cancels by default, and the reject role gives Escape the same meaning; emptying takes
    // a deliberate choice.
    box->setDefaultButton(nein);
    connect(ja, &QPushButton::clicked, this, &CallListScreen::leeren);
    box->setWindowModality(Qt::WindowModal);
    // open() does not wait for an answer. The list is emptied through the connection to the
    // button, and the box deletes itself on closing.
    box->open();
}

void CallListScreen::leeren()
{
    softphone_.setAnrufliste({});
    // The file goes last, so it is gone even if setting the list has written it. The view is not
    // touched here: it follows through anruflisteChanged.
    Anruflisteneintrag::dateiLoeschen();
}

} // namespace kavoro
