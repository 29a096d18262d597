#include "domain/phone_number.h"

#include "domain/remote_text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace kavoro {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDialable(QChar c)
{
    return isAsciiDigit(c) || c == u'+' || c == u'*' || c == u'#';
}

// The text's dialable characters with every decimal digit written as its ASCII digit;
// `refused` (when given) tells whether any other character was met.
QString dialableForm(const QString &text, bool *refused)
{
    QString kept;
    kept.reserve(text.size());
    if (refused) *refused = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t scalar = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : char32_t(c.unicode());
        if (pair) ++i;
        if (const QChar digit = asciiZiffer(scalar); !digit.isNull()) {
            kept += digit;
        } else if (!pair && isDialable(c)) {
            kept += c;
        } else if (refused) {
            *refused = true;
        }
    }
    return kept;
}

// The user part of the first SIP URI in `text`, or the scheme word when the user part
// is empty; `text` unchanged without a SIP URI.
QString reduceToSipUserPart(const QString &text)
{
    static const QRegularExpression uri(QStringLiteral("(sips?):([^@;>]*)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = uri.match(text);
    if (!match.hasMatch()) return text;
    const QString user = match.captured(2);
    return user.isEmpty() ? match.captured(1) : user;
}

// The number written with its digits: international as "+" and the digits, national
// ("0...", "00...") turned into the international form; none without digits.
std::optional<QString> normalisedFromDigits(const QString &digits, bool international, const QString &countryCode)
{
    if (digits.isEmpty()) return std::nullopt;

    auto withoutLeadingZeros = [](const QString &s) {
        qsizetype i = 0;
        while (i < s.size() && s.at(i) == u'0') ++i;
        return s.mid(i);
    };

    if (international) return u'+' + withoutLeadingZeros(digits);
    if (digits.startsWith(QLatin1String("00"))) {
        const QString rest = withoutLeadingZeros(digits.mid(2));
        if (rest.isEmpty()) return std::nullopt;
        return u'+' + rest;
    }
    if (digits.startsWith(u'0')) {
        const QString rest = withoutLeadingZeros(digits);
        if (rest.isEmpty()) return std::nullopt;
        return u'+' + countryCode + rest;
    }
    if (digits.size() <= 6) return digits;
    if (digits.startsWith(countryCode) && digits.size() >= countryCode.size() + 7) return u'+' + digits;
    return u'+' + countryCode + digits;
}

} // namespace

std::optional<QString> normalisiereRufnummer(const std::optional<QString> &nummer, const QString &countryCode)
{
    if (!nummer) return std::nullopt;
    QString text = nummer->trimmed();
    if (text.isEmpty()) return std::nullopt;

    if (text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) text = text.mid(4);
    // A SIP URI has its colon; most numbers have none and skip the pattern.
    if (text.contains(u':')) text = reduceToSipUserPart(text);
    text.replace(QLatin1String("%2B"), QLatin1String("+"), Qt::CaseInsensitive);

    // Lower case keeps the length of a text without "İ", and with one it holds an "i" that
    // neither word has: only texts of their lengths can be them.
    if (text.size() == 9 || text.size() == 7) {
        const QString lower = text.toLower();
        if (lower == QLatin1String("anonymous") || lower == QLatin1String("unknown")) return std::nullopt;
    }

    const bool international = text.startsWith(u'+');
    // "+49 (0)30" is a common way of writing the national zero that must not be dialled.
    if (international) text.remove(QLatin1String("(0)"));

    // Walk user-perceived characters: a digit with a combining mark is not a digit.
    QString digits;
    static const QString separators = QStringLiteral(" -/().+");
    if (isAscii(text)) {
        // Plain ASCII, as numbers mostly are: every character stands alone, but for CR LF,
        // and neither of those is a digit or separator.
        for (const QChar c : std::as_const(text)) {
            if (isAsciiDigit(c))
                digits += c;
            else if (!separators.contains(c))
                return text;
        }
        return normalisedFromDigits(digits, international, countryCode);
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView ch = QStringView(text).mid(start, end - start);
        start = end;
        if (ch.size() == 1 && isAsciiDigit(ch.front())) {
            digits += ch.front();
            continue;
        }
        if (ch.size() == 1 && separators.contains(ch.front())) continue;
        // Letters, "*", "#", tabs, other scripts' digits: not a plain number, show it as cleaned.
        return text;
    }
    return normalisedFromDigits(digits, international, countryCode);
}

QChar asciiZiffer(char32_t scalar)
{
    if (QChar::category(scalar) != QChar::Number_DecimalDigit) return QChar();
    const int value = QChar::digitValue(scalar);
    if (value < 0 || value > 9) return QChar();
    return QChar(char16_t(u'0' + value));
}

QString waehlbareZeichen(const QString &text)
{
    return dialableForm(text, nullptr);
}

namespace {

// A host name (letters, digits, "-", "."), an IPv4 address or a bracketed IPv6 address,
// optionally with a port: nothing that could end the URI or add parameters.
bool isPlainHost(const QString &domain)
{
    static const QRegularExpression host(
        QStringLiteral("\\A(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?\\z"));
    return host.match(domain).hasMatch();
}

} // namespace

std::optional<QString> sipUriFuerMailbox(const QString &domain, QString *error)
{
    if (!isPlainHost(domain)) {
        if (error) *error = QStringLiteral("SIP-Domain ungueltig");
        return std::nullopt;
    }
    return QStringLiteral("sip:voicemail@") + domain;
}

std::optional<QString> sipUriFuerRufnummer(const QString &nummer, const QString &domain, QString *error)
{
    auto refuse = [error](const QString &why) -> std::optional<QString> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (nummer.isEmpty()) return refuse(QStringLiteral("Rufnummer ist leer"));
    bool refused = false;
    QString user = dialableForm(nummer, &refused);
    if (refused) return refuse(QStringLiteral("Rufnummer enthaelt nicht waehlbare Zeichen"));
    if (user.size() > maxWaehlbareZeichen) return refuse(QStringLiteral("Rufnummer zu lang"));
    if (!isPlainHost(domain)) return refuse(QStringLiteral("SIP-Domain ungueltig"));

    // "#" would start a URI fragment; the user part carries it escaped.
    user.replace(u'#', QLatin1String("%23"));
    return QStringLiteral("sip:") + user + u'@' + domain;
}

std::optional<QString> waehlnummer(const QString &eingabe, QString *error)
{
    if (error) error->clear();
    auto refuse = [error](const QString &why) -> std::optional<QString> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Thousands of characters are no number; they are not walked character by character.
    if (eingabe.size() > 16 * maxWaehlbareZeichen) return refuse(QStringLiteral("Rufnummer zu lang"));

    // Invisible characters (direction marks that web pages and address books put around
    // numbers, zero-width spaces) are no part of what a person sees or means to dial.
    QString text = bereinigterText(eingabe);
    // The national zero in brackets after the country code is written, not dialled.
    static const QRegularExpression nationalZero(QStringLiteral("\\A(\\+|00)([0-9]{1,3})\\s*\\(0\\)"));
    text.replace(nationalZero, QStringLiteral("\\1\\2"));

    QString kept;
    kept.reserve(text.size());
    for (const QChar c : std::as_const(text))
        if (!c.isSpace() && c != u'(' && c != u')' && c != u'.' && c != u'-' && c != u'/') kept += c;
    if (kept.isEmpty()) return std::nullopt;

    bool refused = false;
    const QString number = dialableForm(kept, &refused);
    if (refused) return refuse(QStringLiteral("Rufnummer enthaelt nicht waehlbare Zeichen"));
    if (number.size() > maxWaehlbareZeichen) return refuse(QStringLiteral("Rufnummer zu lang"));
    return number;
}

QString rufnummerAusUserPart(const QString &userPart)
{
    if (!userPart.contains(u'%')) return bereinigterText(userPart);
    // Only "%" with two hex digits is an escape; any other "%" stays as it stands.
    const QByteArray bytes = userPart.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '%' && i + 2 < bytes.size() && isHex(bytes.at(i + 1)) && isHex(bytes.at(i + 2))) {
            decoded += QByteArray::fromHex(bytes.mid(i + 1, 2));
            i += 2;
        } else {
            decoded += bytes.at(i);
        }
    }
    // Bytes that are no UTF-8 become U+FFFD, never lost text.
    return bereinigterText(QString::fromUtf8(decoded));
}

} // namespace kavoro
