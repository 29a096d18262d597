#pragma once

#include <QString>

namespace kavoro {

// The state of the SIP account's registration. Only `Failed` carries a code and a
// reason; the factories keep them empty for every other case, so equality is plain.
class RegistrationState {
public:
    enum class Case { Failed, Unregistered, Registering, Registered };

    // The Softphone's initial value.
    RegistrationState() = default;

    // `code` is the SIP status of the failed attempt, or the bridge's (negative) result
    // when adding the account failed; `reason` is kept exactly as given.
    static RegistrationState failed(int code, const QString &reason);
    static RegistrationState unregistered() { return RegistrationState(Case::Unregistered); }
    static RegistrationState registering() { return RegistrationState(Case::Registering); }
    static RegistrationState registered() { return RegistrationState(Case::Registered); }

    Case kind() const { return case_; }
    int code() const { return code_; }
    QString reason() const { return reason_; }

    // The German status line of the sidebar, settings and phone screen.
    QString statusText() const;

    bool operator==(const RegistrationState &other) const = default;

private:
    explicit RegistrationState(Case c) : case_(c) {}

    Case case_ = Case::Unregistered;
    int code_ = 0;
    QString reason_;
};

} // namespace kavoro
