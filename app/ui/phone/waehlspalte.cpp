#include "ui/phone/waehlspalte.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "features/kontaktbuch.h"
#include "service/provisioning.h"
#include "service/zelvano_account.h"
#include "ui/components/karte.h"
#include "ui/components/platzbedarf.h"
#include "ui/components/rundtaste.h"
#include "ui/components/symbol_bild.h"
#include "ui/components/waehltastatur.h"
#include "ui/phone/symbol_knopf.h"
#include "ui/phone/tastatureingabe_model.h"
#include "ui/phone/textzeile.h"
#include "ui/phone/waehlfeld.h"
#include "ui/phone/waehlspalte_model.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// The red-tinted rounded background of the notice.
class HinweisFlaeche : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Farbpalette::mitDeckkraft(Farbpalette::rot(), 0.1));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        zeichneSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(12, 12, 16, 16),
                      Farbpalette::rot());
    }
};

} // namespace

Waehlspalte::Waehlspalte(Softphone &softphone, Waehlfeld &nummer, QWidget *parent)
    : QWidget(parent), softphone_(softphone), nummer_(nummer)
{
    setObjectName(QStringLiteral("waehlspalte"));
    setFixedWidth(breite);
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    auto *karte = new Karte(24, this);
    karte_ = karte;
    aussen->addWidget(karte);
    QVBoxLayout *spalte = karte->inhaltLayout();
    spalte_ = spalte;
    spalte->setSpacing(18);

    // From top to bottom: the notice, the number, the keypad, the caller-ID picker, the call
    // button; the stretches above the number and below the button keep the block centred.
    baueHinweis();
    spalte->addStretch(1);
    baueNummer();
    baueTastatur();
    baueAuswahl();
    baueAnrufTaste();
    spalte->addStretch(1);

    connect(&nummer_, &Waehlfeld::textChanged, this, &Waehlspalte::nummerAktualisieren);
    connect(&softphone_, &Softphone::anrufHinweisChanged, this, &Waehlspalte::hinweisAktualisieren);
    connect(&softphone_, &Softphone::registrationChanged, this, &Waehlspalte::aktualisieren);
    connect(&softphone_, &Softphone::callsChanged, this, &Waehlspalte::aktualisieren);
    connect(&softphone_, &Softphone::settingsChanged, this, &Waehlspalte::auswahlAktualisieren);
    connect(&softphone_, &Softphone::ausgehendeRufnummerChanged, this, &Waehlspalte::auswahlAktualisieren);
    connect(&softphone_.account(), &ZelvanoAccount::statusChanged, this, &Waehlspalte::auswahlAktualisieren);
    // Contacts arrive through the Softphone's own change.
    connect(&softphone_, &Softphone::changed, this, &Waehlspalte::nummerAktualisieren);

    hinweisAktualisieren();
    auswahlAktualisieren();
    nummerAktualisieren();
}

// The notice of a call that never connected.
void Waehlspalte::baueHinweis()
{
    hinweis_ = new HinweisFlaeche(karte_);
    hinweis_->setObjectName(QStringLiteral("anrufHinweis"));
    auto *hinweisZeile = new QHBoxLayout(hinweis_);
    hinweisZeile->setContentsMargins(12 + 16 + 10, 12, 12, 12);
    hinweisZeile->setSpacing(10);
    auto *hinweisTexte = new QVBoxLayout;
    hinweisTexte->setSpacing(4);
    hinweisTitel_ = new Textzeile(schrift(Textstil::callout, QFont::Bold), Textzeile::Farbe::Primaer, 0, hinweis_);
    hinweisGegenstelle_ = new Textzeile(schrift(Textstil::caption), Textzeile::Farbe::Sekundaer, 2, hinweis_);
    hinweisTexte->addWidget(hinweisTitel_);
    hinweisTexte->addWidget(hinweisGegenstelle_);
    hinweisZeile->addLayout(hinweisTexte, 1);
    auto *schliessen = new SymbolKnopf(QStringLiteral("xmark"), 10, QStringLiteral("Hinweis schliessen"), hinweis_);
    schliessen->setObjectName(QStringLiteral("hinweisSchliessen"));
    hinweisZeile->addWidget(schliessen, 0, Qt::AlignTop);
    connect(schliessen, &QAbstractButton::clicked, this, [this] { softphone_.setAnrufHinweis(std::nullopt); });
    spalte_->addWidget(hinweis_);
}

