#include "ui/phonebook/kontakt_liste_modell.h"

#include "domain/phone_number.h"
#include "features/feature_text.h"
#include "ui/phonebook/phone_book_model.h"

#include <QTextBoundaryFinder>

namespace kavoro {

namespace {

const QString kLandeskennzahl = QStringLiteral("49");

QString zusammengesetzt(const QString &text)
{
    return suchFaltung(text);
}

} // namespace

KontaktListeModell::KontaktListeModell(QObject *parent) : QAbstractListModel(parent) {}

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
        if (ch == QLatin1String("+")) {
            ziffern += ch;
            continue;
        }
        const char32_t erstes = ch.at(0).isHighSurrogate() && ch.size() > 1
                                    ? QChar::surrogateToUcs4(ch.at(0), ch.at(1))
                                    : char32_t(ch.at(0).unicode());
        if (QChar::isNumber(erstes)) ziffern += ch;
    }
    return ziffern;
}

void KontaktListeModell::setKontakte(const QList<Kontakt> &kontakte)
{
    beginResetModel();
    kontakte_ = kontakte;
    eintraege_.clear();
    eintraege_.reserve(size_t(kontakte_.size()));
    for (int i = 0; i < int(kontakte_.size()); ++i) {
        const Kontakt &k = kontakte_.at(i);
        Eintrag e;
        e.kontakt = i;
        e.anzeigename = k.anzeigename();
        e.abschnitt = abschnittSchluessel(k.sortierSchluessel());
        e.nameVergleich = zusammengesetzt(e.anzeigename);
        if (k.firma) e.firmaVergleich = zusammengesetzt(*k.firma);
        for (const KontaktRufnummer &r : k.rufnummern) {
            e.nummernZiffern.append(suchZiffern(r.nummer));
            e.nummernNormalisiert.append(normalisiereRufnummer(r.nummer, kLandeskennzahl).value_or(QString()));
        }
        eintraege_.push_back(std::move(e));
    }
    baueZeilen();
    endResetModel();
}

const QString &KontaktListeModell::zweiteZeileVon(const Eintrag &e) const
{
    if (!e.zweiteZeile) e.zweiteZeile = kontaktZweiteZeile(kontaktVon(e));
    return *e.zweiteZeile;
}

const QString &KontaktListeModell::initialenVon(const Eintrag &e) const
{
    if (!e.initialen) e.initialen = kontaktVon(e).initialen();
    return *e.initialen;
}

void KontaktListeModell::setSuche(const QString &suche)
{
    if (suche == suche_) return;
    beginResetModel();
    suche_ = suche;
    baueZeilen();
    endResetModel();
}

void KontaktListeModell::setAuswahl(const std::optional<QString> &id)
{
    if (id == auswahl_) return;
    const int vorher = auswahl_ ? zeileVon(*auswahl_) : -1;
    auswahl_ = id;
    const int nachher = auswahl_ ? zeileVon(*auswahl_) : -1;
    for (int zeile : {vorher, nachher})
        if (zeile >= 0) emit dataChanged(index(zeile), index(zeile), {AusgewaehltRolle});
}

bool KontaktListeModell::passt(const Eintrag &e, const QString &anfrage, const QString &anfrageZiffern,
                               const std::optional<QString> &anfrageNormalisiert) const
{
    if (e.nameVergleich.contains(anfrage, Qt::CaseInsensitive)) return true;
    if (e.firmaVergleich && e.firmaVergleich->contains(anfrage, Qt::CaseInsensitive)) return true;
    if (anfrageZiffern.isEmpty()) return false;
    for (qsizetype i = 0; i < e.nummernZiffern.size(); ++i) {
        if (e.nummernZiffern.at(i).contains(anfrageZiffern)) return true;
        if (!anfrageNormalisiert) continue;
        const QString &normalisiert = e.nummernNormalisiert.at(i);
        if (!normalisiert.isEmpty() && normalisiert.contains(*anfrageNormalisiert)) return true;
    }
    return false;
}

void KontaktListeModell::baueZeilen()
{
    zeilen_.clear();
    abschnitte_.clear();
    treffer_ = 0;
    const QString roh = trimSpaces(suche_);
    const QString anfrage = zusammengesetzt(roh);
    QString anfrageZiffern;
    std::optional<QString> anfrageNormalisiert;
    if (!roh.isEmpty()) {
        anfrageZiffern = suchZiffern(roh);
        if (!anfrageZiffern.isEmpty()) anfrageNormalisiert = normalisiereRufnummer(anfrageZiffern, kLandeskennzahl);
    }
    zeilen_.reserve(eintraege_.size() + 64);
    for (int i = 0; i < int(eintraege_.size()); ++i) {
        const Eintrag &e = eintraege_[size_t(i)];
        if (!roh.isEmpty() && !passt(e, anfrage, anfrageZiffern, anfrageNormalisiert)) continue;
        // Sections are told apart by position: a key can head a second section further down.
        if (abschnitte_.isEmpty() || abschnitte_.last().schluessel != e.abschnitt) {
            abschnitte_.append({e.abschnitt, int(zeilen_.size())});
            zeilen_.push_back({-1, int(abschnitte_.size() - 1)});
        }
        zeilen_.push_back({i, int(abschnitte_.size() - 1)});
        ++treffer_;
    }
}

const Kontakt *KontaktListeModell::kontakt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(zeilen_.size())) return nullptr;
    const Zeile &z = zeilen_[size_t(index.row())];
    return z.eintrag < 0 ? nullptr : &kontaktVon(eintraege_[size_t(z.eintrag)]);
}

int KontaktListeModell::zeileVon(const QString &id) const
{
    for (int zeile = 0; zeile < int(zeilen_.size()); ++zeile) {
        const Zeile &z = zeilen_[size_t(zeile)];
        if (z.eintrag >= 0 && kontaktVon(eintraege_[size_t(z.eintrag)]).id == id) return zeile;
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
    if (z.eintrag < 0) {
        switch (role) {
        case IstKopfRolle: return true;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case TitelRolle: return abschnitte_.at(z.abschnitt).schluessel;
        default: return {};
        }
    }
    const Eintrag &e = eintraege_[size_t(z.eintrag)];
    switch (role) {
    case IstKopfRolle: return false;
    case Qt::DisplayRole:
    case TitelRolle: return e.anzeigename;
    case Qt::AccessibleTextRole: return e.anzeigename + QStringLiteral(", ") + zweiteZeileVon(e);
    case ZweiteZeileRolle: return zweiteZeileVon(e);
    case InitialenRolle: return initialenVon(e);
    case SpamRolle: return kontaktVon(e).spam;
    case IdRolle: return kontaktVon(e).id;
    case AusgewaehltRolle: return auswahl_ && *auswahl_ == kontaktVon(e).id;
    default: return {};
    }
}

Qt::ItemFlags KontaktListeModell::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(zeilen_.size())) return Qt::NoItemFlags;
    if (zeilen_[size_t(index.row())].eintrag < 0) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace kavoro
