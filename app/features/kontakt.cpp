/*
 * Works out what a contact shows, how it sorts and whether a search finds it, and turns contacts
 * into JSON and back. For searching many contacts, KontaktSuchform::verdichte folds the texts once
 * into a single block with a table of positions in front, and rewrites the contact's own texts as
 * slices of that block; a KontaktTextVorrat can share pieces and repeated texts between contacts.
 * KontaktSuche prepares the query once, and passt compares it with such forms by the rules of
 * Kontakt::matches, so the two must change together.
 */
#include "kontakt.h"

#include "domain/phone_number.h"
#include "domain/remote_text.h"
#include "features/feature_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>

namespace kavoro {

namespace {

// Stored numbers and search queries are normalised with this same code; with different ones their
// normalised forms could not be compared.
const QString kCountryCode = QStringLiteral("49");
// Sorts below every printable character, so a name comes before a longer one that starts with it:
// after "MEIER" the separator is compared with the "H" of "MEIERHOFER" and is smaller.
const QChar kSeparator = QChar(0x0001);

// The trimmed text when it is present and not blank.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    QString trimmed = trimSpaces(*text);
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// First name before last name, blank ones left out, so joining the parts leaves no stray space.
QStringList nameParts(const Kontakt &k)
{
    QStringList parts;
    if (auto v = nonBlank(k.vorname)) parts << *v;
    if (auto n = nonBlank(k.nachname)) parts << *n;
    return parts;
}

// A letter followed by a combining mark and the same letter as one character become equal here.
QString composed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Both sides must be folded alike. An empty needle is found in any text, so the caller rules that
// out first.
bool containsIgnoringCase(const QString &haystack, const QString &needle)
{
    return suchFaltung(haystack).contains(suchFaltung(needle));
}

bool isAsciiNumberCharacter(QChar c)
{
    return c == u'+' || (c >= u'0' && c <= u'9');
}

// Whether the number characters of the ASCII text `text` (its digits and "+", in order)
// hold `needle` as a contiguous run; the same as numberCharacters(text).contains(needle),
// without building that text.
bool containsAmongNumberCharacters(QStringView text, const QString &needle)
{
    // The needle has to consist of number characters itself, as numberCharacters returns them; a
    // space in it would never be matched.
    if (needle.isEmpty()) return true;
    const qsizetype n = text.size();
    for (qsizetype start = 0; start < n; ++start) {
        if (text.at(start) != needle.at(0)) continue;
        qsizetype matched = 1;
        // Characters that are no number characters are skipped without ending the run. Searching
        // "0123" in "030 12-34": the start at the first "0" fails on "3", the start at the second
        // "0" passes over the space and the hyphen and matches "1", "2" and "3".
        for (qsizetype i = start + 1; i < n && matched < needle.size(); ++i) {
            const QChar c = text.at(i);
            if (!isAsciiNumberCharacter(c)) continue;
            if (c != needle.at(matched)) break;
            ++matched;
        }
        if (matched == needle.size()) return true;
    }
    return false;
}

// The characters that stand for a number (any script, also numeric signs) and "+", in order.
QString numberCharacters(const QString &text)
{
    QString kept;
    // Plain ASCII, as numbers mostly are, needs no grapheme walk: there every character
    // stands alone (CR LF is one grapheme, but neither is kept) and only "0"-"9" are numbers.
    if (isAscii(text)) {
        for (const QChar c : text)
            if (c == u'+' || (c >= u'0' && c <= u'9')) kept += c;
        return kept;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QString ch = text.mid(start, end - start);
        start = end;
        // A plus sign that carries a combining mark is a different cluster and is not kept.
        if (ch == QLatin1String("+")) {
            kept += ch;
            continue;
        }
        const char32_t first = ch.at(0).isHighSurrogate() && ch.size() > 1 ? QChar::surrogateToUcs4(ch.at(0), ch.at(1))
                                                                           : char32_t(ch.at(0).unicode());
        // The first code point decides for the whole cluster, which is then kept with any marks it
        // has. Signs such as "²" count as numbers too.
        if (QChar::isNumber(first)) kept += ch;
    }
    return kept;
}

// Zero for an empty text, which is no letter; a lone surrogate is returned as it is.
char32_t firstCodePoint(const QString &text)
{
    if (text.isEmpty()) return 0;
    if (text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

// The text without combining marks after canonical decomposition: "É" becomes "E", "Ё" "Е".
QString ohneDiakritika(const QString &text)
{
    const QString zerlegt = text.normalized(QString::NormalizationForm_D);
    QString ohne;
    ohne.reserve(zerlegt.size());
    for (qsizetype i = 0; i < zerlegt.size(); ++i) {
        const QChar::Category kategorie = zerlegt.at(i).category();
        if (kategorie == QChar::Mark_NonSpacing || kategorie == QChar::Mark_SpacingCombining ||
            kategorie == QChar::Mark_Enclosing)
            continue;
        ohne.append(zerlegt.at(i));
    }
    // Decomposition also splits characters that have no marks, such as Korean syllables; composing
    // again joins them.
    return ohne.normalized(QString::NormalizationForm_C);
}

QByteArray jsonText(const QString &text)
{
    // The text is wrapped in an array so that Qt does the quoting and escaping, then the two
    // brackets are cut off: ["a"] leaves "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonFlag(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// A missing or null member gives an absent text; any other non-text fails (`ok` false).
std::optional<QString> optionalText(const QJsonObject &object, const QString &key, bool &ok)
{
    // The flag is set to false but not back to true, so one flag can gather the outcome of several
    // calls. The text returned for a wrong type is empty and means nothing until the flag is
    // checked.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) ok = false;
    return value.toString();
}

} // namespace

// Put together by hand, the members keep this order; a QJsonObject would write them sorted by key.
QByteArray KontaktRufnummer::toJson() const
{
    return "{\"nummer\":" + jsonText(nummer) + ",\"label\":" + jsonText(label) + ",\"primaer\":" + jsonFlag(primaer) +
           "}";
}

// All three members are required with their exact types; further members are ignored.
std::optional<KontaktRufnummer> KontaktRufnummer::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue nummer = object.value(QLatin1String("nummer"));
    const QJsonValue label = object.value(QLatin1String("label"));
    const QJsonValue primaer = object.value(QLatin1String("primaer"));
    if (!nummer.isString() || !label.isString() || !primaer.isBool()) return std::nullopt;
    return KontaktRufnummer{nummer.toString(), label.toString(), primaer.toBool()};
}

// Falls back from the name to the company, then to the first number, then to a fixed word. Names
// and company are trimmed, the number is returned as stored. A first name " Anna " with a blank
// last name gives "Anna".
QString Kontakt::anzeigename() const
{
    const QStringList parts = nameParts(*this);
    if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
    if (auto f = nonBlank(firma)) return *f;
    if (!rufnummern.isEmpty()) return rufnummern.first().nummer;
    return QStringLiteral("Kontakt");
}

// One character from each name part, so "Anna" and "Berg" give "AB"; a company alone gives one.
// Upper-casing comes last and can lengthen the result: a leading "ß" becomes "SS".
QString Kontakt::initialen() const
{
    const QStringList parts = nameParts(*this);
    if (!parts.isEmpty()) {
        QString initials;
        for (qsizetype i = 0; i < parts.size() && i < 2; ++i) initials += firstCharacter(parts.at(i));
        return upperCased(initials);
    }
    if (auto f = nonBlank(firma)) return upperCased(firstCharacter(*f));
    return QStringLiteral("#");
}

// Absent when the company is already what the contact is called, as for a contact without a name.
// Both sides are composed first, so a mere difference in composition does not show the company
// twice.
std::optional<QString> Kontakt::firmaZusatz() const
{
    const auto f = nonBlank(firma);
    if (!f || composed(*f) == composed(anzeigename())) return std::nullopt;
    return f;
}

// If several numbers are flagged, the first of them in list order wins; without a flag the first
// number stands in.
std::optional<KontaktRufnummer> Kontakt::primaereRufnummer() const
{
    for (const KontaktRufnummer &r : rufnummern)
        if (r.primaer) return r;
    if (rufnummern.isEmpty()) return std::nullopt;
    return rufnummern.first();
}

// Three fields joined by the separator: the leading text, the first name and the company. Anna
// Berg of Acme gives BERG, ANNA, ACME; a contact with just the company Acme gives ACME, an empty
// field, ACME. The empty field keeps its separator so that fields are compared with their
// counterparts.
QString Kontakt::sortierSchluessel() const
{
    QString leading;
    if (auto n = nonBlank(nachname))
        leading = *n;
    else if (auto f = nonBlank(firma))
        leading = *f;
    else if (auto v = nonBlank(vorname))
        leading = *v;
    else
        leading = anzeigename();
    const QString key = upperCased(trimSpaces(leading)) + kSeparator +
                        upperCased(trimSpaces(vorname.value_or(QString()))) + kSeparator +
                        upperCased(trimSpaces(firma.value_or(QString())));
    // Composed after upper-casing, because compareCodePoints looks at single units and would tell
    // apart equal texts that are composed differently.
    return composed(key);
}

// Searches display name, company and then numbers. A blank query matches every contact.
bool Kontakt::matches(const QString &text) const
{
    const QString query = trimSpaces(text);
    if (query.isEmpty()) return true;
    if (containsIgnoringCase(anzeigename(), query)) return true;
    if (firma && containsIgnoringCase(*firma, query)) return true;

    const QString queryDigits = numberCharacters(query);
    // Needed before the loop: an empty digit text is contained in any number, so a query of
    // letters would otherwise match every contact with a number.
    if (queryDigits.isEmpty()) return false;
    const std::optional<QString> normalisedQuery = normalisiereRufnummer(queryDigits, kCountryCode);
    for (const KontaktRufnummer &r : rufnummern) {
        if (numberCharacters(r.nummer).contains(queryDigits)) return true;
        // Without a normalised query just the plain digit comparison counts; the loop still has to
        // go on to the other numbers.
        if (!normalisedQuery) continue;
        const std::optional<QString> normalised = normalisiereRufnummer(r.nummer, kCountryCode);
        if (normalised && normalised->contains(*normalisedQuery)) return true;
    }
    return false;
}

namespace {

// Stands in the position field of an absent text. An empty text is different: it has a real
// position and the length zero.
constexpr quint32 kFehlt = 0xFFFFFFFFu;
// The table's head: the number count, the folded name's and the company's position and length.
constexpr qsizetype kKopf = 10;
// Per number: its number characters' position and length, its normalised form's, and whether
// it is plain ASCII.
constexpr qsizetype kJeNummer = 10;

// A text that shares the block's allocation: no copy of its characters. The block ends each
// text with a NUL, as every text does after its last character.
QString scheibe(const QString &block, quint32 start, quint32 laenge)
{
    // An empty text needs no characters, so it takes no reference and does not keep the block
    // alive.
    if (laenge == 0) return QString();
    // Copying the data pointer adds a reference to the allocation, so a slice stays valid after
    // the form or store it came from is gone. Writing to a slice while others share the allocation
    // makes it detach first.
    QString::DataPointer d = block.data_ptr();
    d.setBegin(d.data() + start);
    d.size = laenge;
    return QString(std::move(d));
}

// Builds a form's block: the table first, then the texts with a NUL after each. The block is
// a part of a larger piece of text the store hands out, or a text of its own.
class BlockBau {
public:
    // Room for `texte` UTF-16 units of text (their NULs included) after a table for `nummern`.
    BlockBau(qsizetype nummern, qsizetype texte, KontaktTextVorrat *vorrat) : ende_(kKopf + kJeNummer * nummern)
    {
        // Texts begin right after the table: with one number that is at unit 20, with two at unit
        // 30.
        groesse_ = ende_ + texte;
        if (vorrat) {
            // The store sets the piece and the block's start within it, and returns the address to
            // write to. Positions in the table count from the block's start, not the piece's.
            d_ = vorrat->platz(groesse_, stueck_, anfang_);
        } else {
            stueck_ = QString(groesse_, Qt::Uninitialized);
            d_ = stueck_.data();
        }
        setze(0, quint32(nummern));
    }
    // Stores a 32-bit value in two units, low half first: 0x00012345 becomes 0x2345 and 0x0001.
    // KontaktSuchform::wert puts them together in the same order.
    void setze(qsizetype position, quint32 wert)
    {
        d_[position] = QChar(char16_t(wert & 0xFFFF));
        d_[position + 1] = QChar(char16_t(wert >> 16));
    }
    // Appends `text` and its NUL; its position.
    quint32 haenge(QStringView text)
    {
        // There is no check for room here, so the text and its NUL must have been counted in the
        // constructor's size. "anna" placed at 20 ends with its NUL at 24, and the next text
        // starts at 25.
        const qsizetype start = ende_;
        std::copy(text.begin(), text.end(), d_ + start);
        d_[start + text.size()] = QChar(0);
        ende_ = start + text.size() + 1;
        return quint32(start);
    }
    // Position and length of an optional text in the table.
    void eintrag(qsizetype position, quint32 start, quint32 laenge)
    {
        setze(position, start);
        setze(position + 2, laenge);
    }
    QString fertig()
    {
        Q_ASSERT(ende_ == groesse_);
        // A piece from the store has at least one unit more than the block, so this way out is for
        // a block of its own. Either way the builder is finished with afterwards.
        if (anfang_ == 0 && groesse_ == stueck_.size()) return std::move(stueck_);
        return scheibe(stueck_, quint32(anfang_), quint32(groesse_));
    }

private:
    QString stueck_;
    qsizetype anfang_ = 0;
    QChar *d_ = nullptr;
    qsizetype ende_;
    qsizetype groesse_ = 0;
};

// The NUL that haenge writes after a text is counted with it.
qsizetype platz(const QString &text)
{
    return text.size() + 1;
}

} // namespace

// Empty texts are left out; teile turns them away as well.
void KontaktTextVorrat::merke(const QString &text)
{
    if (!text.isEmpty()) texte_.insert(text);
}

QChar *KontaktTextVorrat::platz(qsizetype laenge, QString &stueck, qsizetype &anfang)
{
    // One more unit: a NUL after the block, so that the block too ends like a text.
    if (stueckRoh_ == nullptr || belegt_ + laenge + 1 > stueck_.size()) {
        // A block longer than the usual piece gets a piece of its own size. The piece being
        // replaced lives on for as long as slices refer to it.
        stueck_ = QString(std::max(kStueck, laenge + 1), Qt::Uninitialized);
        // The address is kept from the moment the piece is unshared. Asking for data() again once
        // slices exist would detach and copy the piece, and later blocks would be written
        // elsewhere.
        stueckRoh_ = stueck_.data();
        belegt_ = 0;
    }
    stueck = stueck_;
    anfang = belegt_;
    stueckRoh_[belegt_ + laenge] = QChar(0);
    // Blocks do not overlap: one of 40 units at 0 has its NUL at 40, and the next starts at 41.
    // That is why writing into a piece that is already shared does not disturb earlier slices.
    belegt_ += laenge + 1;
    return stueckRoh_ + anfang;
}

bool KontaktTextVorrat::teile(QString &text) const
{
    if (text.isEmpty()) return false;
    const auto it = texte_.constFind(text);
    if (it == texte_.constEnd()) return false;
    // The content stays equal; what changes is that the text now refers to the store's allocation
    // and releases its own.
    text = *it;
    return true;
}

KontaktSuchform KontaktSuchform::aus(const Kontakt &kontakt)
{
    // Works on a copy, because verdichte replaces the texts of the contact it is given.
    Kontakt kopie = kontakt;
    return verdichte(kopie);
}

// Runs in fixed steps: work out the search texts, share what the store knows, add up the room,
// fill the block, and then replace the contact's texts by slices. The contact's content stays the
// same; with a null store everything goes into a block of its own.
KontaktSuchform KontaktSuchform::verdichte(Kontakt &kontakt, KontaktTextVorrat *vorrat)
{
    // What the search compares, worked out from the contact as it is.
    const QString name = suchFaltung(kontakt.anzeigename());
    // Neither trimmed nor dropped when blank, since Kontakt::matches also searches the company as
    // it stands.
    const std::optional<QString> firma =
        kontakt.firma ? std::optional<QString>(suchFaltung(*kontakt.firma)) : std::nullopt;
    struct Zahl {
        bool ascii = false;
        // Empty for an ASCII number: its own text is searched.
        QString zeichen;
        std::optional<QString> normalisiert;
        bool normalisiertIstNummer = false;
    };
    const qsizetype anzahl = kontakt.rufnummern.size();
    std::vector<Zahl> zahlen(static_cast<size_t>(anzahl));
    for (qsizetype i = 0; i < anzahl; ++i) {
        const QString &nummer = kontakt.rufnummern.at(i).nummer;
        Zahl &z = zahlen[size_t(i)];
        z.ascii = isAscii(nummer);
        if (!z.ascii) z.zeichen = numberCharacters(nummer);
        z.normalisiert = normalisiereRufnummer(nummer, kCountryCode);
        // When normalising changes nothing, the table can point at the number itself and no second
        // text is stored.
        z.normalisiertIstNummer = z.normalisiert && *z.normalisiert == nummer;
    }

    // The contact's own texts: those the store holds already are shared from there, the
    // others move into the block.
    const auto geteilt = [vorrat](QString &text) { return vorrat && vorrat->teile(text); };
    // The positions in this array are shared by the two arrays for sharing and placing; another
    // optional field has to be added here and in the loops that run to 4.
    std::optional<QString> *optionale[] = {&kontakt.vorname, &kontakt.nachname, &kontakt.firma, &kontakt.typ};
    bool optionalGeteilt[4] = {};
    // An absent text counts as shared, since there is nothing to place. The check comes first so
    // that an absent one is not dereferenced.
    for (int i = 0; i < 4; ++i) optionalGeteilt[i] = !*optionale[i] || geteilt(**optionale[i]);
    // Has to follow the work above: the display name may fall back on the first number, and the
    // list is empty from here until it is filled again at the end.
    QList<KontaktRufnummer> nummern = std::move(kontakt.rufnummern);
    std::vector<bool> labelGeteilt(static_cast<size_t>(anzahl));
    // All lookups come before the first merke, so two equal labels that are new to the store are
    // each placed in the block.
    for (qsizetype i = 0; i < anzahl; ++i) labelGeteilt[size_t(i)] = geteilt(nummern[i].label);

    // The block is allocated once and filled without bounds checks, so whatever is appended below
    // has to be counted here under the same condition.
    qsizetype texte = platz(name) + (firma ? platz(*firma) : 0) + platz(kontakt.id);
    for (int i = 0; i < 4; ++i)
        if (!optionalGeteilt[i]) texte += platz(**optionale[i]);
    for (qsizetype i = 0; i < anzahl; ++i) {
        const Zahl &z = zahlen[size_t(i)];
        texte += platz(nummern.at(i).nummer) + platz(z.zeichen);
        if (!labelGeteilt[size_t(i)]) texte += platz(nummern.at(i).label);
        if (z.normalisiert && !z.normalisiertIstNummer) texte += platz(*z.normalisiert);
    }

    BlockBau bau(anzahl, texte, vorrat);
    bau.eintrag(2, bau.haenge(name), quint32(name.size()));
    if (firma)
        bau.eintrag(6, bau.haenge(*firma), quint32(firma->size()));
    else
        bau.eintrag(6, kFehlt, 0);
    struct Lage {
        quint32 start = 0;
        quint32 laenge = 0;
    };
    const auto lege = [&bau](const QString &text) { return Lage{bau.haenge(text), quint32(text.size())}; };
    const Lage id = lege(kontakt.id);
    // Entries of shared texts keep their zeros and are not read later.
    Lage optionalLage[4];
    for (int i = 0; i < 4; ++i)
        if (!optionalGeteilt[i]) optionalLage[i] = lege(**optionale[i]);
    std::vector<Lage> nummerLage(static_cast<size_t>(anzahl));
    std::vector<Lage> labelLage(static_cast<size_t>(anzahl));
    for (qsizetype i = 0; i < anzahl; ++i) {
        const Zahl &z = zahlen[size_t(i)];
        const qsizetype zeile = kKopf + kJeNummer * i;
        nummerLage[size_t(i)] = lege(nummern.at(i).nummer);
        if (!labelGeteilt[size_t(i)]) labelLage[size_t(i)] = lege(nummern.at(i).label);
        // An ASCII number is searched in its own text, separators included, because
        // containsAmongNumberCharacters skips them. Other numbers get their number characters as a
        // separate text.
        const Lage zeichen = z.ascii ? nummerLage[size_t(i)] : lege(z.zeichen);
        bau.eintrag(zeile, zeichen.start, zeichen.laenge);
        // Three cases: no normalised form, one equal to the number and therefore pointing at it,
        // or one with a text of its own.
        if (!z.normalisiert)
            bau.eintrag(zeile + 4, kFehlt, 0);
        else if (z.normalisiertIstNummer)
            bau.eintrag(zeile + 4, nummerLage[size_t(i)].start, nummerLage[size_t(i)].laenge);
        else
            bau.eintrag(zeile + 4, bau.haenge(*z.normalisiert), quint32(z.normalisiert->size()));
        bau.setze(zeile + 8, z.ascii ? 1 : 0);
    }

    KontaktSuchform form;
    form.block_ = bau.fertig();
    const QString &block = form.block_;
    const auto merke = [vorrat](const QString &text) {
        if (vorrat) vorrat->merke(text);
    };
    // Slices can be cut only now that the block is finished. The id and the numbers are neither
    // looked up in the store nor remembered there, unlike the other texts.
    kontakt.id = scheibe(block, id.start, id.laenge);
    for (int i = 0; i < 4; ++i) {
        if (optionalGeteilt[i]) continue;
        **optionale[i] = scheibe(block, optionalLage[i].start, optionalLage[i].laenge);
        // Remembered after the replacement, so the store holds the slice rather than the old text.
        // The next contact with the same text then shares it, and the slice keeps its whole piece
        // alive.
        merke(**optionale[i]);
    }
    // A list of its own size: the one being replaced may have grown with spare room.
    kontakt.rufnummern = QList<KontaktRufnummer>();
    kontakt.rufnummern.reserve(anzahl);
    for (qsizetype i = 0; i < anzahl; ++i) {
        // Moving the entry carries over the primary flag and a label that is already shared.
        KontaktRufnummer r = std::move(nummern[i]);
        r.nummer = scheibe(block, nummerLage[size_t(i)].start, nummerLage[size_t(i)].laenge);
        if (!labelGeteilt[size_t(i)]) {
            r.label = scheibe(block, labelLage[size_t(i)].start, labelLage[size_t(i)].laenge);
            merke(r.label);
        }
        kontakt.rufnummern.append(std::move(r));
    }
    return form;
}

quint32 KontaktSuchform::wert(qsizetype position) const
{
    const QChar *d = block_.constData();
    return quint32(d[position].unicode()) | (quint32(d[position + 1].unicode()) << 16);
}

// The length sits two units after the position. The view refers to the form's block and must not
// outlive it.
std::optional<QStringView> KontaktSuchform::teil(qsizetype position) const
{
    const quint32 start = wert(position);
    if (start == kFehlt) return std::nullopt;
    return QStringView(block_).mid(start, wert(position + 2));
}

// A form without a block has no table to read, so it counts as having no numbers; name and firma
// check for this too.
qsizetype KontaktSuchform::nummernAnzahl() const
{
    return block_.isEmpty() ? 0 : qsizetype(wert(0));
}

QStringView KontaktSuchform::name() const
{
    if (block_.isEmpty()) return {};
    return *teil(2);
}

std::optional<QStringView> KontaktSuchform::firma() const
{
    if (block_.isEmpty()) return std::nullopt;
    return teil(6);
}

// The index must be below nummernAnzahl, which is not checked here. The first entry can be
// dereferenced because verdichte gives every number a position there; the normalised form may be
// absent.
KontaktSuchform::Nummer KontaktSuchform::nummer(qsizetype index) const
{
    const qsizetype zeile = kKopf + kJeNummer * index;
    return Nummer{*teil(zeile), wert(zeile + 8) != 0, teil(zeile + 4)};
}

// Returns a text that shares the block and so may outlive the form, unlike the view that nummer
// gives.
std::optional<QString> KontaktSuchform::normalisiert(qsizetype index) const
{
    const qsizetype zeile = kKopf + kJeNummer * index;
    const quint32 start = wert(zeile + 4);
    if (start == kFehlt) return std::nullopt;
    return scheibe(block_, start, wert(zeile + 6));
}

KontaktSuche::KontaktSuche(const QString &text) : query_(suchFaltung(trimSpaces(text)))
{
    // A blank query leaves the digits and the normalised form empty; passt accepts every form
    // before it looks at them.
    if (query_.isEmpty()) return;
    // As Kontakt::matches: the digits of the trimmed text as given.
    digits_ = numberCharacters(trimSpaces(text));
    if (!digits_.isEmpty()) normalised_ = normalisiereRufnummer(digits_, kCountryCode);
}

// The query was folded in the constructor and the form in verdichte, so plain comparisons are
// enough here and nothing is folded per contact.
bool KontaktSuche::passt(const KontaktSuchform &form) const
{
    if (query_.isEmpty()) return true;
    if (form.name().contains(query_)) return true;
    if (const auto firma = form.firma(); firma && firma->contains(query_)) return true;
    if (digits_.isEmpty()) return false;
    const qsizetype anzahl = form.nummernAnzahl();
    for (qsizetype i = 0; i < anzahl; ++i) {
        const KontaktSuchform::Nummer nummer = form.nummer(i);
        // The flag tells how the text was stored: an ASCII number still has its separators, any
        // other is already reduced to number characters.
        if (nummer.ascii ? containsAmongNumberCharacters(nummer.text, digits_) : nummer.text.contains(digits_))
            return true;
        if (!normalised_) continue;
        if (nummer.normalisiert && nummer.normalisiert->contains(*normalised_)) return true;
    }
    return false;
}

// Spam ranks last even with a name; contacts without any name or company stand between the named
// ones and spam.
int Kontakt::indexRang() const
{
    if (spam) return 2;
    if (nonBlank(vorname) || nonBlank(nachname) || nonBlank(firma)) return 0;
    return 1;
}

QByteArray Kontakt::toJson() const
{
    QByteArray json = "{\"id\":" + jsonText(id);
    const auto member = [&json](const char *key, const std::optional<QString> &value) {
        // Absent texts are left out rather than written as null, while an empty text is written as
        // "". Reading back keeps the two apart.
        if (value) json += ",\"" + QByteArray(key) + "\":" + jsonText(*value);
    };
    member("vorname", vorname);
    member("nachname", nachname);
    member("firma", firma);
    member("typ", typ);
    json += ",\"spam\":" + jsonFlag(spam) + ",\"rufnummern\":[";
    for (qsizetype i = 0; i < rufnummern.size(); ++i) {
        if (i > 0) json += ',';
        json += rufnummern.at(i).toJson();
    }
    return json + "]}";
}

std::optional<Kontakt> Kontakt::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue spam = object.value(QLatin1String("spam"));
    const QJsonValue rufnummern = object.value(QLatin1String("rufnummern"));
    if (!id.isString() || !spam.isBool() || !rufnummern.isArray()) return std::nullopt;

    bool ok = true;
    Kontakt kontakt;
    kontakt.id = id.toString();
    // A cache written by an earlier version may hold names with control or format characters.
    auto clean = [](const std::optional<QString> &text) -> std::optional<QString> {
        if (!text) return std::nullopt;
        return ohneSteuerzeichen(*text);
    };
    kontakt.vorname = clean(optionalText(object, QStringLiteral("vorname"), ok));
    kontakt.nachname = clean(optionalText(object, QStringLiteral("nachname"), ok));
    kontakt.firma = clean(optionalText(object, QStringLiteral("firma"), ok));
    kontakt.typ = optionalText(object, QStringLiteral("typ"), ok);
    kontakt.spam = spam.toBool();
    // One malformed number rejects the whole contact, not just that number. An empty list is
    // accepted.
    for (const QJsonValue &entry : rufnummern.toArray()) {
        std::optional<KontaktRufnummer> nummer = KontaktRufnummer::fromJson(entry);
        if (!nummer) return std::nullopt;
        kontakt.rufnummern.append(*nummer);
    }
    if (!ok) return std::nullopt;
    return kontakt;
}

size_t qHash(const KontaktRufnummer &nummer, size_t seed) noexcept
{
    return qHashMulti(seed, nummer.nummer, nummer.label, nummer.primaer);
}

size_t qHash(const Kontakt &kontakt, size_t seed) noexcept
{
    const auto optional = [](const std::optional<QString> &text) { return text ? qHashMulti(1, *text) : size_t(0); };
    size_t h = qHashMulti(seed, kontakt.id, optional(kontakt.vorname), optional(kontakt.nachname),
                          optional(kontakt.firma), optional(kontakt.typ), kontakt.spam);
    // The hash so far is the seed for the next number, so the order of the numbers matters.
    for (const KontaktRufnummer &r : kontakt.rufnummern) h = qHash(r, h);
    return h;
}

// The heading under which a sort key is listed: "É" goes under "E", while digits, signs and an
// empty key go under "#".
QString abschnittSchluessel(const QString &sortierSchluessel)
{
    static const QString raute = QStringLiteral("#");
    const QString erstes = firstCharacter(sortierSchluessel);
    if (erstes.isEmpty() || !QChar::isLetter(firstCodePoint(erstes))) return raute;
    // Cut to one character again after upper-casing, which can lengthen it: "ß" becomes "SS" and
    // then "S".
    const QString gefaltet = firstCharacter(upperCased(ohneDiakritika(erstes)));
    return gefaltet.isEmpty() ? raute : gefaltet;
}

QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte)
{
    QList<QString> keys;
    return sortiertNachSchluessel(std::move(kontakte), keys);
}

QList<Kontakt> sortiertNachSchluessel(QList<Kontakt> kontakte, QList<QString> &sortedKeys)
{
    QList<QString> keys;
    keys.reserve(kontakte.size());
    // Keys are worked out once per contact; inside the comparison they would be built anew each
    // time.
    for (const Kontakt &k : kontakte) keys.append(k.sortierSchluessel());
    std::vector<qsizetype> order(size_t(kontakte.size()));
    std::iota(order.begin(), order.end(), 0);
    // Positions are sorted instead of contacts, and stably, so contacts with equal keys keep their
    // given order.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return compareCodePoints(keys.at(a), keys.at(b)) < 0; });
    QList<Kontakt> sorted;
    sorted.reserve(kontakte.size());
    sortedKeys.clear();
    sortedKeys.reserve(kontakte.size());
    for (qsizetype i : order) {
        // Each position occurs once in the order, so nothing is moved from twice. If the caller
        // still shares the list, the access detaches it first and the caller's contacts stay
        // intact.
        sorted.append(std::move(kontakte[i]));
        // Keeps the keys in step with the contacts: the key at a position belongs to the contact
        // there.
        sortedKeys.append(std::move(keys[i]));
    }
    return sorted;
}

} // namespace kavoro
