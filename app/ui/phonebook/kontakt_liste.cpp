/*
 * Draws the phone book's rows and turns input on them into contact ids for the rest of the screen.
 * The delegate reads what a row shows from the model's roles, while the view paints the pinned
 * header over the finished rows and lays the jump bar over their trailing edge. A model reset
 * rebuilds the bar when its keys change, and the bar's width goes to the delegate as the margin
 * its contact rows keep free. Presses, keyboard moves and selection by assistive technology lead
 * to the same signal, with an empty id standing for no contact.
 */
#include "ui/phonebook/kontakt_liste.h"

#include "ui/components/avatar.h"
#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QContextMenuEvent>
#include <QHideEvent>
#include <QMoveEvent>
#include <QShowEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <functional>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// Sizes are in logical pixels. The avatar sets the least height of a contact row, before the inner
// margins are added.
constexpr int kAvatar = 36;
constexpr int kZeileInnenH = 10;
constexpr int kZeileInnenV = 7;

QFont namensSchrift()
{
    return schrift(15, QFont::Medium);
}

QFont kopfSchrift()
{
    return schrift(Textstil::caption, QFont::Bold);
}

// Avatars and symbols of rows drawn once per look and reused: a list scrolls through many
// rows, and drawing gradients, initials and vector symbols anew for each is what costs.
QPixmap gemerkt(const QString &schluessel, QSizeF groesse, qreal pixelRatio,
                const std::function<void(QPainter &, const QRectF &)> &zeichnen)
{
    // The key carries the pixel ratio but not the size, so callers must keep to one size per
    // `schluessel`: 36 for avatars, 14 for spam marks.
    const QString key = schluessel + QLatin1Char('|') + QString::number(pixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // Physical pixels: an avatar of 36 at a ratio of 1.5 gets 54 by 54, and the ratio set next
    // makes it count as 36 again when drawn.
    pixmap = QPixmap((groesse * pixelRatio).toSize());
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new QPixmap holds undefined pixels, which would show wherever `zeichnen` leaves it
    // untouched.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap goes into the cache.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        zeichnen(p, QRectF(QPointF(0, 0), groesse));
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// A contact row's avatar as drawn at `groesse`, on the selection or not.
QPixmap avatarBild(const QModelIndex &index, bool gewaehlt, QSizeF groesse, qreal pixelRatio)
{
    const bool spam = index.data(KontaktListeModell::SpamRolle).toBool();
    const QString name = index.data(KontaktListeModell::TitelRolle).toString();
    const QString initialen = index.data(KontaktListeModell::InitialenRolle).toString();
    const QColor farbe = spam ? Farbpalette::rot() : avatarFarbe(name);
    // On the selection the avatar may melt into the accent: it then gets a ring.
    const QColor unterlage = gewaehlt ? Farbpalette::akzent() : QColor();
    // Contacts with the same initials and colour share one picture. On the selection the accent is
    // part of the key, so a changed accent draws a new one; unselected rows leave that part empty.
    return gemerkt(QStringLiteral("kavoro-avatar|") + initialen + QLatin1Char('|') + farbe.name(QColor::HexArgb) +
                       QLatin1Char('|') + (gewaehlt ? unterlage.name() : QString()),
                   groesse, pixelRatio, [&](QPainter &p, const QRectF &rect) {
                       Avatar::zeichne(p, rect, initialen, QStringLiteral("person.fill"), farbe, unterlage);
                   });
}

} // namespace

// Only the unselected look is prepared, and `pixelRatio` must be that of the device painted on
// later: another ratio gives another cache key, and the paint would draw the avatar anew.
void KontaktZeilenDelegate::bereiteVor(const QModelIndex &index, qreal pixelRatio)
{
    if (!index.isValid() || index.data(KontaktListeModell::IstKopfRolle).toBool()) return;
    avatarBild(index, false, QSizeF(kAvatar, kAvatar), pixelRatio);
    // The widths are dropped; measuring the row's own texts is what makes Qt load the fonts for
    // their characters.
    QFontMetricsF(namensSchrift()).horizontalAdvance(index.data(KontaktListeModell::TitelRolle).toString());
    QFontMetricsF(schrift(Textstil::caption))
        .horizontalAdvance(index.data(KontaktListeModell::ZweiteZeileRolle).toString());
}

// Worked out at the first call and kept for the whole run. A font height of 15.2 rounds up to 16
// and gains the 4 above and below that zeichneKopf keeps free, giving 24.
int KontaktZeilenDelegate::kopfHoehe()
{
    static const int hoehe = int(std::ceil(QFontMetricsF(kopfSchrift()).height())) + 2 * 4;
    return hoehe;
}

// Takes the taller of the avatar and the two text lines with 1 between them, again once per run.
// Texts of 33.5 lose to the avatar's 36, giving 36 + 14 = 50; texts of 38.2 round up to 39 and
// give 53.
int KontaktZeilenDelegate::zeilenHoehe()
{
    static const int hoehe = [] {
        const qreal text =
            QFontMetricsF(namensSchrift()).height() + 1 + QFontMetricsF(schrift(Textstil::caption)).height();
        return int(std::ceil(std::max<qreal>(kAvatar, text))) + 2 * kZeileInnenV;
    }();
    return hoehe;
}

// Fills the whole rectangle first, because the pinned header is drawn over rows already painted.
// The painter keeps the font and pen set here, so a caller saves it or brings its own.
void KontaktZeilenDelegate::zeichneKopf(QPainter &painter, const QRect &rect, const QString &schluessel)
{
    static const QFont font = kopfSchrift();
    painter.fillRect(rect, Farbpalette::flaeche());
    painter.setFont(font);
    painter.setPen(Farbpalette::sekundaer());
    painter.drawText(rect.adjusted(10, 4, -10, -4), Qt::AlignLeft | Qt::AlignVCenter, schluessel);
}

QSize KontaktZeilenDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The view asks this of every row after each keystroke's new hits.
    const auto *modell = qobject_cast<const KontaktListeModell *>(index.model());
    // The role is the way round for an index that belongs to another model, such as a proxy.
    const bool kopf = modell ? modell->istKopf(index.row()) : index.data(KontaktListeModell::IstKopfRolle).toBool();
    return QSize(100, kopf ? kopfHoehe() : zeilenHoehe());
}

