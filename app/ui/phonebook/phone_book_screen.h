#pragma once

// The phone book area: a header with the count and a reload button; on the left the search
// field and the contact list (or its empty hint); on the right the selected contact's detail.
// The screen keeps only the search text and the selected contact's id; everything else is
// read from the contact book whenever it announces a change.

#include <QAbstractButton>
#include <QString>
#include "ui/components/fuell_flaeche.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QStackedLayout;

namespace kavoro {

class Bereichskopf;
class KontaktDetail;
class KontaktListe;
class KontaktListeModell;
class Leerhinweis;
class NeuLadenKnopf;
class Softphone;

// The search row: a magnifying glass, the text field and, while there is text, a clear button.
class Suchfeld : public FuellFlaeche {
    Q_OBJECT

public:
    explicit Suchfeld(QWidget *parent = nullptr);
    QLineEdit *feld() const { return feld_; }
    QAbstractButton *loeschen() const { return loeschen_; }

private:
    void faerbe();

    QLineEdit *feld_;
    QAbstractButton *loeschen_;
};

class PhoneBookScreen : public QWidget {
    Q_OBJECT

public:
    explicit PhoneBookScreen(Softphone &softphone, QWidget *parent = nullptr);
    ~PhoneBookScreen() override;

    const QString &suche() const { return suche_; }
    const std::optional<QString> &auswahl() const { return auswahl_; }
    void setSuche(const QString &suche);
    void setAuswahl(const QString &id);

    KontaktListe &liste() const { return *liste_; }
    // The context menu of a contact's row: one "Anrufen: " item per number; none without numbers.
    // The screen owns it, and it deletes itself once closed.
    QMenu *kontaktMenue(const QString &id);
    KontaktListeModell &listenModell() const { return *modell_; }
    // For a screen that is never shown: paints it once ahead for `groesse`, a piece per turn
    // of the event loop (the rows a screen of that size shows first, a few at a time, before
    // the pieces themselves), so that the fonts, glyphs and avatars a first opening would
    // spend its time on are there. `danach` runs once the last piece is painted.
    void vorabZeichnen(QSize groesse, std::function<void()> danach);

signals:
    // A number to call, exactly as the contact book stores it: the main window puts it into
    // the dial field and calls when the line can.
    void anrufen(const QString &nummer);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void kontakteNeu();
    void kopfNeu();
    void listeNeu();
    void detailNeu();
    void doppelklick(const QString &id);
    void kontextmenue(const QString &id, const QPoint &globalPos);

    Softphone &softphone_;
    QString suche_;
    std::optional<QString> auswahl_;

    Bereichskopf *kopf_;
    NeuLadenKnopf *neuLaden_;
    Suchfeld *suchfeld_;
    KontaktListeModell *modell_;
    KontaktListe *liste_;
    Leerhinweis *leer_;
    QStackedLayout *listenStapel_;
    KontaktDetail *detail_;
};

} // namespace kavoro
