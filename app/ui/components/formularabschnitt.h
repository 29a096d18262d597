#pragma once

// The grouped form the sign-in and settings screens are made of: sections with a header
// text, rows on a rounded surface and a footer text under it, and value rows (label leading,
// value trailing).

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavoro {

class Formularabschnitt : public QWidget {
    Q_OBJECT

public:
    explicit Formularabschnitt(const QString &kopf = QString(), QWidget *parent = nullptr);

    // Appends a row; the section takes ownership.
    void addZeile(QWidget *zeile);
    // Removes and deletes every row.
    void leeren();
    // Puts `neu` in the place of the row `alt`, which is deleted.
    void ersetzeZeile(QWidget *alt, QWidget *neu);
    void setKopf(const QString &kopf);
    // An empty footer hides it.
    void setFuss(const QString &fuss);
    QString fuss() const;

private:
    QLabel *kopf_;
    QWidget *flaeche_;
    QVBoxLayout *zeilen_;
    QLabel *fuss_;
};

// Label on the leading side, value on the trailing side; an optional second line under the
// value in the caption font and the secondary colour.
class Wertzeile : public QWidget {
    Q_OBJECT

public:
    Wertzeile(const QString &label, const QString &wert, const QString &zweiteZeile = QString(),
              QWidget *parent = nullptr);
    QString label() const { return label_; }
    QString wert() const;
    // New texts for the value and, when the row was built with one, its second line.
    void setWert(const QString &wert, const QString &zweiteZeile = QString());

private:
    QString label_;
    QLabel *wert_;
    QLabel *zweite_ = nullptr;
};

// A text in a given style and colour role that wraps.
QLabel *formularText(const QString &text, int pixelGroesse, bool sekundaer, QWidget *parent = nullptr);

// A row of a small symbol and a wrapped text, both in `farbe` (error and warning lines).
QWidget *symbolZeile(const QString &symbol, const QString &text, const QColor &farbe, QWidget *parent = nullptr);

} // namespace kavoro
