/*
 * Builds a card with a heading, a link and two stacked pages, an empty notice and a list of call
 * rows, and keeps it in step with the Softphone's call list. A change of that list runs
 * aktualisieren, which refills the model and picks the page. A call-back from a row goes the other
 * way: it dials through the Softphone or writes the number into a dial field that is owned
 * elsewhere.
 */
#include "ui/phone/letzte_anrufe.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/components/anruf_zeilen_ansicht.h"
#include "ui/phone/gespraechs_bereich_model.h"
#include "ui/phone/symbol_knopf.h"
#include "ui/phone/textzeile.h"
#include "ui/phone/waehlfeld.h"
#include "ui/theme/schrift.h"

#include <QHBoxLayout>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavoro {

LetzteAnrufe::LetzteAnrufe(Softphone &softphone, Waehlfeld &waehlfeld, QWidget *parent)
    : QWidget(parent), softphone_(softphone), waehlfeld_(waehlfeld)
{
    setObjectName(QStringLiteral("letzteAnrufe"));
    auto *aussen = new QVBoxLayout(this);
    aussen->setContentsMargins(0, 0, 0, 0);
    auto *karte = new Karte(20, this);
    aussen->addWidget(karte);
    QVBoxLayout *spalte = karte->inhaltLayout();
    spalte->setSpacing(12);

    auto *kopf = new QHBoxLayout;
    auto *titel = new Textzeile(schrift(Textstil::headline), Textzeile::Farbe::Primaer, 1, karte);
    titel->setText(QStringLiteral("Letzte Anrufe"));
    kopf->addWidget(titel, 1);
    alle_ = new LinkKnopf(QStringLiteral("Alle anzeigen"), karte);
    alle_->setObjectName(QStringLiteral("alleAnzeigen"));
    kopf->addWidget(alle_);
    spalte->addLayout(kopf);
    connect(alle_, &QAbstractButton::clicked, this, &LetzteAnrufe::alleAnzeigen);

    inhalt_ = new QStackedWidget(karte);
    auto *leer =
        new Leerhinweis(QStringLiteral("clock"), QStringLiteral("Noch keine Anrufe"),
                        QStringLiteral("Eingehende, ausgehende und verpasste Anrufe erscheinen hier."), inhalt_);
    leer->setObjectName(QStringLiteral("keineAnrufe"));
    // Page 0: aktualisieren picks the pages by index, so the notice has to be added before the
    // list.
    inhalt_->addWidget(leer);
    liste_ = new AnrufZeilenAnsicht(inhalt_);
    liste_->setObjectName(QStringLiteral("anrufZeilen"));
    liste_->setAccessibleName(QStringLiteral("Letzte Anrufe"));
    liste_->setRueckrufZugaenglich(true);
    model_ = new AnrufZeilenModell(softphone_.clock(), this);
    liste_->setModel(model_);
    connect(&liste_->zeilen(), &AnrufZeileDelegate::anrufen, this, &LetzteAnrufe::callBack);
    inhalt_->addWidget(liste_);
    spalte->addWidget(inhalt_, 1);

    connect(&softphone_, &Softphone::anruflisteChanged, this, &LetzteAnrufe::aktualisieren);
    // The first fill needs the link, the model and both pages, so it comes last; without it the
    // panel would stay unfilled until the list changes.
    aktualisieren();
}

void LetzteAnrufe::callBack(const QString &nummer)
{
    // Registration and room for a call are read at the click, not when the rows were filled.
    switch (rueckrufWeg(softphone_.registration(), softphone_.anrufe().canPlaceCall())) {
    case Rueckruf::Waehlen: softphone_.anrufe().dial(nummer); break;
    case Rueckruf::InsFeld: waehlfeld_.setText(nummer); break;
    }
}

void LetzteAnrufe::aktualisieren()
{
    // One reading serves link, rows and page, so they agree: with twelve calls the link is
    // enabled, eight rows are set and page 1 shows.
    const QList<Anruflisteneintrag> liste = softphone_.anrufliste();
    alle_->setEnabled(!liste.isEmpty());
    model_->setEintraege(letzteAnrufe(liste));
    inhalt_->setCurrentIndex(liste.isEmpty() ? 0 : 1);
}

} // namespace kavoro
