#pragma once

// The right-hand column of the phone book: the selected contact with its avatar, name,
// company, spam mark and every number, each with a copy and a call button; without a
// selection, a hint explaining the double click.

#include "features/kontakt.h"
#include "ui/components/fuell_flaeche.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace kavoro {

class Avatar;
class Kapsel;
class Leerhinweis;

// One number of the contact: label and number, copy and call.
class NummernZeile : public FuellFlaeche {
    Q_OBJECT

public:
    explicit NummernZeile(const KontaktRufnummer &nummer, QWidget *parent = nullptr);

signals:
    void anrufen(const QString &nummer);
};

class KontaktDetail : public QWidget {
    Q_OBJECT

public:
    explicit KontaktDetail(QWidget *parent = nullptr);

    // Shows the contact, or the hint for none. Rebuilt only when the contact changed.
    void setKontakt(const std::optional<Kontakt> &kontakt);
    const std::optional<Kontakt> &kontakt() const { return kontakt_; }

    // Clears the clipboard, then puts the text on it as plain text.
    static void inZwischenablage(const QString &text);

signals:
    void anrufen(const QString &nummer);

private:
    void baue();
    void faerbe();

    std::optional<Kontakt> kontakt_;
    bool gebaut_ = false;
    QStackedLayout *stapel_;
    Leerhinweis *hinweis_;
    QWidget *detail_;
    QVBoxLayout *detailLayout_;
    QWidget *inhalt_ = nullptr;
};

} // namespace kavoro
