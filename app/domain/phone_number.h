#pragma once

#include <QString>

#include <optional>

namespace kavoro {

// Turns a SIP or tel URI, a typed number or a phone-book number into one canonical form
// for comparison and display: "+" and digits (international), up to six digits
// (an extension or short number, as typed), or, when the text holds characters that
// are neither digits nor separators, the cleaned text itself. No value when there is
// nothing to call or show. `countryCode` is digits without "+" (always "49" in practice).
std::optional<QString> normalisiereRufnummer(const std::optional<QString> &nummer, const QString &countryCode);

// The ASCII digit of a decimal digit of any script ("３" full-width, "٣" Arabic-Indic,
// "3" itself); a null QChar for anything else, numeric signs such as "½", "²" or "①"
// included: they are no digit of a number and have no single digit to stand for.
QChar asciiZiffer(char32_t scalar);

// Keeps only the characters that may be dialled, in their order: the decimal digits of
// every script, each written as its ASCII digit (so "+49 ３０" keeps all its digits and
// dials as "+4930"), and "+", "*" and "#". Everything else is dropped, numeric signs such
// as "½" or "①" included: they are not dialable and must never reach a SIP URI.
QString waehlbareZeichen(const QString &text);

// No number is longer than this many dialable characters; longer text is refused before
// anything reaches the SIP stack, which takes seconds over thousands of digits.
inline constexpr qsizetype maxWaehlbareZeichen = 64;

// The one way a number becomes a SIP URI: "sip:" + number + "@" + domain. The number
// must be non-empty, at most maxWaehlbareZeichen long and made only of dialable characters ("0"-"9", "+", "*", "#"; a
// decimal digit of another script counts as its ASCII digit and is written as that);
// "#" is escaped as "%23" in the user part. The domain must be a plain host name,
// IPv4 address or bracketed IPv6 address, optionally with ":port". Anything else is
// refused (no value, `error` names why) and no call may be placed with it.
std::optional<QString> sipUriFuerRufnummer(const QString &nummer, const QString &domain, QString *error = nullptr);

// The number to dial for a text a person typed, pasted or stored, written as numbers are
// usually written: control and format characters (invisible marks) are dropped, "(0)" right
// after a leading country code ("+49 (0)30 ...", "0049 (0)30") too, then brackets, dots,
// white space, "-" and "/"; what is left must be dialable
// as for the URI builder ("(030) 765 43 21" dials 0307654321). No value for text that is
// only separators (`error` left empty: nothing to dial) and for text with other
// characters or too many digits (`error` says why: a refusal the user must see). The
// number is returned with ASCII digits, never escaped.
std::optional<QString> waehlnummer(const QString &eingabe, QString *error = nullptr);

// The number a URI's user part stands for, as a person reads and dials it: percent
// escapes undone ("%23" is "#", "%2A" is "*"), control and format characters removed,
// trimmed. Every number that comes back from a URI (a caller, a placed call, a stored
// call-list entry) goes through here; escaping belongs to the URI builder alone.
QString rufnummerAusUserPart(const QString &userPart);

// The mailbox of the account: the fixed user "voicemail" at the account's domain, the
// domain checked as above. The mailbox is not a number, so it never passes through the
// number builder.
std::optional<QString> sipUriFuerMailbox(const QString &domain, QString *error = nullptr);

} // namespace kavoro
