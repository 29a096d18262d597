#pragma once

#include "domain/ausgehende_rufnummer.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace kavoro {

class Karte;
class Rundtaste;
class Softphone;
class SymbolKnopf;
class Textzeile;
class Waehlfeld;
class Waehltastatur;

// The dial column: the notice of a failed call, the number field with its delete button and
// contact line, the keypad, the caller-ID picker and the call button.
class Waehlspalte : public QWidget {
    Q_OBJECT

public:
    Waehlspalte(Softphone &softphone, Waehlfeld &nummer, QWidget *parent = nullptr);

    static constexpr int breite = 392;

    // The call button, its Return shortcut and submitting the number field.
    void dial();
    bool kannWaehlen() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void baueHinweis();
    void baueNummer();
    void baueTastatur();
    void baueAuswahl();
    void baueAnrufTaste();
    // Gives way until the column fits its height: first the spaces, then the keys' size.
    void verdichte();
    void aktualisieren();
    void hinweisAktualisieren();
    void auswahlAktualisieren();
    void nummerAktualisieren();

    Softphone &softphone_;
    Waehlfeld &nummer_;
    Karte *karte_;
    QVBoxLayout *spalte_;
    bool verdichtet_ = false;
    QWidget *hinweis_;
    Textzeile *hinweisTitel_;
    Textzeile *hinweisGegenstelle_;
    QLineEdit *feld_;
    SymbolKnopf *loeschen_;
    Textzeile *kontakt_;
    Waehltastatur *tastatur_;
    QStackedWidget *auswahlPlatz_;
    QComboBox *auswahl_;
    Rundtaste *anrufen_;
    QList<AusgehendeRufnummer> auswahlWahlen_;
};

} // namespace kavoro