// The number field with its delete button, and the contact the number belongs to.
void Waehlspalte::baueNummer()
{
    auto *nummernBlock = new QVBoxLayout;
    nummernBlock->setContentsMargins(0, 8, 0, 0);
    nummernBlock->setSpacing(6);
    auto *feldZeile = new QHBoxLayout;
    feldZeile->setSpacing(8);
    feld_ = new QLineEdit(karte_);
    feld_->setObjectName(QStringLiteral("rufnummer"));
    feld_->setAccessibleName(QStringLiteral("Rufnummer"));
    feld_->setPlaceholderText(QStringLiteral("Rufnummer"));
    feld_->setFrame(false);
    feld_->setAlignment(Qt::AlignCenter);
    feld_->setFont(schrift(34));
    feld_->setFixedHeight(44);
    // The field lies on the card's surface, not on a box of its own.
    QPalette feldPalette = feld_->palette();
    feldPalette.setColor(QPalette::Base, Qt::transparent);
    feld_->setPalette(feldPalette);
    feldZeile->addWidget(feld_, 1);
    loeschen_ = new SymbolKnopf(QStringLiteral("delete.left.fill"), 17, QStringLiteral("Zeichen loeschen"), karte_);
    loeschen_->setObjectName(QStringLiteral("zeichenLoeschen"));
    loeschen_->setToolTip(QStringLiteral("Letztes Zeichen loeschen; Rechtsklick: alles loeschen"));
    loeschen_->setContextMenuPolicy(Qt::CustomContextMenu);
    feldZeile->addWidget(loeschen_);
    nummernBlock->addLayout(feldZeile);
    kontakt_ = new Textzeile(schrift(Textstil::callout), Textzeile::Farbe::Sekundaer, 1, karte_);
    kontakt_->setObjectName(QStringLiteral("kontaktZeile"));
    kontakt_->setAusrichtung(Qt::AlignHCenter);
    nummernBlock->addWidget(kontakt_);
    spalte_->addLayout(nummernBlock);

    // Any change of the field's text counts, also one made by assistive technology; the dial
    // field ignores a text it already holds, so its own updates of the field do not loop.
    connect(feld_, &QLineEdit::textChanged, this, [this](const QString &text) {
        nummer_.setText(text);
        // Only invisible characters typed: the dial field did not change, the field goes back.
        if (feld_->text() != nummer_.text()) feld_->setText(nummer_.text());
    });
    connect(feld_, &QLineEdit::returnPressed, this, &Waehlspalte::dial);
    connect(loeschen_, &QAbstractButton::clicked, this,
            [this] { nummer_.setText(ohneLetztesZeichen(nummer_.text())); });
    connect(loeschen_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Not exec(): the column may be deleted while the menu is open (the area switches),
        // and a menu on this handler's stack would then be deleted twice.
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("loeschenMenue"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *alles = menu->addAction(QStringLiteral("Alles loeschen"));
        connect(alles, &QAction::triggered, this, [this] { nummer_.setText(QString()); });
        menu->popup(loeschen_->mapToGlobal(pos));
    });
}

// The keypad only appends: it never dials or sounds.
void Waehlspalte::baueTastatur()
{
    tastatur_ = new Waehltastatur(76, Waehltastatur::standardReihen(), karte_);
    tastatur_->setObjectName(QStringLiteral("waehltastatur"));
    tastatur_->setContentsMargins(0, 4, 0, 4);
    connect(tastatur_, &Waehltastatur::tasteGedrueckt, this,
            [this](const QString &ziffer) { nummer_.setText(nummer_.text() + ziffer); });
    spalte_->addWidget(tastatur_, 0, Qt::AlignHCenter);
}

// The caller-ID picker, or a spacer 22 high where the account offers no choice.
void Waehlspalte::baueAuswahl()
{
    auswahlPlatz_ = new QStackedWidget(karte_);
    auto *platzhalter = new QWidget(auswahlPlatz_);
    platzhalter->setFixedHeight(22);
    auswahlPlatz_->addWidget(platzhalter);
    // The title above the menu rather than beside it: in the column's fixed width a long
    // entry ("Automatisch nach Standort (sonst ...)") needs the whole width to be read.
    auto *auswahlZeile = new QWidget(auswahlPlatz_);
    auto *auswahlLayout = new QVBoxLayout(auswahlZeile);
    auswahlLayout->setContentsMargins(0, 0, 0, 0);
    auswahlLayout->setSpacing(4);
    auto *auswahlKopf = new QHBoxLayout;
    auswahlKopf->setSpacing(6);
    auswahlKopf->addWidget(new SymbolBild(QStringLiteral("phone.arrow.up.right"), 14, auswahlZeile));
    auto *auswahlTitel = new Textzeile(schrift(Textstil::callout), Textzeile::Farbe::Primaer, 1, auswahlZeile);
    auswahlTitel->setText(QStringLiteral("Ausgehende Rufnummer"));
    auswahlKopf->addWidget(auswahlTitel, 1);
    auswahlLayout->addLayout(auswahlKopf);
    auswahl_ = new QComboBox(auswahlZeile);
    auswahl_->setObjectName(QStringLiteral("ausgehendeRufnummer"));
    auswahl_->setAccessibleName(QStringLiteral("Ausgehende Rufnummer"));
    auswahl_->setFont(schrift(Textstil::callout));
    auswahl_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auswahlLayout->addWidget(auswahl_);
    auswahlPlatz_->addWidget(auswahlZeile);
    auswahlPlatz_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    spalte_->addWidget(auswahlPlatz_);
    connect(auswahl_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < auswahlWahlen_.size()) softphone_.setAusgehendeRufnummer(auswahlWahlen_.at(index));
    });
}

