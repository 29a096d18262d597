#pragma once

// Pairing by code: the user has the service's dashboard show a code, enters it here (or pastes
// a link that carries it) and approves this computer in the dashboard. This file holds what a
// valid code is, how the user's input becomes one, and the two answers of the service's
// pairing function "softphone-kopplung". The flow that uses them is ZelvanoAccount::startKopplung.

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavoro::SoftphoneKopplung {

// The 31 characters a code is made of: digits 2-9 and capitals without I, L and O, so that
// nothing can be misread (0/O, 1/I/L).
inline constexpr char kAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr int kCodeLength = 8;

bool isCodeCharacter(QChar c);

// The 8-character code in the user's input: a link's "code" parameter when the input holds
// one, else the input itself; upper-cased, hyphens and white space dropped. Nothing when the
// result is not exactly 8 characters of the alphabet. Pure; any thread.
std::optional<QString> normalizeCode(const QString &input);

// The value of the first query parameter named "code" (any case) of the link in `text`, or of
// the bare query "code=..." itself; nothing when `text` does not contain "code=" or no
// candidate yields a non-empty value.
std::optional<QString> codeFromLink(const QString &text);

// The answer to the submit request ("aktion": "einreichen").
struct Einreichung {
    QString kopplungId;
    // Issued for this one pairing and sent back with every poll. Kept in memory for the run
    // only; never stored, shown or logged.
    QString geraeteGeheimnis;
    QDateTime laeuftAb;
    std::optional<qint64> abfrageIntervallS;

    bool operator==(const Einreichung &) const = default;
    static std::optional<Einreichung> fromJson(const QJsonValue &value);
};

// The answer to a poll request ("aktion": "abholen").
struct Ergebnis {
    // "wartet", "freigegeben", "abgelehnt", "abgelaufen"; anything else is a failed pairing.
    QString status;
    // With "freigegeben": the one-time token that is redeemed for a session.
    std::optional<QString> tokenHash;
    std::optional<QString> email;
    std::optional<qint64> abfrageIntervallS;

    bool operator==(const Ergebnis &) const = default;
    static std::optional<Ergebnis> fromJson(const QJsonValue &value);
};

} // namespace kavoro::SoftphoneKopplung
