#include "ui/phone/gespraechs_bereich.h"

#include "core/softphone.h"
#include "ui/components/schleier.h"
#include "ui/components/vorzeichnen.h"
#include "ui/phone/bereitschaft.h"
#include "ui/phone/letzte_anrufe.h"
#include "ui/phone/waehlauftrag_card.h"

#include <QEasingCurve>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace kavoro {

GespraechsBereich::GespraechsBereich(Softphone &softphone, Waehlfeld &waehlfeld,
                                     const GespraechViewFabrik &erzeugeGespraech, QWidget *parent)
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

    // The call screen is not part of the first frame: it is built half a second after the
    // area is first painted, past the work that follows a start or a sign-in (so that the
    // first call finds it ready), or earlier when a call is there before.
    erzeugeGespraech_ = erzeugeGespraech;

    uebergang_ = new QVariantAnimation(this);
    uebergang_->setDuration(uebergangMs);
    uebergang_->setEasingCurve(QEasingCurve::InOutQuad);
    uebergang_->setStartValue(0.0);
    uebergang_->setEndValue(1.0);
    connect(uebergang_, &QVariantAnimation::valueChanged, this, [this](const QVariant &wert) {
        if (schleier_) schleier_->setDeckkraft(wert.toReal());
    });
    connect(uebergang_, &QVariantAnimation::finished, this, [this] { delete schleier_; });

    connect(&softphone_, &Softphone::callsChanged, this, &GespraechsBereich::aktualisieren);
    connect(&softphone_, &Softphone::waehlauftragVorbelegungChanged, this, &GespraechsBereich::aktualisieren);
    aktualisieren();
}

void GespraechsBereich::paintEvent(QPaintEvent *event)
{
    // A paint ahead of the window's first frame (the window still hidden) does not count.
    if (!gespraechBestellt_ && window()->isVisible()) {
        gespraechBestellt_ = true;
        QTimer::singleShot(500, this, [this] {
            if (gespraech_) return;
            gespraech();
            // Painted once ahead, a piece per turn, so that the first call's change to it is an
            // ordinary paint.
            QList<QPointer<QWidget>> teile;
            for (QWidget *teil : gespraech_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) teile << teil;
            zeichneVorab(gespraech_, seiten_->size(), std::move(teile));
        });
    }
    QWidget::paintEvent(event);
}

QWidget *GespraechsBereich::gespraech()
{
    if (!gespraech_) {
        gespraech_ = erzeugeGespraech_(softphone_, seiten_);
        seiten_->addWidget(gespraech_);
    }
    return gespraech_;
}

void GespraechsBereich::aktualisieren()
{
    const bool hatAnrufe = !softphone_.calls().isEmpty();
    QWidget *seite = hatAnrufe ? gespraech() : bereit_;
    if (seiten_->currentWidget() != seite) {
        seiten_->setCurrentWidget(seite);
        blendeEin();
    }
    const auto vorbelegung = softphone_.waehlauftragVorbelegung();
    if (vorbelegung) karte_->setVorbelegung(*vorbelegung);
    karte_->setVisible(vorbelegung.has_value());
}

QWidget *GespraechsBereich::einblendend() const
{
    return uebergang_->state() == QAbstractAnimation::Running ? seiten_->currentWidget() : nullptr;
}

void GespraechsBereich::blendeEin()
{
    uebergang_->stop();
    delete schleier_;
    // Hidden, there is nothing to watch: the page simply stands.
    if (!isVisible()) return;
    // The page fades in over the window background. The call area changes its width on every
    // frame while the dial column gives way, so the page is painted anew each frame anyway; a
    // veil over it costs one fill, where an opacity effect would also render the whole page
    // offscreen and copy it.
    schleier_ = new Schleier(*seiten_);
    schleier_->setDeckkraft(0.0);
    uebergang_->start();
}

} // namespace kavoro