// Works from the edges inwards: background, avatar on the left, spam mark on the right, then the
// two texts in the width left between them. Headers leave early and ignore `rechterRand_`, so
// their background runs on beneath the jump bar.
void KontaktZeilenDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(KontaktListeModell::IstKopfRolle).toBool()) {
        zeichneKopf(*painter, option.rect, index.data(KontaktListeModell::TitelRolle).toString());
        painter->restore();
        return;
    }

    const QRect r = option.rect.adjusted(0, 0, -rechterRand_, 0);
    // The highlight follows the model's chosen contact, not the view's own selection state in
    // `option`, so it survives a reset that clears the view's selection.
    const bool gewaehlt = index.data(KontaktListeModell::AusgewaehltRolle).toBool();
    const bool spam = index.data(KontaktListeModell::SpamRolle).toBool();
    const QString name = index.data(KontaktListeModell::TitelRolle).toString();
    if (gewaehlt) {
        QPainterPath pfad;
        pfad.addRoundedRect(QRectF(r), 10, 10);
        painter->fillPath(pfad, Farbpalette::akzent());
    }

    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRectF avatar(r.left() + kZeileInnenH, r.top() + (r.height() - kAvatar) / 2.0, kAvatar, kAvatar);
    painter->drawPixmap(avatar.topLeft(), avatarBild(index, gewaehlt, avatar.size(), ratio));

    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 with a width of 300
    // the content ends at 290; a spam mark takes 276 to 290 and moves the end for the texts to
    // 264.
    qreal rechts = r.right() + 1 - kZeileInnenH;
    if (spam) {
        const qreal seite = 14;
        const QRectF symbol(rechts - seite, r.top() + (r.height() - seite) / 2.0, seite, seite);
        const QColor farbe = gewaehlt ? QColor(Qt::white) : Farbpalette::rot();
        painter->drawPixmap(symbol.topLeft(), gemerkt(QStringLiteral("kavoro-spam|") + farbe.name(QColor::HexArgb),
                                                      symbol.size(), ratio, [&](QPainter &p, const QRectF &rect) {
                                                          zeichneSymbol(p, QStringLiteral("hand.raised.fill"), rect,
                                                                        farbe);
                                                      }));
        rechts = symbol.left() - 12;
    }

    static const QFont nameFont = namensSchrift();
    static const QFont zweiteFont = schrift(Textstil::caption);
    static const QFontMetricsF nameMetrik(nameFont);
    static const QFontMetricsF zweiteMetrik(zweiteFont);
    // In that same row the avatar spans 10 to 46 and the texts start at 58, which leaves them 206
    // beside a spam mark. A list too narrow for that gives them 0 instead of a negative width.
    const qreal links = avatar.right() + 12;
    const qreal block = nameMetrik.height() + 1 + zweiteMetrik.height();
    const qreal oben = r.top() + (r.height() - block) / 2.0;
    const qreal breite = std::max<qreal>(0, rechts - links);

    painter->setFont(nameFont);
    painter->setPen(gewaehlt ? QColor(Qt::white) : Farbpalette::primaer());
    painter->drawText(QRectF(links, oben, breite, nameMetrik.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrik.elidedText(name, Qt::ElideRight, breite));
    painter->setFont(zweiteFont);
    painter->setPen(gewaehlt ? Farbpalette::mitDeckkraft(Qt::white, 0.85) : Farbpalette::sekundaer());
    painter->drawText(
        QRectF(links, oben + nameMetrik.height() + 1, breite, zweiteMetrik.height()), Qt::AlignLeft | Qt::AlignVCenter,
        zweiteMetrik.elidedText(index.data(KontaktListeModell::ZweiteZeileRolle).toString(), Qt::ElideRight, breite));
    painter->restore();
}

