/*
 * Shows the phone's call list in day sections and paints its rows itself: symbol, name, kind,
 * duration and time. The screen fetches the list from Softphone, filters and groups it, and
 * replaces all rows of the model; the delegate then reads each row through roles and does the
 * layout. A role that marks titles decides between the two kinds of row in measuring and painting.
 * Activating a row or using its menu leads back to the screen by row number, which the model
 * resolves to a call or, for a title, to nothing.
 */
#include "ui/calllist/calllist_screen.h"

#include "core/softphone.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavoro {

namespace {

using Art = Anruflisteneintrag::Art;

// Used for the painted second line and for the text read by assistive technology, so both name a
// call alike.
QString artText(Art art)
{
    switch (art) {
    case Art::Eingehend: return QStringLiteral("Eingehend");
    case Art::Ausgehend: return QStringLiteral("Ausgehend");
    case Art::Verpasst: return QStringLiteral("Verpasst");
    case Art::Abgewiesen: return QStringLiteral("Abgewiesen");
    }
    // Reached only by a value outside the enumerators, such as a number cast to Art.
    return QString();
}

QString dauerText(qint64 s)
{
    // No duration gives an empty text, which paint() takes as the sign to leave out the separator
    // as well.
    if (s <= 0) return QString();
    // From one hour on, hours come first and minutes are padded: 3725 gives 3725 / 3600 = 1, 62 %
    // 60 = 2 and 3725 % 60 = 5, so "1:02:05". Below that the minutes stand unpadded: 65 becomes
    // "1:05" and 3599 "59:59".
    if (s >= 3600) return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------------------------------------

void AnruflisteModell::setGruppen(const QList<anrufe::Tagesgruppe> &gruppen)
{
    // The rows are replaced as a whole, so views are told to forget their indexes before the old
    // rows go and to read again afterwards.
    beginResetModel();
    zeilen_.clear();
    for (const anrufe::Tagesgruppe &g : gruppen) {
        // The missing entry is what makes a row a title. A group with 3 calls takes 4 rows, its
        // title first.
        zeilen_.append({g.titel, std::nullopt});
        for (const Anruflisteneintrag &e : g.eintraege) zeilen_.append({g.titel, e});
    }
    endResetModel();
}

int AnruflisteModell::rowCount(const QModelIndex &parent) const
{
    // Rows exist only below the root; a call has no children.
    return parent.isValid() ? 0 : int(zeilen_.size());
}

std::optional<Anruflisteneintrag> AnruflisteModell::eintrag(int row) const
{
    // Also catches -1, the row of an invalid index, so callers need not check the index first. The
    // result is a copy and does not depend on later resets.
    if (row < 0 || row >= zeilen_.size()) return std::nullopt;
    return zeilen_.at(row).eintrag;
}

Qt::ItemFlags AnruflisteModell::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // A title can become the current row but not a selected one; activating it ends in
    // anrufenZeile(), which finds no entry.
    return zeilen_.at(index.row()).eintrag ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant AnruflisteModell::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= zeilen_.size()) return {};
    const Zeile &z = zeilen_.at(index.row());
    // Must come before the title branch below, which would answer this role with no value.
    if (role == IstTitelRolle) return !z.eintrag.has_value();
    if (!z.eintrag) return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(z.titel) : QVariant();
    const Anruflisteneintrag &e = *z.eintrag;
    switch (role) {
    case Qt::DisplayRole: return e.anzeige();
    case Qt::AccessibleTextRole:
        // Spoken as one sentence of name, kind and local time, for example "Name, Verpasst,
        // 14:05". The kind is included because on screen it is partly told by colour and symbol.
        return e.anzeige() + QStringLiteral(", ") + artText(e.art) + QStringLiteral(", ") +
               e.zeitpunkt.toLocalTime().toString(QStringLiteral("HH:mm"));
    // Passed as a plain number; paint() casts it back to Art.
    case ArtRolle: return int(e.art);
    case ZeitRolle: return e.zeitpunkt.toLocalTime().toString(QStringLiteral("HH:mm"));
    case NummerRolle: return e.nummer;
    // Raw seconds; the delegate turns them into text with dauerText().
    case DauerRolle: return e.dauer;
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------

QSize AnrufZeilenDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool titel = index.data(AnruflisteModell::IstTitelRolle).toBool();
    // Fixed heights that paint() relies on: a call row of 48 less 6 above and below leaves 36 for
    // its two lines of text, and a title of 32 less its insets leaves 18.
    return {option.rect.width(), titel ? 32 : 48};
}

void AnrufZeilenDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Painter state is shared between rows, so both ways out of this method have to restore it.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = option.rect;
    if (index.data(AnruflisteModell::IstTitelRolle).toBool()) {
        p->setFont(schrift(Textstil::caption, QFont::DemiBold));
        p->setPen(Farbpalette::sekundaer());
        p->drawText(r.adjusted(10, 10, -10, -4), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        p->restore();
        return;
    }
    // The hover state depends on the mouse tracking that the screen switches on for the list.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        p->setPen(Qt::NoPen);
        p->setBrush(Farbpalette::fuellung());
        p->drawRoundedRect(r.adjusted(2, 1, -2, -1), 10, 10);
    }
    const Art art = Art(index.data(AnruflisteModell::ArtRolle).toInt());
    // Missed and rejected calls share the red symbol and the red name; their second line still
    // tells them apart.
    const bool verpasst = art == Art::Verpasst || art == Art::Abgewiesen;
    // Only an outgoing call gets the outward arrow; the three other kinds came in from outside.
    const QString symbol = art == Art::Ausgehend ? QStringLiteral("phone.arrow.up.right")
                                                 : QStringLiteral("phone.arrow.down.left");
    const QColor farbe = verpasst ? Farbpalette::rot() : Farbpalette::sekundaer();
    zeichneSymbol(*p, symbol, QRectF(r.left() + 12, r.center().y() - 8, 16, 16), farbe);

