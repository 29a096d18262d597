#pragma once

// The phase of the service account's state machine, as the screens read and compare it.

#include <QDateTime>
#include <QString>

namespace kavoro {

class ZelvanoPhase {
public:
    enum class Kind { WartetAufFreigabe, Blocked, SignedOut, SigningIn, Provisioning, Ready, SessionExpired };

    // A pairing code waits for approval in the dashboard until `until`.
    static ZelvanoPhase wartetAufFreigabe(const QDateTime &until)
    {
        return ZelvanoPhase(Kind::WartetAufFreigabe, until, {});
    }
    // The account cannot be used; `reason` is the German text to show.
    static ZelvanoPhase blocked(const QString &reason) { return ZelvanoPhase(Kind::Blocked, {}, reason); }
    static ZelvanoPhase signedOut() { return ZelvanoPhase(Kind::SignedOut, {}, {}); }
    static ZelvanoPhase signingIn() { return ZelvanoPhase(Kind::SigningIn, {}, {}); }
    static ZelvanoPhase provisioning() { return ZelvanoPhase(Kind::Provisioning, {}, {}); }
    static ZelvanoPhase ready() { return ZelvanoPhase(Kind::Ready, {}, {}); }
    static ZelvanoPhase sessionExpired() { return ZelvanoPhase(Kind::SessionExpired, {}, {}); }

    Kind kind() const { return kind_; }
    QDateTime until() const { return until_; }
    QString reason() const { return reason_; }

    // Same case and, for the two cases that carry one, the same payload.
    bool operator==(const ZelvanoPhase &other) const = default;

private:
    ZelvanoPhase(Kind kind, QDateTime until, QString reason)
        : kind_(kind), until_(std::move(until)), reason_(std::move(reason))
    {
    }

    Kind kind_;
    QDateTime until_;
    QString reason_;
};

} // namespace kavoro
