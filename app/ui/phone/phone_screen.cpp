/*
 * Lays out the dial column beside the call area and slides the column out while calls exist. One
 * number, anteil_, drives the slide: a change of the calls sets its target, the animation moves
 * it, and spalteLegen turns it into widths, positions and the veil. Keys take a separate path:
 * between showEvent and hideEvent the key filter hands them to taste, which collects the phone's
 * state, asks tastenWirkung for the effect and carries it out on the dial field, the column or the
 * call.
 */
#include "ui/phone/phone_screen.h"

#include "core/anrufe.h"
#include "core/softphone.h"
#include "ui/components/schleier.h"
#include "ui/phone/gespraechs_bereich.h"
#include "ui/phone/tastatureingabe.h"
#include "ui/phone/tastatureingabe_model.h"
#include "ui/phone/waehlfeld.h"
#include "ui/phone/waehlspalte.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QVariantAnimation>

namespace kavoro {

namespace {
constexpr int kRand = 20;
constexpr int kAbstand = 20;
} // namespace

// The reference waehlfeld_ binds to the field just made, which works because eigenesWaehlfeld_ is
// declared before it and so is initialised first.
PhoneScreen::PhoneScreen(Softphone &softphone, const GespraechViewFabrik &erzeugeGespraech, QWidget *parent)
    : QWidget(parent), softphone_(softphone), eigenesWaehlfeld_(std::make_unique<Waehlfeld>()),
      waehlfeld_(*eigenesWaehlfeld_)
{
    aufbauen(erzeugeGespraech);
}

// eigenesWaehlfeld_ stays null here; the screen only borrows the field.
PhoneScreen::PhoneScreen(Softphone &softphone, Waehlfeld &waehlfeld, const GespraechViewFabrik &erzeugeGespraech,
                         QWidget *parent)
    : QWidget(parent), softphone_(softphone), waehlfeld_(waehlfeld)
{
    aufbauen(erzeugeGespraech);
}

void PhoneScreen::aufbauen(const GespraechViewFabrik &erzeugeGespraech)
{
    setObjectName(QStringLiteral("phoneScreen"));
    setAccessibleName(QStringLiteral("Telefon"));
    // The screen holds the keyboard focus when shown, so that keys reach the dial pad
    // rather than the number field.
    setFocusPolicy(Qt::StrongFocus);
    auto *zeile = new QHBoxLayout(this);
    zeile->setContentsMargins(kRand, kRand, kRand, kRand);
    // No layout spacing: the gap is part of the frame's width, so it vanishes together with the
    // column.
    zeile->setSpacing(0);

    // The dial column slides in from the leading edge inside a frame whose width follows the
    // animation, while the call area takes the width it frees.
    spaltenRahmen_ = new QWidget(this);
    spaltenRahmen_->setObjectName(QStringLiteral("waehlspaltenRahmen"));
    spalte_ = new Waehlspalte(softphone_, waehlfeld_, spaltenRahmen_);
    zeile->addWidget(spaltenRahmen_);

    bereich_ = new GespraechsBereich(softphone_, waehlfeld_, erzeugeGespraech, this);
    zeile->addWidget(bereich_, 1);
    connect(bereich_, &GespraechsBereich::alleAnzeigen, this, &PhoneScreen::alleAnzeigen);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMs);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &wert) {
        anteil_ = wert.toReal();
        spalteLegen();
    });

    tastatur_ = new Tastatureingabe(this);
    connect(&softphone_, &Softphone::callsChanged, this, &PhoneScreen::anrufeGeaendert);
    // The first state is set without animation: a screen built during a call starts with the
    // column gone.
    anteil_ = softphone_.calls().isEmpty() ? 1.0 : 0.0;
    spalteLegen();
}

// The key filter is a child object and is deleted only after this class's members. Stopping it
// here keeps a late key press from reaching taste when the dial field may already be gone.
PhoneScreen::~PhoneScreen()
{
    tastatur_->stop();
}