    // The row is laid out from both edges. At left 0 and width 400 the symbol covers 12 to 28,
    // text starts at 40 and the time ends at 388.
    const qreal textLinks = r.left() + 40;
    const qreal rechts = r.right() - 12;
    p->setFont(schrift(Textstil::caption));
    p->setPen(Farbpalette::sekundaer());
    const QString zeit = index.data(AnruflisteModell::ZeitRolle).toString();
    // Measured with the caption font set just above; the 4 extra pixels keep rounding from
    // clipping the text.
    const qreal zeitBreite = p->fontMetrics().horizontalAdvance(zeit) + 4;
    p->drawText(QRectF(rechts - zeitBreite, r.top(), zeitBreite, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                zeit);

    // The name gets what the time leaves, with a gap of 8. With a time box 34 wide in a row of 400
    // that is 388 - 34 - 40 - 8 = 306.
    const QRectF text(textLinks, r.top() + 6, rechts - zeitBreite - textLinks - 8, r.height() - 12);
    p->setFont(schrift(Textstil::body, QFont::Medium));
    p->setPen(verpasst ? Farbpalette::rot() : Farbpalette::primaer());
    // The font has to be set before this line, because the shortening measures with the painter's
    // current font.
    const QString name = p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, int(text.width()));
    // Name and second line share one rectangle, aligned to its top and its bottom.
    p->drawText(text, Qt::AlignLeft | Qt::AlignTop, name);
    p->setFont(schrift(Textstil::caption));
    p->setPen(Farbpalette::sekundaer());
    QString zweite = artText(art);
    const QString dauer = dauerText(index.data(AnruflisteModell::DauerRolle).toLongLong());
    // Gives "Eingehend · 1:05", or just the kind when there is no duration.
    if (!dauer.isEmpty()) zweite += QStringLiteral(" · ") + dauer;
    p->drawText(text, Qt::AlignLeft | Qt::AlignBottom, zweite);
    p->restore();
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
        // The id ties button and filter together in both directions: clicks are cast back to a
        // filter, and setFilter() looks the button up.
        segmente_->addButton(b, int(f));
        sl->addWidget(b, 1);
    }
    segmente_->button(int(anrufe::Filter::Alle))->setChecked(true);
    // Only clicks emit idClicked, so checking a button in setFilter() does not come back here.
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
    liste_ = new QListView(inhaltBox);
    liste_->setObjectName(QStringLiteral("anrufliste"));
    liste_->setAccessibleName(QStringLiteral("Anrufliste"));
    liste_->setModel(&modell_);
    // A view does not own its delegate; the list is given as parent so that it is deleted with it.
    liste_->setItemDelegate(new AnrufZeilenDelegate(liste_));
    liste_->setFrameShape(QFrame::NoFrame);
    // Without tracking, moves with no button pressed are not reported, and the hover background
    // would not follow the mouse.
    liste_->setMouseTracking(true);
    // Titles and calls differ in height, so the view must not measure one row for all.
    liste_->setUniformItemSizes(false);
    liste_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    liste_->setContextMenuPolicy(Qt::CustomContextMenu);
    liste_->viewport()->setAutoFillBackground(false);
    liste_->setAutoFillBackground(false);
    liste_->setSpacing(1);
    connect(liste_, &QListView::customContextMenuRequested, this, &CallListScreen::zeigeKontextmenue);
    // Which gesture activates a row, besides the keyboard, is up to the platform's style.
    connect(liste_, &QListView::activated, this, [this](const QModelIndex &index) { anrufenZeile(index.row()); });
    inhalt_->addWidget(liste_);
    karte->setInhalt(inhaltBox);
    layout->addWidget(karte, 1);

    connect(&softphone_, &Softphone::anruflisteChanged, this, &CallListScreen::aktualisiere);
    // Needs all the widgets above, so it comes last; from here on the signal keeps the screen
    // current.
    aktualisiere();
}

