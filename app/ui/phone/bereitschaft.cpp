#include "ui/phone/bereitschaft.h"

#include "core/softphone.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "service/zelvano_account.h"
#include "ui/components/avatar.h"
#include "ui/components/kapsel.h"
#include "ui/components/symbol_karte.h"
#include "ui/phone/textzeile.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

namespace kavoro {

Bereitschaft::Bereitschaft(Softphone &softphone, QWidget *parent) : QWidget(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("bereitschaft"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    auto *karte = new SymbolKarte(QStringLiteral("phone.down.fill"), Farbpalette::systemGrau(), {}, this);
    aussen->addWidget(karte);
    avatar_ = &karte->symbol();
    avatar_->setObjectName(QStringLiteral("bereitschaftsSymbol"));
    QVBoxLayout *texte = &karte->texte();
    text_ = new Textzeile(schrift(22, QFont::DemiBold), Textzeile::Farbe::Primaer, 1, karte);
    text_->setObjectName(QStringLiteral("bereitschaftsText"));
    zeile_ = new Textzeile(schrift(Textstil::callout), Textzeile::Farbe::Sekundaer, 2, karte);
    zeile_->setObjectName(QStringLiteral("nebenstellenZeile"));
    // Room for the second line beside the avatar, so that a long line wraps instead of
    // being cut where the chips take the width.
    zeile_->setFixedHeight(2 * QFontMetrics(zeile_->font()).height());
    texte->addStretch(1);
    texte->addWidget(text_);
    texte->addWidget(zeile_);
    // The chips under the texts, where each has the column's whole width: a long
    // substitution name wraps there instead of being shortened beside the texts.
    kapseln_ = new QVBoxLayout;
    kapseln_->setContentsMargins(0, 4, 0, 0);
    kapseln_->setSpacing(6);
    texte->addLayout(kapseln_);
    texte->addStretch(1);

    connect(&softphone_, &Softphone::registrationChanged, this, &Bereitschaft::aktualisieren);
    connect(&softphone_, &Softphone::settingsChanged, this, &Bereitschaft::aktualisieren);
    connect(&softphone_, &Softphone::nichtStoerenLokalChanged, this, &Bereitschaft::aktualisieren);
    // Presence and substitution reach the screens as the Softphone's own change.
    connect(&softphone_, &Softphone::changed, this, &Bereitschaft::aktualisieren);
    connect(&softphone_.account(), &ZelvanoAccount::phaseChanged, this, &Bereitschaft::aktualisieren);
    connect(&softphone_.account(), &ZelvanoAccount::statusChanged, this, &Bereitschaft::aktualisieren);
    connect(&Farbpalette::instance(), &Farbpalette::geaendert, this, &Bereitschaft::aktualisieren);
    aktualisieren();
}

void Bereitschaft::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    passeHoeheAn();
}

void Bereitschaft::passeHoeheAn()
{
    // Wrapped lines and chips need more height at a narrower width; the layout above does not
    // ask for it by itself.
    layout()->invalidate();
    const int hoehe =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->totalMinimumSize().height();
    if (hoehe > 0 && minimumHeight() != hoehe) setMinimumHeight(hoehe);
}

BereitschaftsLage Bereitschaft::lageVon(const Softphone &softphone)
{
    BereitschaftsLage lage;
    lage.nichtStoeren = softphone.isNichtStoeren();
    lage.kontoGesperrt = softphone.account().phase().kind() == ZelvanoPhase::Kind::Blocked;
    lage.registration = softphone.registration();
    lage.settings = softphone.settings();
    lage.nebenstelle = softphone.account().nebenstelle();
    if (const auto vertretung = softphone.vertretung().aktiveVertretung()) lage.aktiveVertretung = vertretung->name;
    return lage;
}

QColor Bereitschaft::farbe(BereitschaftsFarbe farbe)
{
    switch (farbe) {
    case BereitschaftsFarbe::Gruen: return Farbpalette::gruen();
    case BereitschaftsFarbe::Orange: return Farbpalette::orange();
    case BereitschaftsFarbe::Rot: return Farbpalette::rot();
    case BereitschaftsFarbe::Lila: return Farbpalette::lila();
    case BereitschaftsFarbe::Grau: return Farbpalette::systemGrau();
    }
    return Farbpalette::systemGrau();
}

void Bereitschaft::aktualisieren()
{
    const BereitschaftsLage lage = lageVon(softphone_);
    avatar_->setSystemImage(bereitschaftsSymbol(lage));
    avatar_->setFarbe(farbe(bereitschaftsFarbe(lage)));
    text_->setText(bereitschaftsText(lage));
    // The readiness text is short and must be read whole; where the width runs out the
    // chips give way and elide.
    text_->setMinimumWidth(text_->sizeHint().width());
    zeile_->setText(nebenstellenZeile(lage));
    setAccessibleName(text_->text());

    while (QLayoutItem *genommen = kapseln_->takeAt(0)) {
        const std::unique_ptr<QLayoutItem> item(genommen);
        const std::unique_ptr<QWidget> widget(item->widget());
    }
    for (const BereitschaftsKapsel &kapsel : bereitschaftsKapseln(lage)) {
        auto *widget = new Kapsel(kapsel.text, farbe(kapsel.farbe), kapsel.symbol, this);
        widget->setObjectName(QStringLiteral("kapsel"));
        // Narrow, the chip wraps its text at word boundaries instead of shortening it.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        widget->setSizePolicy(policy);
        kapseln_->addWidget(widget, 0, Qt::AlignLeft);
    }
    passeHoeheAn();

    // A passing end time changes what the card says without any change to announce it.
    ablauf_.reset();
    const Praesenz &praesenz = softphone_.praesenz().praesenz();
    const QDateTime jetzt = softphone_.clock().now();
    if (const auto ablauf = bereitschaftsAblauf(praesenz.status, praesenz.bis, jetzt)) {
        // Just past the end: an end equal to now still counts.
        const qint64 ms = jetzt.msecsTo(*ablauf) + 1;
        ablauf_ = softphone_.clock().schedule(std::chrono::milliseconds(ms), [this] {
            abgelaufen_ = std::move(ablauf_);
            aktualisieren();
        });
    }
}

} // namespace kavoro
