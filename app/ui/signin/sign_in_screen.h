#pragma once

// The sign-in screen: pairing by code first, e-mail and password folded away below it, the
// account's last error and a blocked account's reason. As a sheet it closes itself once the
// sign-in has produced complete SIP settings; as the full-window lock it never does and goes
// when its host stops showing it. All sign-in work is the account's; the screen starts it
// and redraws from the account's phase and error and the phone's SIP settings.

#include "platform/clock.h"
#include "ui/signin/sign_in_model.h"

#include <QDateTime>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kavoro {

class Formularabschnitt;
class Softphone;
class Spinner;
class ZelvanoAccount;

// A road's button: its label centred across the row, with a small progress indicator before
// it while the road runs.
class StrassenKnopf : public QPushButton {
    Q_OBJECT

public:
    explicit StrassenKnopf(QWidget *parent = nullptr);
    void setBeschriftung(const signin::Beschriftung &beschriftung);
    signin::Beschriftung beschriftung() const { return beschriftung_; }
    QSize sizeHint() const override;

private:
    signin::Beschriftung beschriftung_;
    Spinner *spinner_;
    QLabel *label_;
};

class SignInScreen : public QWidget {
    Q_OBJECT

public:
    // `alsSperre` false: the sheet with "Schliessen"; true: the full-window lock.
    SignInScreen(Softphone &softphone, bool alsSperre, QWidget *parent = nullptr);
    ~SignInScreen() override;

    bool alsSperre() const { return alsSperre_; }
    // Whether the host may close the sheet now (never the lock, never while busy).
    bool kannSchliessen() const;
    // What the screen shows, for the host and the tests.
    signin::Anzeige anzeige() const;

signals:
    // The sheet wants to go: "Schliessen", Escape, or the sign-in produced complete settings.
    void schliessenAngefragt();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void baue();
    void aktualisiere();
    void setzeZurueck();
    void prefill();
    void submitCode();
    void submitPassword();
    void cancelPairing();
    void retryProvisioning();
    void phaseGeaendert();
    void settingsGeaendert();
    void schliessen();
    void tick();
    void planeTick();

    Softphone &softphone_;
    ZelvanoAccount &account_;
    const bool alsSperre_;
    bool codeFlow_ = false;
    // The sheet asks to go at most once per appearance.
    bool schliessenGemeldet_ = false;
    QDateTime jetzt_;
    ZelvanoPhase letztePhase_;
    TaskHandle uhr_;

    QPushButton *schliessenKnopf_ = nullptr;
    Formularabschnitt *codeAbschnitt_;
    Formularabschnitt *warteAbschnitt_;
    QLabel *countdown_;
    QLineEdit *codeFeld_;
    StrassenKnopf *codeKnopf_;
    QPushButton *abbrechenKnopf_;
    Formularabschnitt *fehlerAbschnitt_;
    QWidget *fehlerZeile_ = nullptr;
    Formularabschnitt *kontoAbschnitt_;
    QWidget *sperrZeile_ = nullptr;
    QToolButton *aufklapper_;
    QWidget *aufklappInhalt_;
    QLineEdit *emailFeld_;
    QLineEdit *passwortFeld_;
    StrassenKnopf *anmeldenKnopf_;
};

} // namespace kavoro
