/*
 * Shows one contact, or a hint while none is chosen, as two pages of a stacked layout. setKontakt
 * stores the contact and baue replaces the whole content widget instead of updating single labels,
 * so nothing carries over from one contact to the next. A click on a number's call button travels
 * as a signal from its NummernZeile through KontaktDetail to whoever is connected; no call is
 * placed here. When the palette changes, faerbe colours the labels again by the tone that
 * textLabel stored on them.
 */
#include "ui/phonebook/kontakt_detail.h"

#include "ui/components/avatar.h"
#include "ui/components/kapsel.h"
#include "ui/components/kreis_taste.h"
#include "ui/components/leerhinweis.h"
#include "ui/components/rundtaste_stil.h"
#include "ui/phonebook/phone_book_model.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kavoro {

namespace {

// Changes a copy of the label's own palette, so the roles not named here keep their colours.
void setzeFarbe(QLabel &label, const QColor &farbe)
{
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, farbe);
    p.setColor(QPalette::Text, farbe);
    label.setPalette(p);
}

// Labels keep their palette role colours up to date by name of the role they use.
enum class Ton { primaer, sekundaer };

QLabel *textLabel(const QString &text, const QFont &font, Ton ton, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Remembers the role rather than the colour, so that faerbe can look up the new colour later.
    // It is stored as an int because faerbe reads it back with toInt.
    label->setProperty("ton", int(ton));
    setzeFarbe(*label, ton == Ton::primaer ? Farbpalette::primaer() : Farbpalette::sekundaer());
    return label;
}

} // namespace

NummernZeile::NummernZeile(const KontaktRufnummer &nummer, QWidget *parent) : FuellFlaeche(14, parent)
{
    setObjectName(QStringLiteral("nummernZeile"));
    // Gives the row one name made of label and number, so that assistive technology can tell
    // several rows of a contact apart.
    setAccessibleName(rufnummerLabel(nummer) + QStringLiteral(" ") + rufnummerText(nummer));
    auto *zeile = new QHBoxLayout(this);
    zeile->setContentsMargins(16, 10, 16, 10);
    zeile->setSpacing(14);

    auto *texte = new QVBoxLayout;
    texte->setSpacing(2);
    QLabel *label = textLabel(rufnummerLabel(nummer), schrift(Textstil::caption), Ton::sekundaer, this);
    label->setObjectName(QStringLiteral("nummernLabel"));
    QLabel *text = textLabel(rufnummerText(nummer), schrift(20, QFont::Medium), Ton::primaer, this);
    text->setObjectName(QStringLiteral("nummernText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texte->addWidget(label);
    texte->addWidget(text);
    zeile->addLayout(texte);
    // Takes the spare width, which keeps both buttons at the right edge however short the number
    // is.
    zeile->addStretch(1);

    auto *kopieren = new KreisTaste(QStringLiteral("Rufnummer kopieren"), QStringLiteral("doc.on.doc"), 36, 15,
                                    Farbpalette::fuellung(), QColor(), this);
    kopieren->setObjectName(QStringLiteral("kopierenTaste"));
    auto *anrufenTaste = new KreisTaste(QStringLiteral("Anrufen"), QStringLiteral("phone.fill"), 48, 17,
                                        Farbpalette::gruen(), Qt::white, this);
    anrufenTaste->setObjectName(QStringLiteral("anrufenTaste"));
    zeile->addWidget(kopieren);
    zeile->addWidget(anrufenTaste);

    // Both pass the number as stored, never its display form.
    const QString gespeichert = nummer.nummer;
    connect(kopieren, &QAbstractButton::clicked, this, [gespeichert] { KontaktDetail::inZwischenablage(gespeichert); });
    connect(anrufenTaste, &QAbstractButton::clicked, this, [this, gespeichert] { emit anrufen(gespeichert); });
    // The button is the connection's context, so the connection ends with it. The palette object
    // outlives the rows, which go at each change of contact, and would otherwise call into a
    // deleted button.
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, kopieren,
            [kopieren] { kopieren->setFlaeche(Farbpalette::fuellung()); });
}

// The hint, the detail page and its layout are made once and stay; baue only exchanges the content
// widget inside the detail page. The hint is in front until a contact is set.
KontaktDetail::KontaktDetail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kontaktDetail"));
    stapel_ = new QStackedLayout(this);
    hinweis_ = new Leerhinweis(QStringLiteral("person.crop.circle"), QStringLiteral("Kontakt waehlen"),
                               QStringLiteral("Doppelklick in der Liste ruft direkt die Hauptrufnummer an."), this);
    hinweis_->setObjectName(QStringLiteral("detailHinweis"));
    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("detailStapel"));
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);
    stapel_->addWidget(hinweis_);
    stapel_->addWidget(detail_);
    stapel_->setCurrentWidget(hinweis_);
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, &KontaktDetail::faerbe);
}

// Replaces the clipboard's whole content, other formats included, with plain text.
void KontaktDetail::inZwischenablage(const QString &text)
{
    QClipboard *ablage = QGuiApplication::clipboard();
    ablage->clear();
    ablage->setText(text);
}

void KontaktDetail::setKontakt(const std::optional<Kontakt> &kontakt)
{
    // An equal contact keeps its widgets, and with them a text selection the user has made. The
    // test of gebaut_ keeps a first call from being skipped just because its contact equals the
    // value kontakt_ started with.
    if (gebaut_ && kontakt == kontakt_) return;
    kontakt_ = kontakt;
    gebaut_ = true;
    baue();
}

