#include "ui/phone/gespraechs_bereich.h"

#include "core/softphone.h"
#include "ui/phone/bereitschaft.h"
#include "ui/phone/gespraech_slot.h"
#include "ui/phone/letzte_anrufe.h"
#include "ui/phone/waehlauftrag_card.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavoro {

GespraechsBereich::GespraechsBereich(Softphone &softphone, Waehlfeld &waehlfeld, QWidget *parent)
    : QWidget(parent), softphone_(softphone)
{
    setObjectName(QStringLiteral("gespraechsBereich"));
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    seiten_ = new QStackedWidget(this);
    aussen->addWidget(seiten_);

    bereit_ = new QWidget(seiten_);
    auto *spalte = new QVBoxLayout(bereit_);
    spalte->setContentsMargins(0, 0, 0, 0);
    // The cards draw their shadow into their own margins, which already part them.
    spalte->setSpacing(20 - 16);
    karte_ = new WaehlauftragCard(softphone_, bereit_);
    bereitschaft_ = new Bereitschaft(softphone_, bereit_);
    letzteAnrufe_ = new LetzteAnrufe(softphone_, waehlfeld, bereit_);
    spalte->addWidget(karte_);
    spalte->addWidget(bereitschaft_);
    spalte->addWidget(letzteAnrufe_, 1);
    seiten_->addWidget(bereit_);
    connect(letzteAnrufe_, &LetzteAnrufe::alleAnzeigen, this, &GespraechsBereich::alleAnzeigen);

    gespraech_ = erzeugeGespraechView(softphone_, seiten_);
    seiten_->addWidget(gespraech_);

    connect(&softphone_, &Softphone::callsChanged, this, &GespraechsBereich::aktualisieren);
    connect(&softphone_, &Softphone::waehlauftragVorbelegungChanged, this, &GespraechsBereich::aktualisieren);
    aktualisieren();
}

void GespraechsBereich::aktualisieren()
{
    const bool hatAnrufe = !softphone_.calls().isEmpty();
    seiten_->setCurrentWidget(hatAnrufe ? gespraech_ : bereit_);
    const auto vorbelegung = softphone_.waehlauftragVorbelegung();
    if (vorbelegung) karte_->setVorbelegung(*vorbelegung);
    karte_->setVisible(vorbelegung.has_value());
}

} // namespace kavoro
