#pragma once

#include "ui/phone/gespraechs_bereich.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace kavoro {

class GespraechsBereich;
class Schleier;
class Softphone;
class Tastatureingabe;
class Waehlfeld;
class Waehlspalte;
struct TastenWahl;

// The area "Telefon": the dial column on the left (only while no call exists) and the call
// area on the right. While the screen is shown, dial-pad keys typed into the main window
// outside text fields go to the dial field or, during a connected call, become DTMF tones.
class PhoneScreen : public QWidget {
    Q_OBJECT

public:
    // With a dial field of its own; `erzeugeGespraech` makes the call screen of the call area.
    PhoneScreen(Softphone &softphone, const GespraechViewFabrik &erzeugeGespraech, QWidget *parent = nullptr);
    // With the main window's dial field, which outlives the screen.
    PhoneScreen(Softphone &softphone, Waehlfeld &waehlfeld, const GespraechViewFabrik &erzeugeGespraech,
                QWidget *parent = nullptr);
    ~PhoneScreen() override;

    Waehlfeld &waehlfeld() const { return waehlfeld_; }
    Tastatureingabe &tastatureingabe() const { return *tastatur_; }

    static constexpr int animationMs = 180;

signals:
    // "Alle anzeigen" of the recent calls: the main window switches to the call list.
    void alleAnzeigen();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void aufbauen(const GespraechViewFabrik &erzeugeGespraech);
    void anrufeGeaendert();
    void spalteLegen();
    bool taste(const TastenWahl &wahl);

    Softphone &softphone_;
    std::unique_ptr<Waehlfeld> eigenesWaehlfeld_;
    Waehlfeld &waehlfeld_;
    QWidget *spaltenRahmen_;
    Waehlspalte *spalte_;
    // Over the dial column while it fades.
    QPointer<Schleier> spaltenSchleier_;
    GespraechsBereich *bereich_;
    QVariantAnimation *animation_;
    qreal anteil_ = 1.0; // 1: the dial column fully in, 0: gone
    Tastatureingabe *tastatur_;
};

} // namespace kavoro