void KontaktDetail::baue()
{
    // The previous contact's widgets go at once, so that nothing of it can be found or
    // clicked any more.
    if (inhalt_) {
        inhalt_->hide();
        // Without a parent the old content is out of reach of findChildren, and its deletion is
        // left to the next line alone.
        inhalt_->setParent(nullptr);
        // Deleted later, not here: the change of contact may be set off by a click on one of these
        // rows, whose button is then still emitting its signal.
        inhalt_->deleteLater();
        // With no contact the function returns below without making new content, so a pointer left
        // standing would be used again by the next call after the widget is gone.
        inhalt_ = nullptr;
    }
    if (!kontakt_) {
        stapel_->setCurrentWidget(hinweis_);
        return;
    }
    inhalt_ = new QWidget(detail_);
    detailLayout_->addWidget(inhalt_);
    auto *spalte = new QVBoxLayout(inhalt_);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(24);
    const Kontakt &k = *kontakt_;
    const QString name = k.anzeigename();

    // Together with the equal stretch at the end, this centres the block vertically.
    spalte->addStretch(1);
    // The spam mark wins over the colour derived from the name, so a marked contact has a red
    // avatar whatever it is called.
    auto *avatar = new Avatar(k.initialen(), QStringLiteral("person.fill"), 112,
                              k.spam ? Farbpalette::rot() : avatarFarbe(name), inhalt_);
    avatar->setObjectName(QStringLiteral("detailAvatar"));
    spalte->addWidget(avatar, 0, Qt::AlignHCenter);

    auto *namensBlock = new QVBoxLayout;
    namensBlock->setSpacing(6);
    QLabel *nameLabel = textLabel(name, schrift(30, QFont::Bold), Ton::primaer, inhalt_);
    nameLabel->setObjectName(QStringLiteral("detailName"));
    nameLabel->setAlignment(Qt::AlignHCenter);
    nameLabel->setWordWrap(true);
    nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    namensBlock->addWidget(nameLabel);
    if (const auto firma = k.firmaZusatz()) {
        QLabel *firmaLabel = textLabel(*firma, schrift(Textstil::title3), Ton::sekundaer, inhalt_);
        firmaLabel->setObjectName(QStringLiteral("detailFirma"));
        firmaLabel->setAlignment(Qt::AlignHCenter);
        firmaLabel->setWordWrap(true);
        namensBlock->addWidget(firmaLabel);
    }
    if (k.spam) {
        auto *kapsel = new Kapsel(QStringLiteral("Als Spam markiert"), Farbpalette::rot(),
                                  QStringLiteral("hand.raised.fill"), inhalt_);
        kapsel->setObjectName(QStringLiteral("spamKapsel"));
        namensBlock->addWidget(kapsel, 0, Qt::AlignHCenter);
    }
    spalte->addLayout(namensBlock);

    if (k.rufnummern.isEmpty()) {
        QLabel *keine = textLabel(QStringLiteral("Fuer diesen Kontakt ist keine Rufnummer hinterlegt."),
                                  schrift(Textstil::body), Ton::sekundaer, inhalt_);
        keine->setObjectName(QStringLiteral("keineRufnummer"));
        keine->setAlignment(Qt::AlignHCenter);
        keine->setWordWrap(true);
        spalte->addWidget(keine);
    } else {
        auto *nummern = new QWidget(inhalt_);
        nummern->setObjectName(QStringLiteral("nummern"));
        nummern->setMaximumWidth(460);
        auto *nummernSpalte = new QVBoxLayout(nummern);
        nummernSpalte->setContentsMargins(0, 0, 0, 0);
        nummernSpalte->setSpacing(8);
        // One row for each stored number, in stored order; a number stored twice gets two rows.
        // The rows belong to the content widget and go with it.
        for (const KontaktRufnummer &r : k.rufnummern) {
            auto *zeile = new NummernZeile(r, nummern);
            connect(zeile, &NummernZeile::anrufen, this, &KontaktDetail::anrufen);
            nummernSpalte->addWidget(zeile);
        }
        nummern->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // At most 460 wide, centred in whatever width the column has.
        auto *mitte = new QHBoxLayout;
        mitte->addStretch(1);
        // The weight of 100 against 1 and 1 gives the numbers nearly all the width until their
        // maximum stops them. At 400 they get about 392; at 800 they stop at 460 and the remaining
        // 340 is split into 170 on each side.
        mitte->addWidget(nummern, 100);
        mitte->addStretch(1);
        spalte->addLayout(mitte);
    }
    spalte->addStretch(1);
    stapel_->setCurrentWidget(detail_);
    // Needed when the detail page was already in front: a child added to a visible widget is not
    // shown at once by itself.
    inhalt_->show();
}

void KontaktDetail::faerbe()
{
    // Colours set on labels are fixed values: set them again for the new appearance.
    for (QLabel *label : findChildren<QLabel *>()) {
        const QVariant ton = label->property("ton");
        // Labels that were not made by textLabel carry no tone and are left as they are.
        if (ton.isValid())
            setzeFarbe(*label, Ton(ton.toInt()) == Ton::primaer ? Farbpalette::primaer() : Farbpalette::sekundaer());
    }
}

} // namespace kavoro