void PhoneScreen::anrufeGeaendert()
{
    const qreal ziel = softphone_.calls().isEmpty() ? 1.0 : 0.0;
    // Already on the way to this target, as when a second call joins the first: a restart would
    // stretch the slide.
    if (animation_->state() == QAbstractAnimation::Running && animation_->endValue().toReal() == ziel) return;
    if (animation_->state() != QAbstractAnimation::Running && anteil_ == ziel) return;
    animation_->stop();
    if (!isVisible()) {
        // Nobody sees a hidden screen slide, so it jumps to the target.
        anteil_ = ziel;
        spalteLegen();
        return;
    }
    // A reversal starts where the column stands: if the calls end at 0.4, it runs from 0.4 to 1
    // without a jump.
    animation_->setStartValue(anteil_);
    animation_->setEndValue(ziel);
    animation_->start();
}

void PhoneScreen::spalteLegen()
{
    const int voll = Waehlspalte::breite + kAbstand;
    const int breite = qRound(anteil_ * voll);
    spaltenRahmen_->setFixedWidth(breite);
    spaltenRahmen_->setVisible(breite > 0);
    // The column keeps its full width and is shifted left, with its right edge always kAbstand
    // before the frame's. If it were 300 wide, voll would be 320; at 0.5 the frame is 160 wide and
    // the column runs from -160 to 140.
    spalte_->setGeometry(breite - voll, 0, Waehlspalte::breite, spaltenRahmen_->height());
    // The column fades with its slide. It moves on every frame and is painted anew anyway; a
    // veil over it costs one fill, where an opacity effect would render it offscreen as well.
    // Standing (fully in, or gone with its frame hidden) it has no veil.
    if (anteil_ > 0.0 && anteil_ < 1.0) {
        if (!spaltenSchleier_) spaltenSchleier_ = new Schleier(*spalte_);
        spaltenSchleier_->setDeckkraft(anteil_);
    } else {
        // The QPointer clears itself, so a repeated delete does nothing and the next fade makes a
        // new veil.
        delete spaltenSchleier_;
    }
}

void PhoneScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The column gets its geometry by hand, so a new height reaches it only through this call.
    spalteLegen();
}

void PhoneScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    tastatur_->setHandler([this](const TastenWahl &wahl) { return taste(wahl); });
    tastatur_->start();
    setFocus(Qt::OtherFocusReason);
}

void PhoneScreen::hideEvent(QHideEvent *event)
{
    tastatur_->stop();
    QWidget::hideEvent(event);
}

bool PhoneScreen::taste(const TastenWahl &wahl)
{
    TelefonLage lage;
    lage.hatAnrufe = !softphone_.calls().isEmpty();
    const auto aktiv = softphone_.anrufe().activeCall();
    // Without an active call the first half is false and the state is not read.
    lage.aktiverAnrufVerbunden = aktiv && aktiv->state == CallState::Confirmed;
    lage.registriert = softphone_.registration().kind() == RegistrationState::Case::Registered;
    lage.canPlaceCall = softphone_.anrufe().canPlaceCall();
    lage.waehlfeld = waehlfeld_.text();

    switch (tastenWirkung(wahl, lage)) {
    // False lets the key travel on to the window; the cases below end in true and consume it.
    case TastenWirkung::Nichts: return false;
    case TastenWirkung::Anhaengen: waehlfeld_.setText(waehlfeld_.text() + wahl.zeichen); break;
    case TastenWirkung::Dtmf: softphone_.anrufe().sendDTMF(QString(wahl.zeichen)); break;
    case TastenWirkung::Waehlen: spalte_->dial(); break;
    case TastenWirkung::ZeichenLoeschen: waehlfeld_.setText(ohneLetztesZeichen(waehlfeld_.text())); break;
    case TastenWirkung::FeldLeeren: waehlfeld_.setText(QString()); break;
    }
    return true;
}

} // namespace kavoro
