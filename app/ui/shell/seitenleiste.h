#pragma once

// The left column of the main window: header, the five area rows, the do-not-disturb
// switch and the account area. It owns no state: everything is drawn from the Softphone
// and its account each time they change, and clicks go to the main view (area, sign-in
// sheet) or to the Softphone (do-not-disturb).

#include "platform/clock.h"
#include "ui/shell/bereich.h"
#include "ui/shell/seitenleiste_model.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace kavoro {

class Softphone;

class BereichZeile : public QAbstractButton {
    Q_OBJECT
public:
    BereichZeile(Bereich bereich, QWidget *parent);
    Bereich bereich() const { return bereich_; }
    void anzeigen(bool gewaehlt, const Zubehoer &zubehoer);
    bool istGewaehlt() const { return gewaehlt_; }
    const Zubehoer &zubehoer() const { return zubehoer_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // The selection follows the main view, not the click.
    void nextCheckState() override {}

private:
    Bereich bereich_;
    bool gewaehlt_ = false;
    Zubehoer zubehoer_;
    // The focus ring shows only when focus came from the keyboard.
    bool tastaturFokus_ = false;
};

class Schalteranzeige;
class Spinner;

class NichtStoerenSchalter : public QAbstractButton {
    Q_OBJECT
public:
    explicit NichtStoerenSchalter(QWidget *parent);
    void anzeigen(bool an, const QString &status);
    QString status() const { return status_; }
    QSize sizeHint() const override;
    // The status line wraps at word boundaries: the switch grows by its lines.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The rectangle the status line is drawn in (for a check that it is shown whole).
    QRectF statusRechteck() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void nextCheckState() override {}

private:
    qreal statusBreite(int width) const;
    qreal statusHoehe(qreal breite) const;

    QString status_;
    Schalteranzeige *anzeige_ = nullptr;
    bool tastaturFokus_ = false;
};

class KontoKnopf : public QAbstractButton {
    Q_OBJECT
public:
    explicit KontoKnopf(QWidget *parent);
    void anzeigen(StatusFarbe farbe, const QString &zeile, const QString &hinweis, bool spinner);
    QString zeile() const { return zeile_; }
    QString hinweis() const { return hinweis_; }
    StatusFarbe punktFarbe() const { return farbe_; }
    bool spinner() const { return spinner_; }
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRectF hinweisRect(const QRectF &inhalt) const;
    bool tastaturFokus_ = false;

    StatusFarbe farbe_ = StatusFarbe::grau;
    QString zeile_;
    QString hinweis_;
    bool spinner_ = false;
    Spinner *spinnerWidget_ = nullptr;
};

class Seitenleiste : public QWidget {
    Q_OBJECT
public:
    static constexpr int breite = 232;

    explicit Seitenleiste(Softphone &softphone, QWidget *parent = nullptr);
    ~Seitenleiste() override;

    // The main view's selected area.
    void setBereich(Bereich bereich);
    Bereich bereich() const { return bereich_; }
    // The snapshot the rows, switch and account area are drawn from.
    SeitenleisteZustand zustand() const;

signals:
    // A row was clicked.
    void bereichGewaehlt(kavoro::Bereich bereich);
    // The account area asks for the sign-in sheet.
    void anmeldungGewuenscht();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void aktualisieren();
    void kontoGeklickt();

    Softphone &softphone_;
    Bereich bereich_ = Bereich::telefon;
    QList<BereichZeile *> zeilen_;
    NichtStoerenSchalter *schalter_ = nullptr;
    KontoKnopf *konto_ = nullptr;
    // Redraws the switch's line when the end time it shows has passed.
    TaskHandle ablauf_;
};

} // namespace kavoro
