#pragma once

#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace kavoro {

class Bereitschaft;
class LetzteAnrufe;
class Softphone;
class WaehlauftragCard;
class Waehlfeld;

// The call area: the call screen while calls exist; otherwise the dial-job card (when the
// Softphone offers a job), the readiness card and the recent calls.
class GespraechsBereich : public QWidget {
    Q_OBJECT

public:
    GespraechsBereich(Softphone &softphone, Waehlfeld &waehlfeld, QWidget *parent = nullptr);

    LetzteAnrufe &letzteAnrufe() const { return *letzteAnrufe_; }

signals:
    void alleAnzeigen();

private:
    void aktualisieren();

    Softphone &softphone_;
    QStackedWidget *seiten_;
    QWidget *bereit_;
    QWidget *gespraech_;
    WaehlauftragCard *karte_;
    Bereitschaft *bereitschaft_;
    LetzteAnrufe *letzteAnrufe_;
};

} // namespace kavoro
