/*
 * Flattens the book into rows of headers and contacts and answers the view's questions about them.
 * A new book or search rebuilds rows, sections and hit count together inside a model reset,
 * whereas a new selection only announces the rows whose look changes. Rows refer to contacts by
 * index into the shared book, so they and the cached row texts are valid for that book alone. The
 * selection is held by id and therefore outlives both kinds of rebuild.
 */
#include "ui/phonebook/kontakt_liste_modell.h"

#include "features/feature_text.h"
#include "ui/phonebook/phone_book_model.h"

#include <QTextBoundaryFinder>

namespace kavoro {

KontaktListeModell::KontaktListeModell(QObject *parent) : QAbstractListModel(parent) {}

// Keeps plus signs and number characters in their order: "+49 (30) 12a" becomes "+493012". Both
// ways through the method agree on plain text; the second one handles combining marks and
// surrogate pairs.
QString KontaktListeModell::suchZiffern(const QString &text)
{
    // Below U+0300 every code unit is a character of its own (CR LF aside, neither a digit),
    // so the usual number needs no boundary analysis.
    bool schlicht = true;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x0300) {
            schlicht = false;
            break;
        }
    }
    if (schlicht) {
        QString ziffern;
        for (const QChar ch : text)
            if (ch == u'+' || ch.isNumber()) ziffern += ch;
        return ziffern;
    }
    // Whole characters, so that a digit with a combining mark stays one unit, as in the book.
    QString ziffern;
    QTextBoundaryFinder zeichen(QTextBoundaryFinder::Grapheme, text);
    qsizetype anfang = 0;
    for (qsizetype ende = zeichen.toNextBoundary(); ende != -1; ende = zeichen.toNextBoundary()) {
        const QString ch = text.mid(anfang, ende - anfang);
        anfang = ende;
        // A plus with a combining mark fails this comparison and is no number either, so it is
        // dropped, while a digit keeps its mark.
        if (ch == QLatin1String("+")) {
            ziffern += ch;
            continue;
        }
        // The first code point decides for the whole character; beyond U+FFFF it has to be joined
        // from two code units.
        const char32_t erstes = ch.at(0).isHighSurrogate() && ch.size() > 1 ? QChar::surrogateToUcs4(ch.at(0), ch.at(1))
                                                                            : char32_t(ch.at(0).unicode());
        if (QChar::isNumber(erstes)) ziffern += ch;
    }
    return ziffern;
}

void KontaktListeModell::setKontakte(const QList<Kontakt> &kontakte)
{
    setBestand(KontaktBestand::aus(kontakte));
}

void KontaktListeModell::setBestand(std::shared_ptr<const KontaktBestand> bestand)
{
    beginResetModel();
    // The book prepared everything per contact, sections included: here only the rows.
    bestand_ = bestand ? std::move(bestand) : KontaktBestand::leer();
    // The cache is keyed by contact index, which means someone else in another book. A new search
    // leaves the indices alone, so setSuche keeps the cache.
    gezeichnet_.clear();
    baueZeilen();
    endResetModel();
}

// The reference holds only until the next call, which may clear the hash or move its entries; copy
// what is needed longer.
const KontaktListeModell::Gezeichnet &KontaktListeModell::gezeichnet(int kontakt) const
{
    auto it = gezeichnet_.find(kontakt);
    if (it == gezeichnet_.end()) {
        // Rows scrolled past are worked out again when they come back, rather than held.
        if (gezeichnet_.size() >= 4096) gezeichnet_.clear();
        const Kontakt &k = kontaktVon(kontakt);
        it = gezeichnet_.insert(kontakt, Gezeichnet{kontaktZweiteZeile(k), k.initialen()});
    }
    return *it;
}

void KontaktListeModell::setSuche(const QString &suche)
{
    // An unchanged search must not reset the model, as a reset costs the view its selection and
    // current row.
    if (suche == suche_) return;
    beginResetModel();
    suche_ = suche;
    baueZeilen();
    endResetModel();
}

