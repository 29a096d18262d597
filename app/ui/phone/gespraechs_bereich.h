#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace kavoro {

class Bereitschaft;
class LetzteAnrufe;
class Schleier;
class Softphone;
class WaehlauftragCard;
class Waehlfeld;

// Makes the call screen the call area shows while calls exist. The shell hands it in: the
// phone screen shows the call screen but does not build on it.
using GespraechViewFabrik = std::function<QWidget *(Softphone &softphone, QWidget *parent)>;

// The call area: the call screen while calls exist; otherwise the dial-job card (when the
// Softphone offers a job), the readiness card and the recent calls.
class GespraechsBereich : public QWidget {
    Q_OBJECT

public:
    GespraechsBereich(Softphone &softphone, Waehlfeld &waehlfeld, const GespraechViewFabrik &erzeugeGespraech,
                      QWidget *parent = nullptr);

    LetzteAnrufe &letzteAnrufe() const { return *letzteAnrufe_; }

    // The fade between the call screen and the idle content.
    static constexpr int uebergangMs = 180;
    // The page fading in, or none when the shown one stands.
    QWidget *einblendend() const;

signals:
    void alleAnzeigen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void aktualisieren();
    // The call screen, built when first needed.
    QWidget *gespraech();

    void blendeEin();

    Softphone &softphone_;
    QStackedWidget *seiten_;
    // Over the page while it fades in.
    QPointer<Schleier> schleier_;
    QVariantAnimation *uebergang_;
    QWidget *bereit_;
    GespraechViewFabrik erzeugeGespraech_;
    QWidget *gespraech_ = nullptr;
    bool gespraechBestellt_ = false;
    WaehlauftragCard *karte_;
    Bereitschaft *bereitschaft_;
    LetzteAnrufe *letzteAnrufe_;
};

} // namespace kavoro