CallListScreen::~CallListScreen() = default;

void CallListScreen::setFilter(anrufe::Filter filter)
{
    filter_ = filter;
    // Keeps the buttons in step when the filter is set from code; in the exclusive group the other
    // one is released.
    segmente_->button(int(filter))->setChecked(true);
    aktualisiere();
}

void CallListScreen::setJetzt(std::function<QDateTime()> jetzt)
{
    jetzt_ = std::move(jetzt);
    // The day titles depend on the time, so they are rebuilt with the new source at once.
    aktualisiere();
}

void CallListScreen::aktualisiere()
{
    const QList<Anruflisteneintrag> liste = softphone_.anrufliste();
    const QList<Anruflisteneintrag> gefiltert = anrufe::gefiltert(liste, filter_);
    // Looks at the whole list, not the filtered one, because emptying removes the calls the filter
    // hides too.
    papierkorb_->setEnabled(anrufe::leerenEnabled(liste));
    modell_.setGruppen(anrufe::tagesAbschnitte(gefiltert, jetzt_()));
    if (gefiltert.isEmpty()) {
        const anrufe::Leerhinweis hinweis = anrufe::leerhinweis(filter_);
        // Symbol and texts vary with the filter, so they are set before the hint comes to the
        // front.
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
    // A number with nothing to dial (an anonymous caller) cannot be called back.
    if (!e || !anrufe::kannAnrufen(*e)) return;
    emit anrufen(e->nummer);
}

void CallListScreen::nummerKopieren(int row)
{
    const std::optional<Anruflisteneintrag> e = modell_.eintrag(row);
    if (!e) return;
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(e->nummer);
}

void CallListScreen::zeigeKontextmenue(const QPoint &pos)
{
    const QModelIndex index = liste_->indexAt(pos);
    const std::optional<Anruflisteneintrag> e = modell_.eintrag(index.row());
    // No menu for a title or for empty space, where the index is invalid and its row is -1.
    if (!e) return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("zeilenmenue"));
    // The menu is shown without waiting, so it cleans itself up on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int row = index.row();
    QAction *anrufen = menu->addAction(QStringLiteral("Anrufen"), this, [this, row] { anrufenZeile(row); });
    anrufen->setEnabled(anrufe::kannAnrufen(*e));
    menu->addAction(QStringLiteral("Nummer kopieren"), this, [this, row] { nummerKopieren(row); });
    // `pos` is relative to the viewport, not to the list widget, so the viewport has to map it.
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
    // With this default, pressing Enter keeps the list.
    box->setDefaultButton(nein);
    connect(ja, &QPushButton::clicked, this, &CallListScreen::leeren);
    box->setWindowModality(Qt::WindowModal);
    // Returns at once; the click on the first button calls leeren(), and any other way of closing
    // changes nothing.
    box->open();
}

void CallListScreen::leeren()
{
    softphone_.setAnrufliste({});
    // Comes after the list is set, so that a file written by that step does not remain.
    Anruflisteneintrag::dateiLoeschen();
}

} // namespace kavoro