SprungTaste::SprungTaste(const QString &schluessel, QWidget *parent) : QAbstractButton(parent)
{
    setText(schluessel);
    setAccessibleName(schluessel);
    setObjectName(QStringLiteral("sprungTaste"));
    // A click on a key leaves the keyboard focus where it was. The list depends on that, as
    // currentChanged reports contacts only while the list has the focus.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SprungTaste::paintEvent(QPaintEvent *)
{
    // Two dozen keys are drawn at each showing of the bar: their font is made once.
    static const QFont font = schrift(10, QFont::DemiBold);
    QPainter painter(this);
    painter.setFont(font);
    const QColor buchstabe = Farbpalette::akzentVorne(palette().color(QPalette::Base));
    painter.setPen(isDown() ? Farbpalette::mitDeckkraft(buchstabe, 0.6) : buchstabe);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

KontaktListe::KontaktListe(KontaktListeModell &model, QWidget *parent) : QListView(parent), model_(model)
{
    setModel(&model_);
    delegate_ = new KontaktZeilenDelegate(this);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Headers and contact rows differ in height, so the view must ask for each size.
    setUniformItemSizes(false);
    setMouseTracking(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Scrolling goes by pixels, so the step is in pixels too: half a row, 25 for a row height of
    // 50.
    verticalScrollBar()->setSingleStep(KontaktZeilenDelegate::zeilenHoehe() / 2);
    // The model replaces its rows through a reset, for a new book and a new search alike, so this
    // one connection keeps the bar in step with the sections shown.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        baueLeiste();
        viewport()->update();
    });
}

// One press can report the same id from here, from currentChanged and from mousePressEvent, so
// receivers must cope with repeats. Headers have no id and are passed over.
void KontaktListe::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    // Assistive technology chooses a row by selecting it ("Toggle"): that chooses the contact
    // as a click does, and the detail shows it.
    for (const QModelIndex &index : selected.indexes()) {
        const QString id = index.data(KontaktListeModell::IdRolle).toString();
        if (!id.isEmpty()) {
            emit kontaktGewaehlt(id);
            return;
        }
    }
}

void KontaktListe::setSprungleiste(bool sichtbar)
{
    // `leiste_` is a QPointer and turns null when the bar's parent destroys it. The second
    // condition notices that, and the same request then builds a new bar.
    if (sichtbar == leisteSichtbar_ && (leiste_ != nullptr) == sichtbar) return;
    leisteSichtbar_ = sichtbar;
    baueLeiste();
}

