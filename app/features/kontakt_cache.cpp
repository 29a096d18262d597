/*
 * Writes the phone book's list and load time as one run of JSON and reads it back. lies() first
 * sends the bytes through liesGeschrieben(), where a Leser walks them from front to back and fills
 * the contacts directly; when that gives none, liesJson() starts again from the same bytes with a
 * QJsonDocument. Both routes check the time with parseCacheTime() and give all or nothing, so one
 * bad contact discards the list. The direct route may refuse too much, which only costs time, but
 * must not accept what the general one refuses or reads differently. A change to the written form
 * needs the same change in Leser, or reads fall back to the slower route.
 */
#include "kontakt_cache.h"

#include "domain/remote_text.h"
#include "features/feature_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <string_view>
#include <vector>

namespace kavoro {

namespace {

// Two checks in turn: the pattern fixes the form, since Qt::ISODate alone also takes times without
// a zone or with an offset, and isValid() then refuses fields out of range. "2024-13-01T00:00:00Z"
// fits the pattern but fails on month 13.
std::optional<QDateTime> parseCacheTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toUTC();
}

// The length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes) and its code point; 0
// for anything else. Stricter than any JSON reader need be: overlong forms, surrogates, code
// points beyond U+10FFFF and the noncharacters are all refused, so that whatever passes here
// is read alike by every reader.
int utf8Zeichen(const char *p, const char *ende, char32_t &zeichen)
{
    const auto b0 = uchar(*p);
    int laenge = 0;
    char32_t kleinstes = 0;
    // Two-byte leads begin at C2 because C0 and C1 could only start overlong forms. The mask keeps
    // the payload bits of the lead byte, and `kleinstes` is the first code point that needs this
    // length.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        laenge = 2;
        zeichen = b0 & 0x1F;
        kleinstes = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        laenge = 3;
        zeichen = b0 & 0x0F;
        kleinstes = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        laenge = 4;
        zeichen = b0 & 0x07;
        kleinstes = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to p[laenge - 1] without looking at the end.
    if (ende - p < laenge) return 0;
    for (int i = 1; i < laenge; ++i) {
        const auto b = uchar(p[i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: C3 A4 starts as 0x03 and becomes (0x03 << 6) | 0x24 =
        // 0xE4, "ä".
        zeichen = (zeichen << 6) | (b & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes require, so it is overlong; ED A0
    // 80 gives 0xD800, a surrogate.
    if (zeichen < kleinstes || zeichen > 0x10FFFF || (zeichen >= 0xD800 && zeichen <= 0xDFFF)) return 0;
    // The mask finds the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if ((zeichen >= 0xFDD0 && zeichen <= 0xFDEF) || (zeichen & 0xFFFE) == 0xFFFE) return 0;
    return laenge;
}

int hexWert(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the exact form KontaktCache::json writes, straight into contacts. Every step either
// reads what that form holds there, or gives up (false): other key orders, white space,
// numbers, unknown escapes, raw control characters, doubtful UTF-8 and the end of the input
// are all left to the general reader.
class Leser {
public:
    // Only pointers are kept, so the bytes must outlive the reader.
    explicit Leser(QByteArrayView json) : p_(json.data()), ende_(json.data() + json.size()) {}

    bool amEnde() const { return p_ == ende_; }

    // Whether `wort` comes next; passed over when it does.
    bool folgt(std::string_view wort)
    {
        // The length is compared first so that the view stays inside the input. On a mismatch the
        // position does not move, which lets callers try an alternative, such as "]" before an
        // entry.
        if (ende_ - p_ < qsizetype(wort.size()) || std::string_view(p_, wort.size()) != wort) return false;
        p_ += wort.size();
        return true;
    }

    // Scans to the closing quote and converts the span in one go. On false the position may
    // already have moved, so the caller has to give up rather than try something else here.
    bool text(QString &ergebnis)
    {
        if (p_ == ende_ || *p_ != '"') return false;
        const char *anfang = ++p_;
        bool ascii = true;
        while (p_ < ende_) {
            const auto c = uchar(*p_);
            if (c == '"') {
                const qsizetype laenge = p_ - anfang;
                ++p_;
                // Pure ASCII reads the same as Latin-1, which spares the UTF-8 decoding.
                ergebnis = ascii ? QString::fromLatin1(anfang, laenge) : QString::fromUtf8(anfang, laenge);
                return true;
            }
            // Nothing has been stored yet, so the slower path can start over at `anfang`.
            if (c == '\\') return textMitFolgen(anfang, ergebnis);
            if (c < 0x20) return false;
            if (c < 0x80) {
                ++p_;
                continue;
            }
            char32_t zeichen = 0;
            const int laenge = utf8Zeichen(p_, ende_, zeichen);
            if (laenge == 0) return false;
            ascii = false;
            p_ += laenge;
        }
        return false;
    }

    // A text, or null for none.
    bool optionalerText(std::optional<QString> &ergebnis)
    {
        if (folgt("null")) {
            ergebnis.reset();
            return true;
        }
        QString t;
        if (!text(t)) return false;
        ergebnis = std::move(t);
        return true;
    }

    bool wahrheitswert(bool &ergebnis)
    {
        if (folgt("true")) {
            ergebnis = true;
            return true;
        }
        if (folgt("false")) {
            ergebnis = false;
            return true;
        }
        return false;
    }

    bool rufnummer(KontaktRufnummer &nummer)
    {
        return folgt(R"({"nummer":)") && text(nummer.nummer) && folgt(R"(,"label":)") && text(nummer.label) &&
               folgt(R"(,"primaer":)") && wahrheitswert(nummer.primaer) && folgt("}");
    }

    // Expects a freshly constructed contact: numbers are appended, and a text whose key is absent
    // is not reset. After false it may be partly filled and must be discarded.
    bool kontakt(Kontakt &kontakt)
    {
        if (!folgt(R"({"id":)") || !text(kontakt.id)) return false;
        // Absent texts are left out; written by an earlier version, they may be null.
        struct Optional {
            std::string_view schluessel;
            std::optional<QString> Kontakt::*feld;
        };
        // The order matters, because each key is tried once. With "firma" ahead of "vorname", the
        // latter would be left unread and the test for "spam" below would fail.
        static constexpr Optional optionale[] = {{R"(,"vorname":)", &Kontakt::vorname},
                                                 {R"(,"nachname":)", &Kontakt::nachname},
                                                 {R"(,"firma":)", &Kontakt::firma},
                                                 {R"(,"typ":)", &Kontakt::typ}};
        for (const Optional &o : optionale)
            if (folgt(o.schluessel) && !optionalerText(kontakt.*(o.feld))) return false;
        if (!folgt(R"(,"spam":)") || !wahrheitswert(kontakt.spam) || !folgt(R"(,"rufnummern":[)")) return false;
        if (!folgt("]")) {
            // An entry must follow each comma, so a trailing one as in [{...},] is refused.
            do {
                KontaktRufnummer nummer;
                if (!rufnummer(nummer)) return false;
                kontakt.rufnummern.append(std::move(nummer));
            } while (folgt(","));
            if (!folgt("]")) return false;
        }
        if (!folgt("}")) return false;
        // A name as Kontakt::fromJson keeps it: without control and format characters.
        for (std::optional<QString> *name : {&kontakt.vorname, &kontakt.nachname, &kontakt.firma})
            if (*name) **name = ohneSteuerzeichen(**name);
        return true;
    }

private:
    // A text with escapes, read again from its start.
    bool textMitFolgen(const char *anfang, QString &ergebnis)
    {
        p_ = anfang;
        QString t;
        while (p_ < ende_) {
            const auto c = uchar(*p_);
            if (c == '"') {
                ++p_;
                ergebnis = std::move(t);
                return true;
            }
            if (c == '\\') {
                if (ende_ - p_ < 2) return false;
                const char folge = p_[1];
                p_ += 2;
                switch (folge) {
                case '"': t += u'"'; break;
                case '\\': t += u'\\'; break;
                case '/': t += u'/'; break;
                case 'b': t += u'\b'; break;
                case 'f': t += u'\f'; break;
                case 'n': t += u'\n'; break;
                case 'r': t += u'\r'; break;
                case 't': t += u'\t'; break;
                case 'u': {
                    if (ende_ - p_ < 4) return false;
                    char16_t einheit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int wert = hexWert(p_[i]);
                        if (wert < 0) return false;
                        // Four digits shift in from the right: for 00e4 the unit goes 0, 0, 0xE,
                        // 0xE4.
                        einheit = char16_t((einheit << 4) | wert);
                    }
                    p_ += 4;
                    // A UTF-16 unit as written: a pair of escaped surrogates gives the pair,
                    // a lone one stays alone.
                    t += QChar(einheit);
                    break;
                }
                default: return false;
                }
                continue;
            }
            if (c < 0x20) return false;
            if (c < 0x80) {
                t += QLatin1Char(char(c));
                ++p_;
                continue;
            }
            char32_t zeichen = 0;
            const int laenge = utf8Zeichen(p_, ende_, zeichen);
            if (laenge == 0) return false;
            p_ += laenge;
            // Code points above U+FFFF take two UTF-16 units: U+1F600 becomes D83D DE00.
            if (QChar::requiresSurrogates(zeichen)) {
                t += QChar(QChar::highSurrogate(zeichen));
                t += QChar(QChar::lowSurrogate(zeichen));
            } else {
                t += QChar(char16_t(zeichen));
            }
        }
        return false;
    }

    // The next unread byte. It never passes `ende_`, as every advance follows a check of what is
    // left.
    const char *p_;
    const char *ende_;
};

} // namespace

QByteArray KontaktCache::json(const QDateTime &aktualisiertAm, const QList<Kontakt> &kontakte)
{
    // The time has to come out in the form parseCacheTime() accepts, or neither route takes the
    // file back.
    QByteArray json = "{\"aktualisiertAm\":\"" + isoSecondsUtc(aktualisiertAm).toUtf8() + "\",\"kontakte\":[";
    for (qsizetype i = 0; i < kontakte.size(); ++i) {
        if (i > 0) json += ',';
        json += kontakte.at(i).toJson();
    }
    json += "]}";
    return json;
}

std::optional<KontaktCache> KontaktCache::lies(QByteArrayView json)
{
    if (std::optional<KontaktCache> cache = liesGeschrieben(json)) return cache;
    return liesJson(json);
}

std::optional<KontaktCache> KontaktCache::liesGeschrieben(QByteArrayView json)
{
    Leser leser(json);
    QString zeit;
    if (!leser.folgt(R"({"aktualisiertAm":)") || !leser.text(zeit) || !leser.folgt(R"(,"kontakte":[)"))
        return std::nullopt;
    const std::optional<QDateTime> aktualisiertAm = parseCacheTime(zeit);
    if (!aktualisiertAm) return std::nullopt;
    KontaktCache cache;
    cache.aktualisiertAm = *aktualisiertAm;
    // An empty book is written as [], so the closing bracket is tried before the first contact.
    if (!leser.folgt("]")) {
        do {
            Kontakt kontakt;
            if (!leser.kontakt(kontakt)) return std::nullopt;
            cache.kontakte.append(std::move(kontakt));
        } while (leser.folgt(","));
        if (!leser.folgt("]")) return std::nullopt;
    }
    // Bytes after the closing brace, even a newline, leave the decision to the general reader.
    if (!leser.folgt("}") || !leser.amEnde()) return std::nullopt;
    return cache;
}

// Looks its two keys up by name, so key order and white space do not matter and further keys are
// ignored.
std::optional<KontaktCache> KontaktCache::liesJson(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue time = object.value(QLatin1String("aktualisiertAm"));
    const QJsonValue kontakte = object.value(QLatin1String("kontakte"));
    // A missing key yields an undefined value, which fails these type checks too.
    if (!time.isString() || !kontakte.isArray()) return std::nullopt;
    KontaktCache cache;
    const std::optional<QDateTime> parsed = parseCacheTime(time.toString());
    if (!parsed) return std::nullopt;
    cache.aktualisiertAm = *parsed;
    for (const QJsonValue &entry : kontakte.toArray()) {
        std::optional<Kontakt> kontakt = Kontakt::fromJson(entry);
        if (!kontakt) return std::nullopt;
        cache.kontakte.append(std::move(*kontakt));
    }
    return cache;
}

} // namespace kavoro
