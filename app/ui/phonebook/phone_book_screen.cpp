/*
 * Builds the phone book area and keeps its header, list and detail in step with the contact book.
 * The book's signals, the search field and the list's clicks each lead to a slot that stores what
 * changed and then refreshes the parts that depend on it. The list model must get new contacts or
 * search text before the list is refreshed, because the choice between list and empty hint reads
 * the model's hit count. Calls leave as a signal carrying the number; nothing is dialled here.
 */
#include "ui/phonebook/phone_book_screen.h"

#include "core/softphone.h"
#include "features/kontaktbuch.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/phonebook/kontakt_detail.h"
#include "ui/phonebook/kontakt_liste.h"
#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/components/neu_laden_knopf.h"
#include "ui/components/symbol_bild.h"
#include "ui/components/vorzeichnen.h"
#include "ui/phonebook/phone_book_model.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace kavoro {

namespace {

class LoeschenTaste : public QAbstractButton {
public:
    explicit LoeschenTaste(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("sucheLoeschen"));
        setAccessibleName(QStringLiteral("Suche loeschen"));
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        // Reachable by Tab but not focused by a click, so the cursor stays in the text field when
        // the text is cleared with the mouse.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        zeichneSymbol(painter, QStringLiteral("xmark.circle.fill"), QRectF(rect()),
                      isDown() ? Farbpalette::primaer() : Farbpalette::sekundaer());
    }
};

// The space the card's shadow takes around its surface, left and right.
int schattenSeite()
{
    return Karte::schattenRand().left();
}

} // namespace

Suchfeld::Suchfeld(QWidget *parent) : FuellFlaeche(10, parent)
{
    setObjectName(QStringLiteral("suchfeld"));
    auto *zeile = new QHBoxLayout(this);
    zeile->setContentsMargins(12, 8, 12, 8);
    zeile->setSpacing(8);
    zeile->addWidget(new SymbolBild(QStringLiteral("magnifyingglass"), 14, this));
    feld_ = new QLineEdit(this);
    feld_->setObjectName(QStringLiteral("suchText"));
    feld_->setAccessibleName(QStringLiteral("Name, Firma oder Rufnummer"));
    feld_->setPlaceholderText(QStringLiteral("Name, Firma oder Rufnummer"));
    feld_->setFrame(false);
    feld_->setFont(schrift(Textstil::body));
    zeile->addWidget(feld_, 1);
    loeschen_ = new LoeschenTaste(this);
    loeschen_->hide();
    zeile->addWidget(loeschen_);
    // Clearing goes through the field, so its textChanged both hides this button and, in the
    // screen, resets the search.
    connect(loeschen_, &QAbstractButton::clicked, feld_, &QLineEdit::clear);
    connect(feld_, &QLineEdit::textChanged, this,
            [this](const QString &text) { loeschen_->setVisible(!text.isEmpty()); });
    faerbe();
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, &Suchfeld::faerbe);
}

void Suchfeld::faerbe()
{
    // The field is drawn on the row's own fill.
    QPalette p = feld_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Farbpalette::primaer());
    p.setColor(QPalette::PlaceholderText, Farbpalette::sekundaer());
    feld_->setPalette(p);
}

