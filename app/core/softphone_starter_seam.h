/*
 * Passes the starter's questions and orders straight to a Softphone's own members, one object
 * serving as both the phone and the manager. It keeps no state beyond the reference, so each
 * answer reflects the Softphone at that moment.
 */
#pragma once

// The dial-job starter's view of the Softphone and of its dial-job manager. Inside the
// controller, since it reads the controller's state directly.

#include "softphone.h"

#include "engine/sip_engine_interface.h"
#include "features/waehlauftrag_manager.h"

namespace kavoro {

class Softphone::StarterSeam : public WaehlauftragStarter::Phone, public WaehlauftragStarter::Manager {
public:
    explicit StarterSeam(Softphone &phone) : phone_(phone) {}

    std::optional<int32_t> account() const override
    {
        // With incomplete settings the account identifier is withheld even if accId_ holds one;
        // canStart then refuses jobs and start settles them as failed.
        if (!phone_.settings_.isComplete()) return std::nullopt;
        return phone_.accId_;
    }
    RegistrationState registration() const override { return phone_.registration_; }
    bool hasCalls() const override { return !phone_.calls_.isEmpty(); }
    bool canPlaceCall() const override { return phone_.canPlaceCall(); }
    // A dial job's call carries the job, never the user's caller-ID choice.
    void placeCall(const Waehlauftrag &auftrag) override
    {
        phone_.placeCall(auftrag.zielNummer, auftrag.id, std::nullopt);
    }
    void triggerRegistration(int32_t account) override
    {
        phone_.engine_.setRegistration(account, true);
        // Set here without waiting for the engine's event, so a second job arriving meanwhile sees
        // Registering and does not trigger another registration.
        phone_.setRegistration(RegistrationState::registering());
    }
    void showMainWindow() override { phone_.showMainWindow(); }
    void log(const QString &line) override { phone_.appendLog(line); }

    bool waitsForStart(const QUuid &auftragId) const override
    {
        return phone_.waehlauftraege_->wartenAufStart().contains(auftragId);
    }
    bool finishStart(const QUuid &auftragId) override { return phone_.waehlauftraege_->finishStart(auftragId); }
    void report(const QUuid &auftragId, WaehlauftragStatus status, const QString &text) override
    {
        // The text reaches the manager only for failed and aborted jobs; a started job has none to
        // pass on, and other statuses do nothing.
        switch (status) {
        case WaehlauftragStatus::Gestartet: phone_.waehlauftraege_->reportGestartet(auftragId); break;
        case WaehlauftragStatus::Fehlgeschlagen: phone_.waehlauftraege_->reportFehlgeschlagen(auftragId, text); break;
        case WaehlauftragStatus::Abgebrochen: phone_.waehlauftraege_->reportAbgebrochen(auftragId, text); break;
        }
    }

private:
    Softphone &phone_;
};

} // namespace kavoro