void KontaktListe::baueLeiste()
{
    QStringList schluessel;
    if (leisteSichtbar_)
        for (const auto &abschnitt : model_.abschnitte()) schluessel << abschnitt.schluessel;
    // A new list with the same sections (a reload, a search cleared again) keeps the bar.
    if (leiste_ && leisteSichtbar_ && schluessel == leisteSchluessel_) {
        viewport()->update();
        return;
    }
    leisteSchluessel_ = schluessel;
    // Detaching takes the old bar off its parent at once, while deleteLater keeps its keys alive
    // until control is back in the event loop. A rebuild reached from a key's own click thus does
    // not destroy that key in mid-call.
    if (leiste_) {
        leiste_->hide();
        leiste_->setParent(nullptr);
        leiste_->deleteLater();
        leiste_ = nullptr;
    }
    // Done before the early return below, so that rows without a bar use the full width.
    delegate_->setRechterRand(0);
    if (!leisteSichtbar_) {
        viewport()->update();
        return;
    }
    // Laid over the list's trailing edge, but a child of the list's parent: assistive
    // technology sees an item view's rows, not the widgets inside it, and the letters
    // must be found there.
    leiste_ = new QWidget(parentWidget() ? parentWidget() : this);
    leiste_->setObjectName(QStringLiteral("buchstabenLeiste"));
    leiste_->setAccessibleName(QStringLiteral("Abschnitte"));
    auto *spalte = new QVBoxLayout(leiste_);
    spalte->setContentsMargins(0, 0, 2, 0);
    spalte->setSpacing(1);
    const auto &abschnitte = model_.abschnitte();
    for (int i = 0; i < abschnitte.size(); ++i) {
        auto *taste = new SprungTaste(abschnitte.at(i).schluessel, leiste_);
        // The key holds its section's position, not its row. The row is looked up at the click, so
        // a bar kept over a reload still finds headers that have moved.
        connect(taste, &QAbstractButton::clicked, this, [this, i] { springeZuAbschnitt(i); });
        spalte->addWidget(taste, 0, Qt::AlignHCenter);
    }
    // Placing comes first because it gives the bar the width that becomes the delegate's margin:
    // keys of 16 plus 2 at the right make 18.
    platziereLeiste();
    // A child added to a visible parent stays hidden until it is shown explicitly.
    leiste_->setVisible(!isHidden());
    delegate_->setRechterRand(leiste_->width());
    viewport()->update();
}

void KontaktListe::platziereLeiste()
{
    if (!leiste_) return;
    // Ten keys of 14 with 1 between them ask for 149. A bar shorter than the viewport is centred,
    // a taller one held to its height.
    const QSize s = leiste_->sizeHint();
    QRect v = viewport()->geometry();
    // The viewport's geometry is in the list's coordinates, the bar's in its parent's; pos() leads
    // from one to the other.
    if (leiste_->parentWidget() != this) v.translate(pos());
    const int hoehe = std::min(s.height(), v.height());
    leiste_->setGeometry(v.right() + 1 - s.width(), v.top() + (v.height() - hoehe) / 2, s.width(), hoehe);
    leiste_->raise();
}

// A position outside the current sections does nothing. Close to the end of the list the scroll
// range can stop the movement before the header reaches the top.
void KontaktListe::springeZuAbschnitt(int abschnitt)
{
    if (abschnitt < 0 || abschnitt >= model_.abschnitte().size()) return;
    scrollTo(model_.index(model_.abschnitte().at(abschnitt).kopfZeile), QAbstractItemView::PositionAtTop);
}

int KontaktListe::angehefteterAbschnitt() const
{
    // Whichever row lies at the viewport's top edge decides, header or contact, since both carry
    // their section's position.
    const QModelIndex oben = indexAt(QPoint(1, 0));
    return oben.isValid() ? model_.abschnittVon(oben.row()) : -1;
}

