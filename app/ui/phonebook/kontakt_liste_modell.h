#pragma once

// The phone book list: section headers and contact rows in one flat list for one view, so
// that tens of thousands of contacts stay one model and one delegate. Everything a row shows
// and everything a search compares is worked out once per load of the book; a keystroke is
// then one pass over prepared texts. The search gives the same hits, in the same order, as
// the contact book's own search.

#include "features/kontakt.h"
#include "features/kontaktbuch.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kavoro {

class KontaktListeModell : public QAbstractListModel {
    Q_OBJECT

public:
    enum Rolle {
        // true for a section header, false for a contact row.
        IstKopfRolle = Qt::UserRole + 1,
        // The header's key, the contact's display name (also Qt::DisplayRole).
        TitelRolle,
        ZweiteZeileRolle,
        InitialenRolle,
        SpamRolle,
        IdRolle,
        // The contact row whose id is the screen's selection.
        AusgewaehltRolle,
    };

    struct Abschnitt {
        QString schluessel;
        // Row of the header in the flat list.
        int kopfZeile = 0;
    };

    explicit KontaktListeModell(QObject *parent = nullptr);

    // The whole book, prepared by the contact book (shared, not copied), and shows the hits
    // of the current search.
    void setBestand(std::shared_ptr<const KontaktBestand> bestand);
    // The same for a plain list, prepared here.
    void setKontakte(const QList<Kontakt> &kontakte);
    // Shows the contacts that match `suche` (trimmed; blank shows all), in book order.
    void setSuche(const QString &suche);
    // The contact drawn as selected; it need not be among the hits.
    void setAuswahl(const std::optional<QString> &id);

    const QString &suche() const { return suche_; }
    const QList<Abschnitt> &abschnitte() const { return abschnitte_; }
    // Contacts among the rows (without headers).
    int trefferAnzahl() const { return treffer_; }
    // The contact of a contact row; nothing for a header or an invalid index.
    const Kontakt *kontakt(const QModelIndex &index) const;
    // The row of a contact among the hits, -1 when hidden or absent.
    int zeileVon(const QString &id) const;
    // Whether a row is a section header; asked for every row whenever the view lays out
    // the list, so without going through a QVariant.
    bool istKopf(int zeile) const
    {
        return zeile >= 0 && zeile < int(zeilen_.size()) && zeilen_[size_t(zeile)].kontakt < 0;
    }
    // The section a row belongs to (index into abschnitte()), -1 for an invalid row.
    int abschnittVon(int zeile) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The digits and "+" of a text as the contact book's search compares them.
    static QString suchZiffern(const QString &text);

private:
    struct Zeile {
        // Index into the book's contacts, or -1 for a header.
        int kontakt = -1;
        int abschnitt = 0;
    };
    // What a drawn row shows below its name and in its avatar. Worked out when a row is
    // first drawn: most rows of a large book never are.
    struct Gezeichnet {
        QString zweiteZeile;
        QString initialen;
    };

    void baueZeilen();
    const Gezeichnet &gezeichnet(int kontakt) const;
    const Kontakt &kontaktVon(int kontakt) const { return bestand_->kontakte.at(kontakt); }

    std::shared_ptr<const KontaktBestand> bestand_ = KontaktBestand::leer();
    mutable QHash<int, Gezeichnet> gezeichnet_;
    std::vector<Zeile> zeilen_;
    QList<Abschnitt> abschnitte_;
    QString suche_;
    std::optional<QString> auswahl_;
    int treffer_ = 0;
};

} // namespace kavoro
