#pragma once

// One contact of the user's phone book at the service, and one of its numbers. Plain values;
// the derived values (display name, initials, sort key, search match, index rank) are
// computed on each use so that every screen shows a contact the same way.

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kavoro {

struct KontaktRufnummer {
    // Trimmed when the record is built from a service row; otherwise free form.
    QString nummer;
    // Empty when the service gave none.
    QString label;
    bool primaer = false;

    // Number and label joined by "|": two entries with both equal are the same entry.
    QString identitaet() const { return nummer + QLatin1Char('|') + label; }

    bool operator==(const KontaktRufnummer &other) const = default;

    // The cache file's form: "nummer", "label", "primaer" in this order, all required.
    QByteArray toJson() const;
    static std::optional<KontaktRufnummer> fromJson(const QJsonValue &value);
};

struct Kontakt {
    QString id;
    std::optional<QString> vorname;
    std::optional<QString> nachname;
    std::optional<QString> firma;
    // Carried and cached; nothing depends on it.
    std::optional<QString> typ;
    bool spam = false;
    QList<KontaktRufnummer> rufnummern;

    bool operator==(const Kontakt &other) const = default;

    // First name and last name (trimmed, blanks dropped) joined by a space; else the
    // company; else the first number as stored; else "Kontakt".
    QString anzeigename() const;
    // Up to two first characters of the name parts, else of the company, upper-cased; else "#".
    QString initialen() const;
    // The trimmed company when it is not empty and not the display name itself.
    std::optional<QString> firmaZusatz() const;
    // The first number marked primary, else the first number.
    std::optional<KontaktRufnummer> primaereRufnummer() const;
    // Leading part (last name, company or first name, else the display name), first name and
    // company, each trimmed and upper-cased, joined by U+0001; canonically composed.
    QString sortierSchluessel() const;
    // Whether the contact is a hit for a search text: names (case-insensitive by full case
    // folding, accents significant: suchFaltung), then the
    // digits of the text against the numbers, also across national and international form.
    bool matches(const QString &text) const;
    // 2 for spam, 0 with any name or company, else 1. Lower ranks own a shared number.
    int indexRang() const;

    // The cache file's form: keys in field order, absent texts left out (never null).
    QByteArray toJson() const;
    // "id", "spam" and "rufnummern" required; optional texts may be missing or null; a
    // value of the wrong type fails the whole record.
    static std::optional<Kontakt> fromJson(const QJsonValue &value);
};

// A contact's texts in the form a search compares them, prepared once per list so that a
// keystroke does not prepare every contact again. Held for every contact of the book, so it
// keeps no text the contact itself already holds.
struct KontaktSuchform {
    // The first character of the sort key: what the phone book files the contact under.
    QString schluesselAnfang;
    // Display name and company in their search form (suchFaltung).
    QString name;
    std::optional<QString> firma;
    struct Nummer {
        // The number's own text (shared with the contact) when it is plain ASCII, whose
        // number characters are then its digits and "+"; otherwise its number characters.
        QString text;
        bool ascii = false;
        // Its normalised form; the number's own text when that is already normalised.
        std::optional<QString> normalisiert;
    };
    // One per number, in order (one block per contact rather than one per kind).
    QList<Nummer> nummern;

    static KontaktSuchform aus(const Kontakt &kontakt);
    // The same with the contact's sort key already at hand.
    static KontaktSuchform aus(const Kontakt &kontakt, const QString &sortierSchluessel);
};

// A search text prepared once for a whole list: hits exactly the contacts that
// Kontakt::matches hits for the same text.
class KontaktSuche {
public:
    explicit KontaktSuche(const QString &text);
    bool leer() const { return query_.isEmpty(); }
    bool passt(const KontaktSuchform &form) const;

private:
    QString query_;
    QString digits_;
    std::optional<QString> normalised_;
};

size_t qHash(const KontaktRufnummer &nummer, size_t seed = 0) noexcept;
size_t qHash(const Kontakt &kontakt, size_t seed = 0) noexcept;

// The contacts in ascending sort-key order (code points of the composed keys), stable.
QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte);
// The same, and the sorted contacts' keys (in the new order) in `schluessel`.
QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte, QList<QString> &schluessel);

} // namespace kavoro

Q_DECLARE_METATYPE(kavoro::KontaktRufnummer)
Q_DECLARE_METATYPE(kavoro::Kontakt)
