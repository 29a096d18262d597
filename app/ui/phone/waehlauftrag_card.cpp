/*
 * Shows one dial job with its texts, a discard button and a call button, and hands both actions to
 * the Softphone. The job comes in through setVorbelegung and is kept, because later changes of
 * registration or calls run aktualisieren on it again. Each refresh and each resize ends in ordne,
 * which fits avatar, texts and buttons to the width. Until a job is set, the texts stay empty.
 */
#include "ui/phone/waehlauftrag_card.h"

#include "core/softphone.h"
#include "ui/components/avatar.h"
#include "ui/components/symbol_karte.h"
#include "ui/components/rundtaste.h"
#include "ui/components/spinner.h"
#include "ui/phone/gespraechs_bereich_model.h"
#include "ui/phone/textzeile.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavoro {

WaehlauftragCard::WaehlauftragCard(Softphone &softphone, QWidget *parent) : QWidget(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("waehlauftragCard"));
    // Not fixed to the one-line height: the hint has no line limit, and the card takes the
    // height of the lines it wraps to (the recent calls below take whatever is left).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    auto *karte =
        new SymbolKarte(QStringLiteral("phone.arrow.up.right"), Farbpalette::akzent(), Qt::AlignVCenter, this);
    aussen->addWidget(karte);
    QBoxLayout *zeile = &karte->zeile();
    zeile_ = zeile;
    const QMargins rand = karte->inhaltLayout()->contentsMargins();
    // The horizontal margins of the card, which ordne subtracts from the widget's width to get the
    // room for the row.
    kartenRand_ = rand.left() + rand.right();

    Avatar *avatar = &karte->symbol();
    avatar->setObjectName(QStringLiteral("waehlauftragAvatar"));
    avatar_ = avatar;
    // The accent is the desktop's: it changes with the palette.
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, avatar,
            [avatar] { avatar->setFarbe(Farbpalette::akzent()); });
    QVBoxLayout *texte = &karte->texte();
    // Limit 0 lets the title and the hint wrap freely; the number and the name keep to one line
    // and are elided.
    titel_ = new Textzeile(schrift(Textstil::headline), Textzeile::Farbe::Primaer, 0, karte);
    titel_->setObjectName(QStringLiteral("waehlauftragTitel"));
    nummer_ = new Textzeile(schrift(22, QFont::DemiBold), Textzeile::Farbe::Primaer, 1, karte);
    nummer_->setObjectName(QStringLiteral("waehlauftragNummer"));
    name_ = new Textzeile(schrift(Textstil::callout), Textzeile::Farbe::Primaer, 1, karte);
    name_->setObjectName(QStringLiteral("waehlauftragName"));
    hinweis_ = new Textzeile(schrift(Textstil::footnote), Textzeile::Farbe::Sekundaer, 0, karte);
    hinweis_->setObjectName(QStringLiteral("waehlauftragHinweis"));
    texte->addWidget(titel_);
    texte->addWidget(nummer_);
    texte->addWidget(name_);
    texte->addWidget(hinweis_);

    auto *knoepfe = new QHBoxLayout;
    knoepfe_ = knoepfe;
    knoepfe->setSpacing(18);
    // The stretch pushes spinner and buttons to the far edge, also when they stand below the
    // texts.
    knoepfe->addStretch(1);
    spinner_ = new Spinner(16, karte);
    spinner_->setObjectName(QStringLiteral("waehlauftragSpinner"));
    spinner_->setAccessibleName(QStringLiteral("Wartet auf den Start"));
    knoepfe->addWidget(spinner_);
    auto *verwerfen = new Rundtaste(QStringLiteral("Verwerfen"), QStringLiteral("xmark"), Farbpalette::systemGrau(),
                                    false, false, 56, QKeySequence(), karte);
    verwerfen->setObjectName(QStringLiteral("verwerfen"));
    knoepfe->addWidget(verwerfen);
    anrufen_ = new Rundtaste(QStringLiteral("Anrufen"), QStringLiteral("phone.fill"), Farbpalette::gruen(), true, false,
                             56, QKeySequence(), karte);
    anrufen_->setObjectName(QStringLiteral("waehlauftragAnrufen"));
    knoepfe->addWidget(anrufen_);
    zeile->addLayout(knoepfe);

    connect(verwerfen, &QAbstractButton::clicked, this, [this] { softphone_.discardVorbelegung(); });
    connect(anrufen_, &QAbstractButton::clicked, this, [this] {
        // The conditions are asked again at the click, with the same rule that enables the button,
        // so a job is not started on an outdated state.
        if (waehlauftragKannAnrufen(vorbelegung_, softphone_.registration(), !softphone_.calls().isEmpty()))
            softphone_.callVorbelegung();
    });
    // Either change can enable the button or end the waiting, so both lead to the same refresh.
    connect(&softphone_, &Softphone::registrationChanged, this, &WaehlauftragCard::aktualisieren);
    connect(&softphone_, &Softphone::callsChanged, this, &WaehlauftragCard::aktualisieren);
}