PhoneBookScreen::PhoneBookScreen(Softphone &softphone, QWidget *parent) : QWidget(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("telefonbuch"));
    setAccessibleName(QStringLiteral("Telefonbuch"));

    // Cards are wider than their surface by their shadow; the insets count from the surface.
    const QMargins schatten = Karte::schattenRand();
    auto *rahmen = new QVBoxLayout(this);
    // With a shadow of 8 on the left, for example, the margin is 12 and the card's surface still
    // starts 20 from the edge. The bottom margin stops at 0 for a shadow deeper than 20.
    rahmen->setContentsMargins(20 - schatten.left(), 20, 20 - schatten.right(), std::max(0, 20 - schatten.bottom()));
    rahmen->setSpacing(20 - schatten.top());

    neuLaden_ = new NeuLadenKnopf(QStringLiteral("Kontakte neu aus Zelvano laden"));
    neuLaden_->setObjectName(QStringLiteral("aktualisierenKnopf"));
    kopf_ = new Bereichskopf(QStringLiteral("Telefonbuch"), QString(), neuLaden_, this);
    kopf_->setObjectName(QStringLiteral("kopf"));
    auto *kopfZeile = new QHBoxLayout;
    // The header has no shadow, so it is inset by the shadow's width to line up with the cards'
    // surfaces.
    kopfZeile->setContentsMargins(schattenSeite(), 0, schattenSeite(), 0);
    kopfZeile->addWidget(kopf_);
    rahmen->addLayout(kopfZeile);

    auto *inhalt = new QHBoxLayout;
    inhalt->setSpacing(std::max(0, 20 - schatten.left() - schatten.right()));
    rahmen->addLayout(inhalt, 1);

    auto *listenKarte = new Karte(12, this);
    listenKarte->setObjectName(QStringLiteral("liste"));
    listenKarte->setFixedWidth(360 + schatten.left() + schatten.right());
    auto *listenSpalte = new QVBoxLayout;
    listenSpalte->setSpacing(10);
    suchfeld_ = new Suchfeld(listenKarte);
    listenSpalte->addWidget(suchfeld_);
    modell_ = new KontaktListeModell(this);
    liste_ = new KontaktListe(*modell_, listenKarte);
    liste_->setObjectName(QStringLiteral("kontaktListe"));
    liste_->setAccessibleName(QStringLiteral("Kontakte"));
    leer_ = new Leerhinweis(QStringLiteral("person.2"), QStringLiteral("Keine Kontakte"), std::nullopt, listenKarte);
    leer_->setObjectName(QStringLiteral("listenHinweis"));
    listenStapel_ = new QStackedLayout;
    listenStapel_->addWidget(liste_);
    listenStapel_->addWidget(leer_);
    listenSpalte->addLayout(listenStapel_, 1);
    listenKarte->inhaltLayout()->addLayout(listenSpalte);
    inhalt->addWidget(listenKarte);

    auto *detailKarte = new Karte(20, this);
    detailKarte->setObjectName(QStringLiteral("detail"));
    detail_ = new KontaktDetail(detailKarte);
    detailKarte->setInhalt(detail_);
    inhalt->addWidget(detailKarte, 1);

    setTabOrder(suchfeld_->feld(), liste_);

    // Connected only after all the widgets exist, since the slots use them without null checks.
    Kontaktbuch &buch = softphone_.kontakte();
    connect(&buch, &Kontaktbuch::kontakteChanged, this, &PhoneBookScreen::kontakteNeu);
    // This signal leaves the model's contacts and the detail alone. The list is included because
    // the empty hint's text depends on whether a load runs.
    connect(&buch, &Kontaktbuch::changed, this, [this] {
        kopfNeu();
        listeNeu();
    });
    connect(neuLaden_, &QAbstractButton::clicked, &buch, &Kontaktbuch::load);
    connect(suchfeld_->feld(), &QLineEdit::textChanged, this, &PhoneBookScreen::setSuche);
    connect(liste_, &KontaktListe::kontaktGewaehlt, this, &PhoneBookScreen::setAuswahl);
    connect(liste_, &KontaktListe::kontaktDoppelklick, this, &PhoneBookScreen::doppelklick);
    connect(liste_, &KontaktListe::kontextmenueAngefragt, this, &PhoneBookScreen::kontextmenue);
    connect(detail_, &KontaktDetail::anrufen, this, &PhoneBookScreen::anrufen);

    kontakteNeu();
}

PhoneBookScreen::~PhoneBookScreen() = default;

void PhoneBookScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window. Only a show
    // by the program itself asks the book to reload stale data.
    if (!event->spontaneous()) softphone_.kontakte().loadIfStale();
}

void PhoneBookScreen::vorabZeichnen(QSize groesse, std::function<void()> danach)
{
    // State of one run, held by a shared_ptr that each queued turn passes on. The QPointer turns
    // null when the screen is deleted, and no further turn is queued then.
    struct Lauf {
        QPointer<PhoneBookScreen> seite;
        QSize groesse;
        std::function<void()> danach;
        int zeile = 0;
        int zeilen = 0;

        static void naechstes(std::shared_ptr<Lauf> lauf)
        {
            if (!lauf->seite) return;
            imNaechstenDurchlauf(lauf->seite.data(), [lauf] {
                PhoneBookScreen &seite = *lauf->seite;
                // Each row's avatar and fonts take long the first time: a few rows a turn.
                constexpr int jeDurchlauf = 3;
                // The row counter lives in the run, so each turn goes on where the last one
                // stopped. With 7 rows the turns take 3, 3 and 1, and the third goes straight on
                // to collecting the widgets.
                for (int n = 0; n < jeDurchlauf && lauf->zeile < lauf->zeilen; ++n)
                    KontaktZeilenDelegate::bereiteVor(seite.modell_->index(lauf->zeile++), seite.devicePixelRatioF());
                if (lauf->zeile < lauf->zeilen) return naechstes(lauf);
                // A widget's pieces before the widget, a few levels down (the list's rows and
                // its scroll bar before the list, the list before its card): the whole card in
                // one paint would be a long turn of its own.
                QList<QPointer<QWidget>> teile;
                // Starting at depth 1, this collects three levels below the screen. A widget is
                // added after its children, which gives the order described above; the screen
                // itself is not in the list.
                const std::function<void(QWidget &, int)> sammle = [&teile, &sammle](QWidget &w, int tiefe) {
                    for (QWidget *kind : w.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                        if (kind->isHidden()) continue;
                        if (tiefe < 3) sammle(*kind, tiefe + 1);
                        teile << kind;
                    }
                };
                sammle(seite, 1);
                zeichneVorab(&seite, lauf->groesse, std::move(teile), std::move(lauf->danach));
            });
        }
    };
    auto lauf = std::make_shared<Lauf>();
    lauf->seite = this;
    lauf->groesse = groesse;
    lauf->danach = std::move(danach);
    // The division gives the rows that fit whole, and the 1 covers a row cut off at the bottom: a
    // height of 630 with rows of 60 gives 10 + 1 = 11. A shorter list limits the count, and an
    // empty one gives 0, so no row is prepared.
    lauf->zeilen = std::min(modell_->rowCount(), groesse.height() / KontaktZeilenDelegate::zeilenHoehe() + 1);
    Lauf::naechstes(std::move(lauf));
}

