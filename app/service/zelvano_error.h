#pragma once

// The failure of a request to the Zelvano service and the German texts shown for it.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace kavoro {

class ZelvanoError {
public:
    enum class Kind { Network, Auth, Server, SessionExpired };

    static ZelvanoError network(const QString &text) { return ZelvanoError(Kind::Network, 0, text); }
    static ZelvanoError auth(const QString &text) { return ZelvanoError(Kind::Auth, 0, text); }
    static ZelvanoError server(int status, const QString &message)
    {
        return ZelvanoError(Kind::Server, status, message);
    }
    static ZelvanoError sessionExpired() { return ZelvanoError(Kind::SessionExpired, 0, QString()); }

    Kind kind() const { return kind_; }
    // What went wrong (network), the message to show (auth, server); empty for sessionExpired.
    QString text() const { return text_; }
    int status() const { return status_; }

    // The start of every `network` text for an answer that arrived but does not decode
    // ("unerwartete Antwort von contacts", "... der Anmeldung", "... der Kopplung").
    static inline const QString unerwarteteAntwortPrefix = QStringLiteral("unerwartete Antwort");

    // The German description shown to the user.
    QString description() const;

    bool operator==(const ZelvanoError &other) const = default;

private:
    ZelvanoError(Kind kind, int status, QString text) : kind_(kind), status_(status), text_(std::move(text)) {}

    Kind kind_;
    int status_;
    QString text_;
};

// Any way a service request can end without its answer: a ZelvanoError, a cancellation,
// or another failure before sending (a body the JSON writer refuses).
class ZelvanoFailure {
public:
    enum class Kind { Service, Cancelled, Other };

    ZelvanoFailure(const ZelvanoError &error) : kind_(Kind::Service), error_(error) {} // NOLINT: implicit on purpose
    static ZelvanoFailure cancelled() { return ZelvanoFailure(Kind::Cancelled, QString()); }
    static ZelvanoFailure other(const QString &description) { return ZelvanoFailure(Kind::Other, description); }

    Kind kind() const { return kind_; }
    bool isCancelled() const { return kind_ == Kind::Cancelled; }
    // The service error, when this is one.
    const std::optional<ZelvanoError> &error() const { return error_; }
    bool isSessionExpired() const { return error_ && error_->kind() == ZelvanoError::Kind::SessionExpired; }
    // The description of the failure: the service error's, else the failure's own.
    QString description() const;

    bool operator==(const ZelvanoFailure &other) const = default;

private:
    ZelvanoFailure(Kind kind, QString description) : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::optional<ZelvanoError> error_;
    QString description_;
};

// The German text shown for a failed sign-in, pairing, provisioning or sign-out (and used
// for the reason of a blocked account).
QString zelvanoErrorMessage(const ZelvanoFailure &failure);

// The value of a service request, or why there is none.
template <class T> class ZelvanoResult {
public:
    ZelvanoResult(T value) : v_(std::in_place_index<0>, std::move(value)) {} // NOLINT: implicit on purpose
    ZelvanoResult(ZelvanoFailure failure) : v_(std::in_place_index<1>, std::move(failure)) {}       // NOLINT
    ZelvanoResult(const ZelvanoError &error) : v_(std::in_place_index<1>, ZelvanoFailure(error)) {} // NOLINT

    bool ok() const { return v_.index() == 0; }
    const T &value() const { return std::get<0>(v_); }
    T &value() { return std::get<0>(v_); }
    const ZelvanoFailure &failure() const { return std::get<1>(v_); }

private:
    std::variant<T, ZelvanoFailure> v_;
};

} // namespace kavoro