void WaehlauftragCard::setVorbelegung(const WaehlauftragVorbelegung &vorbelegung)
{
    vorbelegung_ = vorbelegung;
    aktualisieren();
}

void WaehlauftragCard::aktualisieren()
{
    const Waehlauftrag &auftrag = vorbelegung_.auftrag;
    titel_->setText(waehlauftragTitel(auftrag));
    nummer_->setText(auftrag.zielNummer);
    // Without a display name the line is hidden and takes no room, and its text is emptied so that
    // the name of an earlier job does not linger.
    name_->setVisible(auftrag.anzeigename.has_value());
    name_->setText(auftrag.anzeigename.value_or(QString()));
    hinweis_->setText(vorbelegung_.hinweis);
    const bool hatAnrufe = !softphone_.calls().isEmpty();
    // Spinner and button follow complementary rules for an automatic job: unregistered, it spins
    // with the button disabled; once registered without a call and with a dialable number, the two
    // swap.
    spinner_->setVisible(waehlauftragWartet(vorbelegung_, softphone_.registration(), hatAnrufe));
    anrufen_->setEnabled(waehlauftragKannAnrufen(vorbelegung_, softphone_.registration(), hatAnrufe));
    setAccessibleName(titel_->text());
    // Last, because the number's width and the spinner's visibility, both set above, decide what
    // fits.
    ordne();
}

void WaehlauftragCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ordne();
}

// Gives up width step by step: first the gaps shrink from 18 to 10, then the avatar goes, and last
// the buttons move below the texts. Each run starts again from the roomiest form, so a card that
// grows wider gets everything back.
void WaehlauftragCard::ordne()
{
    // The texts need the number's width, and the longest word of the title.
    const int innen = width() - kartenRand_;
    const int text = nummer_->sizeHint().width();
    const int knoepfe = knoepfe_->sizeHint().width();
    const auto passt = [&](int abstand, bool avatar) {
        // Say the avatar is 40 wide, the number 150 and the buttons 180. A gap of 18 needs 406 and
        // a gap of 10 needs 390, so 400 of room takes the smaller gap. With 380 the avatar is
        // dropped and 340 suffices; with 320 the row is stacked.
        return (avatar ? avatar_->sizeHint().width() + abstand : 0) + text + abstand + knoepfe <= innen;
    };
    int abstand = 18;
    bool avatar = true;
    bool nebeneinander = true;
    if (!passt(18, true)) {
        abstand = 10;
        if (!passt(10, true)) {
            avatar = false;
            // Only this last test can fail without a narrower form to try, so its result picks the
            // direction.
            nebeneinander = passt(10, false);
        }
    }
    zeile_->setSpacing(abstand);
    knoepfe_->setSpacing(abstand);
    avatar_->setVisible(avatar);
    zeile_->setDirection(nebeneinander ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

} // namespace kavoro
