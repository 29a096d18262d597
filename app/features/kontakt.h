#pragma once

// One contact of the user's phone book at the service, and one of its numbers. Plain values;
// the derived values (display name, initials, sort key, search match, index rank) are
// computed on each use so that every screen shows a contact the same way.

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringView>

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

// Texts that repeat across a list (first names, companies, types, labels): each is held once
// and shared by every contact that has it. Used while a list is prepared, then dropped.
class KontaktTextVorrat {
public:
    // Replaces `text` by an equal text held already and returns true; else returns false.
    bool teile(QString &text) const;
    void merke(const QString &text);
    // Room for `laenge` UTF-16 units in a piece of text shared by many contacts (`stueck`,
    // from `anfang` on), written through the pointer returned: many contacts' blocks in a few
    // large allocations rather than one small one each, which a heap cannot give back while
    // any neighbour lives.
    QChar *platz(qsizetype laenge, QString &stueck, qsizetype &anfang);

private:
    // About 64 KB of text per piece.
    static constexpr qsizetype kStueck = 32 * 1024;
    QSet<QString> texte_;
    QString stueck_;
    // Its characters, written only where no text handed out refers to yet.
    QChar *stueckRoh_ = nullptr;
    qsizetype belegt_ = 0;
};

// A contact's texts in the form a search compares them, prepared once per list so that a
// keystroke does not prepare every contact again. Held for every contact of the book: the
// folded name and company, each number's number characters and normalised form live in one
// block of text, and verdichte() moves the contact's own texts into the same block, so that
// a contact of a list costs one allocation for all its texts.
class KontaktSuchform {
public:
    KontaktSuchform() = default;

    static KontaktSuchform aus(const Kontakt &kontakt);
    // The form of `kontakt`, whose texts then refer into the form's block: equal texts, one
    // allocation. Texts that `vorrat` holds already are shared from there instead, and the
    // contact's other texts are offered to it.
    static KontaktSuchform verdichte(Kontakt &kontakt, KontaktTextVorrat *vorrat = nullptr);

    qsizetype nummernAnzahl() const;
    // The normalised form of the contact's number at `nummer`, sharing the block.
    std::optional<QString> normalisiert(qsizetype nummer) const;
    // The display name and the company in their search form (suchFaltung).
    QStringView name() const;
    std::optional<QStringView> firma() const;
    // The number characters of a number (its own text when `ascii`: then only its digits and
    // "+" count) and its normalised form.
    struct Nummer {
        QStringView text;
        bool ascii = false;
        std::optional<QStringView> normalisiert;
    };
    Nummer nummer(qsizetype index) const;

private:
    quint32 wert(qsizetype position) const;
    std::optional<QStringView> teil(qsizetype position) const;

    // A table of positions and lengths (each two UTF-16 units) followed by the texts, each
    // ended by a NUL so that a text taken out of the block ends like any other.
    QString block_;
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

// The section a sort key files under: its first character without diacritics and upper-cased
// when it is a letter of any script ("ÄRZTEHAUS" under "A", "ΩΜΕΓΑ" under "Ω"), else "#".
QString abschnittSchluessel(const QString &sortierSchluessel);

// The contacts in ascending sort-key order (code points of the composed keys), stable.
QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte);
// The same, and the sorted contacts' keys (in the new order) in `schluessel`.
QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte, QList<QString> &schluessel);

} // namespace kavoro

// Their members hold no pointer into themselves, so a growing list moves them as plain bytes
// (a page of a large phone book appended to what came before, without copying each contact).
Q_DECLARE_TYPEINFO(kavoro::KontaktRufnummer, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kavoro::Kontakt, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kavoro::KontaktSuchform, Q_RELOCATABLE_TYPE);

Q_DECLARE_METATYPE(kavoro::KontaktRufnummer)
Q_DECLARE_METATYPE(kavoro::Kontakt)
