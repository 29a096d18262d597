#pragma once

#include "platform/clock.h"
#include "ui/phone/bereitschaft_model.h"

#include <QWidget>

class QVBoxLayout;

namespace kavoro {

class Avatar;
class Softphone;
class Textzeile;

// The readiness card: state symbol and colour, readiness text, extension line and chips.
class Bereitschaft : public QWidget {
    Q_OBJECT

public:
    explicit Bereitschaft(Softphone &softphone, QWidget *parent = nullptr);

    static BereitschaftsLage lageVon(const Softphone &softphone);
    static QColor farbe(BereitschaftsFarbe farbe);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void aktualisieren();
    void passeHoeheAn();

    Softphone &softphone_;
    Avatar *avatar_;
    Textzeile *text_;
    Textzeile *zeile_;
    QVBoxLayout *kapseln_;
    BereitschaftsFarbe farbe_ = BereitschaftsFarbe::Grau;
    // Draws the card again when the presence's end time passes.
    TaskHandle ablauf_;
    // The task that fired, kept until the next one: it must outlive its own run.
    TaskHandle abgelaufen_;
};

} // namespace kavoro
