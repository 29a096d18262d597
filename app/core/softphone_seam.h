/*
 * Carries the calls that the controller's parts make through their narrow interfaces to the
 * controller or to another part, so that the parts need not know each other. One object serves all
 * these interfaces and holds no state beyond a reference to the controller. Each call looks up its
 * target at that moment, so a part must exist by the time a call reaches it, not when the seam is
 * built. Registration results pass from here to the starter and, for failures, to the service
 * account; the end of a call passes to settings, connection and dial jobs.
 */
#pragma once

// The parts' view of the Softphone: the few calls each part makes of the controller
// (the dial-job starter, the SIP registration, the connection keeper, the service account,
// handing calls on, the calls)
// and the starter's view of the dial-job manager. Inside the controller, since it reads
// the controller's state directly.

#include "softphone.h"

#include "core/anrufe.h"
#include "core/anrufregeln.h"
#include "core/connection_keeper.h"
#include "core/service_account.h"
#include "core/weiterleitung.h"
#include "engine/sip_engine_interface.h"
#include "features/waehlauftrag_manager.h"

namespace kavoro {

// Where several bases declare the same function, one override here answers for all of them. As a
// nested class it may read the Softphone's private members.
class Softphone::Seam : public WaehlauftragStarter::Phone,
                        public WaehlauftragStarter::Manager,
                        public SipRegistration::Phone,
                        public ConnectionKeeper::Phone,
                        public ServiceAccount::Phone,
                        public Weiterleitung::Phone,
                        public Anrufe::Phone {
public:
    // Stores the reference and touches no part, so the seam can be built before the parts that
    // receive it.
    explicit Seam(Softphone &phone) : phone_(phone) {}

    // Shared by the parts
    void log(const QString &line) override { phone_.appendLog(line); }
    bool hasCalls() const override { return phone_.anrufe_->hasCalls(); }
    // The account for complete settings, once the engine holds it.
    std::optional<int32_t> account() const override
    {
        // Incomplete settings hide the account even if accId() still holds one. callAccount()
        // further down leaves this check out.
        if (!phone_.sip_->settings().isComplete()) return std::nullopt;
        return phone_.sip_->accId();
    }
    void setRegistration(const RegistrationState &state) override { phone_.setRegistration(state); }
    RegistrationState registration() const override { return phone_.registration_; }
    void showMainWindow() override { phone_.showMainWindow(); }
    QString nameOfCall(const ActiveCall &call) const override { return phone_.nameOfCall(call); }
    QString domain() const override { return phone_.sip_->settings().domain; }

    // The dial-job starter
    bool canPlaceCall() const override { return phone_.anrufe_->canPlaceCall(); }
    // A dial job's call carries the job, never the user's caller-ID choice.
    void placeCall(const Waehlauftrag &auftrag) override
    {
        phone_.anrufe_->placeCall(auftrag.zielNummer, auftrag.id, std::nullopt);
    }
    void triggerRegistration(int32_t account) override
    {
        phone_.engine_.setRegistration(account, true);
        // Shown as registering at once, without waiting for the outcome of the request.
        phone_.setRegistration(RegistrationState::registering());
    }

    // The dial-job manager, for the starter
    bool waitsForStart(const QUuid &auftragId) const override
    {
        return phone_.waehlauftraege_->wartenAufStart().contains(auftragId);
    }
    bool finishStart(const QUuid &auftragId) override { return phone_.waehlauftraege_->finishStart(auftragId); }
    void report(const QUuid &auftragId, WaehlauftragStatus status, const QString &text) override
    {
        // The text goes along only with a failed or aborted job; a started one is reported by its
        // id alone.
        switch (status) {
        case WaehlauftragStatus::Gestartet: phone_.waehlauftraege_->reportGestartet(auftragId); break;
        case WaehlauftragStatus::Fehlgeschlagen: phone_.waehlauftraege_->reportFehlgeschlagen(auftragId, text); break;
        case WaehlauftragStatus::Abgebrochen: phone_.waehlauftraege_->reportAbgebrochen(auftragId, text); break;
        }
    }

    // The SIP registration
    void registered() override { phone_.starter_->registrationSucceeded(); }
    void registrationFailed(int statusCode, const QString &reason) override
    {
        // The starter hears of every failure passed in here, the service account only of those
        // with settings that came from the service. Manually entered settings are not its concern.
        phone_.starter_->registrationFailed(statusCode, reason);
        if (phone_.sip_->settings().source == SipSettingsSource::Zelvano)
            phone_.service_->reportRegistrationFailure(statusCode);
    }
    void accountRemoved() override { phone_.starter_->abandon(QStringLiteral("SIP-Konto entfernt"), false); }

    // The connection keeper
    bool hasConnection() const override { return phone_.engine_.isRunning() && phone_.sip_->settings().isComplete(); }
    bool isRinging() const override { return phone_.anrufe_->ringingCall().has_value(); }
    void setRegistering() override { phone_.setRegistration(RegistrationState::registering()); }
    void resume() override { phone_.waehlauftraege_->resume(); }

    // The service account
    void applySipSettings(const SipSettings &settings) override { phone_.sip_->apply(settings); }
    void sipRevoked() override { phone_.sip_->revoke(); }

    // Handing calls on
    QList<ActiveCall> calls() const override { return phone_.anrufe_->calls(); }
    void updateCall(qint32 callId, const std::function<void(ActiveCall &)> &change) override
    {
        phone_.anrufe_->updateCall(callId, change);
    }
    void setHold(qint32 callId, bool hold) override { phone_.anrufe_->setHold(callId, hold); }
    void answer(const ActiveCall &call) override { phone_.anrufe_->answer(call); }

    // The calls
    std::optional<int32_t> callAccount() const override { return phone_.sip_->accId(); }
    std::optional<QString> callerId() override
    {
        // A chosen number gives its id and Anonym the fixed word "anonym". Standard leaves the
        // switch and gives no value, the same as placeCall passes for a dial job.
        const AusgehendeRufnummer wahl = phone_.validAusgehendeRufnummer();
        switch (wahl.art()) {
        case AusgehendeRufnummer::Art::Rufnummer: return wahl.phoneNumberId();
        case AusgehendeRufnummer::Art::Anonym: return QStringLiteral("anonym");
        case AusgehendeRufnummer::Art::Standard: break;
        }
        return std::nullopt;
    }
    void setAnrufHinweis(const std::optional<AnrufHinweis> &hinweis) override { phone_.setAnrufHinweis(hinweis); }
    bool isNichtStoeren() const override { return phone_.isNichtStoeren(); }
    bool isApplicationActive() const override
    {
        // A missing main window counts as not active.
        return phone_.mainWindow_ && phone_.mainWindow_->isApplicationActive();
    }
    void catchUpConnection() override { phone_.connection_->catchUp(); }
    // Settings are applied only when idle is true, while the other two steps run after each call.
    // With idle false, pending settings stay where they are, but a missed network change and
    // deferred dial jobs are still looked at.
    void callGone(bool idle) override
    {
        // Comes first, so that the connection and the dial jobs work with the new settings rather
        // than the old ones.
        if (idle) phone_.sip_->applyPending();
        phone_.connection_->catchUp();
        phone_.waehlauftraege_->retryDeferred();
    }

private:
    // Not owned: the seam must not be used after the Softphone is gone.
    Softphone &phone_;
};

} // namespace kavoro