void PhoneBookScreen::setSuche(const QString &suche)
{
    // Setting the field's text below emits textChanged, which calls this slot again. As suche_ is
    // already updated by then, that inner call returns here.
    if (suche_ == suche) return;
    suche_ = suche;
    if (suchfeld_->feld()->text() != suche) suchfeld_->feld()->setText(suche);
    modell_->setSuche(suche);
    listeNeu();
}

void PhoneBookScreen::setAuswahl(const QString &id)
{
    if (auswahl_ == id) return;
    auswahl_ = id;
    modell_->setAuswahl(auswahl_);
    detailNeu();
}

// The detail is refreshed too, as the selected contact may have changed or gone from the book.
void PhoneBookScreen::kontakteNeu()
{
    modell_->setBestand(softphone_.kontakte().bestand());
    kopfNeu();
    listeNeu();
    detailNeu();
}

void PhoneBookScreen::kopfNeu()
{
    const Kontaktbuch &buch = softphone_.kontakte();
    TelefonbuchKopfStand stand;
    stand.zustand = buch.zustand();
    stand.fehler = buch.fehler();
    stand.anzahl = buch.kontakte().size();
    stand.aktualisiertAm = buch.aktualisiertAm();
    kopf_->setUntertitel(telefonbuchUntertitel(stand));
    const bool aktiv = telefonbuchNeuLadenAktiv(stand.zustand);
    neuLaden_->setDreht(!aktiv);
    neuLaden_->setEnabled(aktiv);
}

void PhoneBookScreen::listeNeu()
{
    // The count after filtering decides, so an empty book and a search without hits both land
    // here; the hint's text tells them apart. The jump bar goes off, as there are no rows to jump
    // to.
    if (modell_->trefferAnzahl() == 0) {
        const TelefonbuchLeerhinweis hinweis = telefonbuchLeerhinweis(suche_, softphone_.kontakte().zustand());
        leer_->setTitel(hinweis.titel);
        leer_->setText(hinweis.text.isEmpty() ? std::nullopt : std::optional<QString>(hinweis.text));
        listenStapel_->setCurrentWidget(leer_);
        liste_->setSprungleiste(false);
        return;
    }
    listenStapel_->setCurrentWidget(liste_);
    liste_->setSprungleiste(sprungleisteSichtbar(suche_, modell_->abschnitte().size()));
}

void PhoneBookScreen::detailNeu()
{
    // Looked up in the whole book: a search that hides the row keeps the detail.
    std::optional<Kontakt> gewaehlt;
    // With no selection, or an id no longer in the book, the detail gets nullopt. auswahl_ keeps
    // the id, so the contact shows again if a later load brings it back.
    if (auswahl_) {
        for (const Kontakt &k : softphone_.kontakte().kontakte()) {
            if (k.id == *auswahl_) {
                gewaehlt = k;
                break;
            }
        }
    }
    detail_->setKontakt(gewaehlt);
}

void PhoneBookScreen::doppelklick(const QString &id)
{
    // The list passes only the id; the number is read from the book at the moment of the click. A
    // contact without a primary number emits nothing.
    for (const Kontakt &k : softphone_.kontakte().kontakte()) {
        if (k.id != id) continue;
        if (const auto primaer = k.primaereRufnummer()) emit anrufen(primaer->nummer);
        return;
    }
}

QMenu *PhoneBookScreen::kontaktMenue(const QString &id)
{
    std::optional<Kontakt> kontakt;
    for (const Kontakt &k : softphone_.kontakte().kontakte())
        if (k.id == id) kontakt = k;
    // Null tells the caller that there is nothing to open, so no empty menu pops up.
    if (!kontakt || kontakt->rufnummern.isEmpty()) return nullptr;
    // The screen is its only owner; it goes when it closes. A call chosen in it may switch
    // areas, and a ringing call may do so while it is open: nothing here deletes it while it
    // is still handling the click.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kontaktMenue"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const KontaktRufnummer &r : kontakt->rufnummern) {
        // A copy for the lambda, because the contact found above is gone once this function
        // returns, before an item is chosen.
        const QString nummer = r.nummer;
        menu->addAction(anrufenMenuText(r), this, [this, nummer] { emit anrufen(nummer); });
    }
    return menu;
}

void PhoneBookScreen::kontextmenue(const QString &id, const QPoint &globalPos)
{
    // Not a nested event loop: the screen may be replaced while the menu is open.
    if (QMenu *menu = kontaktMenue(id)) menu->popup(globalPos);
}

} // namespace kavoro