// With a header height of 24 and the next header at 10, y becomes -14 and the lower 10 pixels of
// the pinned one stay visible. From 24 downwards the next header has no effect and y is 0.
std::optional<QRect> KontaktListe::angehefteterKopf(QString *schluessel) const
{
    const int abschnitt = angehefteterAbschnitt();
    if (abschnitt < 0) return std::nullopt;
    const int hoehe = KontaktZeilenDelegate::kopfHoehe();
    int y = 0;
    // The next header pushes the pinned one up as it arrives.
    if (abschnitt + 1 < model_.abschnitte().size()) {
        const QRect naechster = visualRect(model_.index(model_.abschnitte().at(abschnitt + 1).kopfZeile));
        if (naechster.isValid()) y = std::min(0, naechster.top() - hoehe);
    }
    if (schluessel) *schluessel = model_.abschnitte().at(abschnitt).schluessel;
    return QRect(0, y, viewport()->width(), hoehe);
}

void KontaktListe::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    QString schluessel;
    const auto kopf = angehefteterKopf(&schluessel);
    if (!kopf) return;
    QPainter painter(viewport());
    KontaktZeilenDelegate::zeichneKopf(painter, *kopf, schluessel);
}

void KontaktListe::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The pinned header is not part of the scrolled content: redraw instead of shifting it.
    viewport()->update();
}

void KontaktListe::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    platziereLeiste();
}

// A bar that is the list's sibling does not move along with it, so it is placed again.
void KontaktListe::moveEvent(QMoveEvent *event)
{
    QListView::moveEvent(event);
    platziereLeiste();
}

void KontaktListe::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (leiste_) {
        platziereLeiste();
        leiste_->show();
    }
}

// Hiding the list does not hide a sibling. A spontaneous hide comes from the window system, as
// when the window is minimised, and takes the bar out of sight with the window.
void KontaktListe::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    if (leiste_ && !event->spontaneous()) leiste_->hide();
}

// The QPointer is null if the parent has already destroyed the bar. A bar that is the list's own
// child is left to Qt's parent ownership.
KontaktListe::~KontaktListe()
{
    // The bar lives beside the list, not inside it.
    if (leiste_ && leiste_->parentWidget() != this) delete leiste_.data();
}

// Empty for a header, for free space below the rows and for whatever lies under the pinned header;
// callers need no other test.
QString KontaktListe::idAn(const QPoint &viewportPos) const
{
    if (const auto kopf = angehefteterKopf(); kopf && kopf->contains(viewportPos)) return QString();
    return indexAt(viewportPos).data(KontaktListeModell::IdRolle).toString();
}

void KontaktListe::mousePressEvent(QMouseEvent *event)
{
    // Rows under the pinned header are hidden by it and take no clicks there.
    if (const auto kopf = angehefteterKopf(); kopf && kopf->contains(event->position().toPoint())) {
        // The base class is not told, so selection and current row stay as they are; accepting
        // keeps the press from going on to the parent.
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
    const QString id = idAn(event->position().toPoint());
    // Pressing the row already selected changes no selection, so that press is reported only from
    // here.
    if (!id.isEmpty() && event->button() == Qt::LeftButton) emit kontaktGewaehlt(id);
}

void KontaktListe::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Taken before the base class handles the event, so that nothing this sets off can change
    // which contact is meant.
    const QString id = idAn(event->position().toPoint());
    QListView::mouseDoubleClickEvent(event);
    if (id.isEmpty() || event->button() != Qt::LeftButton) return;
    // The choice goes out first, so receivers know the contact as selected when the double click
    // arrives.
    emit kontaktGewaehlt(id);
    emit kontaktDoppelklick(id);
}

void KontaktListe::contextMenuEvent(QContextMenuEvent *event)
{
    const QString id = idAn(event->pos());
    if (!id.isEmpty()) emit kontextmenueAngefragt(id, event->globalPos());
}

void KontaktListe::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Moving through the list with the keyboard selects as a click does.
    const QString id = current.data(KontaktListeModell::IdRolle).toString();
    // Without the focus test, a current row changed by code while the user types elsewhere would
    // also choose a contact.
    if (!id.isEmpty() && hasFocus()) emit kontaktGewaehlt(id);
}

} // namespace kavoro