// The call button, with Return as its shortcut.
void Waehlspalte::baueAnrufTaste()
{
    auto *tasteBlock = new QVBoxLayout;
    tasteBlock->setContentsMargins(0, 0, 0, 4);
    tasteBlock->setSpacing(8);
    anrufen_ = new Rundtaste(QStringLiteral("Anrufen"), QStringLiteral("phone.fill"), Farbpalette::gruen(), true, false,
                             84, QKeySequence(Qt::Key_Return), karte_);
    anrufen_->setObjectName(QStringLiteral("anrufen"));
    connect(anrufen_, &QAbstractButton::clicked, this, &Waehlspalte::dial);
    tasteBlock->addWidget(anrufen_, 0, Qt::AlignHCenter);
    spalte_->addLayout(tasteBlock);
}

void Waehlspalte::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    verdichte();
}

void Waehlspalte::verdichte()
{
    if (verdichtet_) return;
    verdichtet_ = true;
    // The full sizes where they fit; else the spaces shrink, then the keys, never below
    // a size a finger and an eye still take.
    struct Stufe {
        qreal abstand;
        int taste;
    };
    static constexpr Stufe stufen[] = {{1.0, 76},  {0.75, 76}, {0.5, 76},  {0.35, 76}, {0.35, 72},
                                       {0.35, 68}, {0.35, 64}, {0.25, 60}, {0.25, 56}};
    // The keys are tried by the room they would ask for and given their size once found:
    // mostly the size they have, and then they are left alone.
    for (const Stufe &stufe : stufen) {
        spalte_->setSpacing(qMax(4, qRound(18 * stufe.abstand)));
        karte_->setInnen(qMax(8, qRound(24 * stufe.abstand)));
        tastatur_->setMassFuer(stufe.taste);
        // The card's own layout: the column's would answer from its cached hints.
        karte_->layout()->invalidate();
        if (noetigeHoehe(*karte_->layout(), width()) <= height()) break;
    }
    tastatur_->setGroesse(tastatur_->groesse());
    verdichtet_ = false;
}

bool Waehlspalte::kannWaehlen() const
{
    return kavoro::kannWaehlen(nummer_.text(), softphone_.registration(), softphone_.anrufe().canPlaceCall());
}

void Waehlspalte::dial()
{
    if (!kannWaehlen()) return;
    // A refused number stays for the user to correct; only a placed call empties the field.
    if (softphone_.anrufe().dial(nummer_.text())) nummer_.setText(QString());
}

void Waehlspalte::aktualisieren()
{
    anrufen_->setTitel(anrufTasteTitel(softphone_.registration()));
    anrufen_->setEnabled(kannWaehlen());
    verdichte();
}

void Waehlspalte::hinweisAktualisieren()
{
    const std::optional<AnrufHinweis> hinweis = softphone_.anrufHinweis();
    hinweis_->setVisible(hinweis.has_value());
    if (hinweis) {
        hinweisTitel_->setText(hinweis->titel);
        hinweisGegenstelle_->setText(nummernZusammenhalten(hinweis->gegenstelle));
    }
    verdichte();
}

void Waehlspalte::nummerAktualisieren()
{
    const QString text = nummer_.text();
    // A pasted text that lost invisible characters on the way in shows as it is kept.
    if (feld_->text() != text) feld_->setText(text);
    loeschen_->setVisible(!text.isEmpty());
    kontakt_->setText(kontaktZeile(text, text.isEmpty() ? std::nullopt : softphone_.kontakte().nameForNummer(text)));
    aktualisieren();
}

void Waehlspalte::auswahlAktualisieren()
{
    const auto eintraege = anruferAuswahl(softphone_.settings().source,
                                          SoftphoneProvisioning::rufnummernAngebot(softphone_.account().status()));
    auswahlPlatz_->setCurrentIndex(eintraege.isEmpty() ? 0 : 1);
    // Only the page shown takes room: the spacer 22 high, or the picker.
    // The spacer has no layout and so no size hint (-1): its fixed height is its size.
    const QWidget *seite = auswahlPlatz_->currentWidget();
    auswahlPlatz_->setFixedHeight(std::max(seite->sizeHint().height(), seite->minimumHeight()));
    verdichte();
    if (eintraege.isEmpty()) return;
    // A choice the new list no longer offers falls back to the standard number; the
    // Softphone announces that change and the picker is filled again.
    if (const auto neu = auswahlNachWechsel(softphone_.ausgehendeRufnummer(), eintraege)) {
        softphone_.setAusgehendeRufnummer(*neu);
        if (softphone_.ausgehendeRufnummer() == *neu) return;
    }
    auswahl_->clear();
    auswahlWahlen_.clear();
    int aktuell = 0;
    for (const AnruferAuswahlEintrag &eintrag : eintraege) {
        if (eintrag.wahl.art() == softphone_.ausgehendeRufnummer().art() &&
            eintrag.wahl.phoneNumberId() == softphone_.ausgehendeRufnummer().phoneNumberId())
            aktuell = auswahl_->count();
        auswahl_->addItem(eintrag.text);
        auswahlWahlen_.append(eintrag.wahl);
    }
    auswahl_->setCurrentIndex(aktuell);
}

} // namespace kavoro