void KontaktListeModell::setAuswahl(const std::optional<QString> &id)
{
    if (id == auswahl_) return;
    // A contact filtered out by the search has no row, so -1 here just means there is nothing to
    // redraw.
    const int vorher = auswahl_ ? zeileVon(*auswahl_) : -1;
    auswahl_ = id;
    const int nachher = auswahl_ ? zeileVon(*auswahl_) : -1;
    for (int zeile : {vorher, nachher})
        if (zeile >= 0) emit dataChanged(index(zeile), index(zeile), {AusgewaehltRolle});
}

// Must run between beginResetModel and endResetModel, since it replaces what rowCount and data
// answer from. Sections without a hit get no header. With two hits in the book's section 0 and one
// in section 2, the rows are header, contact, contact, header, contact; the headers stand at 0 and
// 3, and the second section has position 1 here.
void KontaktListeModell::baueZeilen()
{
    zeilen_.clear();
    abschnitte_.clear();
    treffer_ = 0;
    // The contact book's own search over the forms it prepared: the same hits.
    const KontaktSuche suche(suche_);
    const KontaktBestand &bestand = *bestand_;
    const int anzahl = int(bestand.kontakte.size());
    zeilen_.reserve(size_t(anzahl) + 64);
    int letzterAbschnitt = -1;
    for (int i = 0; i < anzahl; ++i) {
        if (!suche.leer() && !suche.passt(bestand.formen.at(i))) continue;
        const int abschnitt = bestand.abschnitt[size_t(i)];
        // Sections are told apart by position: a key can head a second section further down.
        if (abschnitte_.isEmpty() || abschnitt != letzterAbschnitt) {
            // The header's row number is the size before the header is added, so this line has to
            // come first.
            abschnitte_.append({bestand.abschnittsSchluessel.at(abschnitt), int(zeilen_.size())});
            zeilen_.push_back({-1, int(abschnitte_.size() - 1)});
            letzterAbschnitt = abschnitt;
        }
        zeilen_.push_back({i, int(abschnitte_.size() - 1)});
        ++treffer_;
    }
}

const Kontakt *KontaktListeModell::kontakt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(zeilen_.size())) return nullptr;
    const Zeile &z = zeilen_[size_t(index.row())];
    return z.kontakt < 0 ? nullptr : &kontaktVon(z.kontakt);
}

int KontaktListeModell::zeileVon(const QString &id) const
{
    for (int zeile = 0; zeile < int(zeilen_.size()); ++zeile) {
        const Zeile &z = zeilen_[size_t(zeile)];
        if (z.kontakt >= 0 && kontaktVon(z.kontakt).id == id) return zeile;
    }
    return -1;
}

int KontaktListeModell::abschnittVon(int zeile) const
{
    if (zeile < 0 || zeile >= int(zeilen_.size())) return -1;
    return zeilen_[size_t(zeile)].abschnitt;
}

int KontaktListeModell::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(zeilen_.size());
}

QVariant KontaktListeModell::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(zeilen_.size())) return {};
    const Zeile &z = zeilen_[size_t(index.row())];
    // Roles a header does not have give an empty QVariant. Its id thus reads as an empty string,
    // which the list takes as no contact.
    if (z.kontakt < 0) {
        switch (role) {
        case IstKopfRolle: return true;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case TitelRolle: return abschnitte_.at(z.abschnitt).schluessel;
        default: return {};
        }
    }
    const Kontakt &k = kontaktVon(z.kontakt);
    switch (role) {
    case IstKopfRolle: return false;
    case Qt::DisplayRole:
    case TitelRolle: return k.anzeigename();
    case Qt::AccessibleTextRole: return k.anzeigename() + QStringLiteral(", ") + gezeichnet(z.kontakt).zweiteZeile;
    case ZweiteZeileRolle: return gezeichnet(z.kontakt).zweiteZeile;
    case InitialenRolle: return gezeichnet(z.kontakt).initialen;
    case SpamRolle: return k.spam;
    case IdRolle: return k.id;
    case AusgewaehltRolle: return auswahl_ && *auswahl_ == k.id;
    default: return {};
    }
}

Qt::ItemFlags KontaktListeModell::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(zeilen_.size())) return Qt::NoItemFlags;
    // A header can become the current row but not be selected.
    if (zeilen_[size_t(index.row())].kontakt < 0) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace kavoro
