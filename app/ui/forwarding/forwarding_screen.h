#pragma once

// The forwarding area: the availability of the extension (three status tiles) and its
// substitution by a voice agent (one row per call flow), both kept at the service and changed
// only through the presence and substitution managers. Without an extension only a hint.

#include "features/praesenz.h"
#include "platform/clock.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace kavoro {

class Bereichskopf;
class Kapsel;
class Leerhinweis;
class NeuLadenKnopf;
class RundtasteStil;
class Softphone;
class Spinner;
struct VertretungZeileAnsicht;

// One status of the presence card.
class Statuskachel : public QAbstractButton {
    Q_OBJECT

public:
    Statuskachel(PraesenzStatus status, QWidget *parent = nullptr);
    PraesenzStatus status() const { return status_; }
    bool aktiv() const { return isChecked(); }
    void setAktiv(bool aktiv);
    QSize sizeHint() const override { return QSize(120, 96); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The tile's mark follows the service's presence only, never the click itself.
    void nextCheckState() override {}

private:
    PraesenzStatus status_;
    RundtasteStil *stil_;
};

// One choice of the substitution card: "Keine Vertretung" or a call flow.
class VertretungZeile : public QAbstractButton {
    Q_OBJECT

public:
    explicit VertretungZeile(QWidget *parent = nullptr);
    void setAnsicht(const VertretungZeileAnsicht &ansicht);
    const QString &vertretungId() const { return id_; }
    qreal deckkraft() const { return deckkraft_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    QRectF untertitelRechteck(qreal breite) const;

    QString id_;
    QString untertitel_;
    qreal deckkraft_ = 1.0;
    bool keineVertretung_ = true;
};

class ForwardingScreen : public QWidget {
    Q_OBJECT

public:
    explicit ForwardingScreen(Softphone &softphone, QWidget *parent = nullptr);
    ~ForwardingScreen() override;

    // Loads what the managers never loaded, the substitutions first, then the presence.
    // Not tied to the screen: leaving it does not stop the loads.
    static void ladeNieGeladene(Softphone &softphone);
    // Loads both again, the substitutions first, then the presence.
    static void ladeNeu(Softphone &softphone);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *bauePraesenzKarte();
    QWidget *baueVertretungKarte();
    QWidget *baueFehlerZeile(const QMargins &schatten);
    void neu();
    void praesenzNeu();
    void vertretungNeu();
    void kachelGeklickt(PraesenzStatus status);
    void zeileGeklickt(const QString &id);

    Softphone &softphone_;
    Bereichskopf *kopf_;
    NeuLadenKnopf *neuLaden_;
    QStackedLayout *stapel_;
    QWidget *hinweisKarte_;
    QWidget *inhalt_;
    Kapsel *endeKapsel_;
    QList<Statuskachel *> kacheln_;
    QLabel *erklaerung_;
    Spinner *schaltetSpinner_;
    Leerhinweis *vertretungLeer_;
    QWidget *zeilenBox_;
    QVBoxLayout *zeilenLayout_;
    QList<VertretungZeile *> zeilen_;
    QWidget *fehlerZeile_;
    QLabel *fehlerText_;
    // The redraw when a shown end time passes.
    TaskHandle endeNeuzeichnung_;
};

} // namespace kavoro
