#pragma once

// The phone's calls: the published list of calls, what the user does with them (dialling,
// answering, hanging up, hold, mute, DTMF), the one way an outgoing call starts (for the
// user's dialling and for dial jobs), and what the bridge reports about them afterwards
// (incoming calls refused, ringing or waiting; call states up to the end with its notice
// and call-list entry; media), with the tidying up after a call has gone. The decisions
// are the call rules' (anrufregeln.h); this type carries them out on the engine.
//
// It knows the controller only through the small interface below, and drives the parts
// of a call it is handed (tones, notifications, the call list, the sound devices, handing
// calls on, the dial-job starter).

#include "domain/active_call.h"
#include "domain/anruf_hinweis.h"
#include "domain/registration_state.h"
#include "engine/sip_event.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace kavoro {

class Anrufliste;
class Anruftoene;
class AudioDeviceSelection;
class Clock;
class MissedCallNotifier;
class SipEngineInterface;
class WaehlauftragStarter;
class Weiterleitung;

class Anrufe : public QObject {
    Q_OBJECT
public:
    // What call handling asks of the phone.
    class Phone {
    public:
        virtual ~Phone() = default;
        virtual RegistrationState registration() const = 0;
        // The bridge's account that calls are placed on; none before the engine holds one.
        virtual std::optional<int32_t> callAccount() const = 0;
        // The SIP domain that numbers are dialled at.
        virtual QString domain() const = 0;
        // The caller ID the user chose for a dialled call; none for the standard number.
        virtual std::optional<QString> callerId() = 0;
        // The notice on the phone screen about a call that did not start or end as meant.
        virtual void setAnrufHinweis(const std::optional<AnrufHinweis> &hinweis) = 0;
        virtual bool isNichtStoeren() const = 0;
        // The contact's name for the call's party, else its display name.
        virtual QString nameOfCall(const ActiveCall &call) const = 0;
        virtual bool isApplicationActive() const = 0;
        virtual void showMainWindow() = 0;
        // A network change passed over while a call rang is made up.
        virtual void catchUpConnection() = 0;
        // A call has gone: settings that waited for a line without calls (`idle`) apply,
        // a network change and deferred dial jobs are made up.
        virtual void callGone(bool idle) = 0;
        virtual void log(const QString &line) = 0;
    };

    // The parts of a call; each must outlive this object.
    struct Parts {
        Anruftoene &tones;
        MissedCallNotifier &notifications;
        Anrufliste &anrufliste;
        AudioDeviceSelection &audio;
        Weiterleitung &weiterleitung;
        WaehlauftragStarter &starter;
    };

    Anrufe(SipEngineInterface &engine, Clock &clock, Phone &phone, Parts parts, QObject *parent = nullptr);

    // The calls the screens show, in the order they came.
    QList<ActiveCall> calls() const { return calls_; }
    // A call being placed counts: the line is taken from the moment it goes to the engine.
    bool hasCalls() const { return placing_ || !calls_.isEmpty(); }

    // Queries: the call rules asked with these calls.
    std::optional<ActiveCall> activeCall() const;
    std::optional<ActiveCall> heldCall() const;
    std::optional<ActiveCall> ringingCall() const;
    std::optional<ActiveCall> currentCall() const;
    std::optional<ActiveCall> otherCall() const;
    std::optional<ActiveCall> waitingCall() const;
    std::optional<ActiveCall> callWithId(qint32 callId) const;
    bool canPlaceCall() const;
    bool hasTwoConnectedCalls() const;

    // Operations
    // True when the number went to the engine: the call appears once the engine has
    // built it. A refused number, or a line that cannot take a call, gives false.
    bool dial(const QString &number);
    // The one way an outgoing call starts: for the user's dialling and for dial jobs.
    bool placeCall(const QString &number, const std::optional<QUuid> &auftragId,
                   const std::optional<QString> &callerId);
    void answer(const ActiveCall &call);
    void hangup(const ActiveCall &call);
    void setHold(qint32 callId, bool hold);
    void toggleMute();
    void sendDTMF(const QString &digits);
    // One call changed in place (nothing when the call is gone).
    void updateCall(qint32 callId, const std::function<void(ActiveCall &)> &change);

    // What the bridge reports about calls.
    void handleIncomingCall(const IncomingCallEvent &event);
    void handleCallState(const CallStateEvent &event);
    void handleMediaState(const CallMediaStateEvent &event);

signals:
    void changed();

private:
    // What follows the bridge's answer to a call being placed.
    void callPlaced(int32_t result, const QString &number, const QString &uri, const std::optional<QUuid> &auftragId,
                    const std::optional<QString> &callerId, std::optional<qint32> gehalten);
    void setCalls(const QList<ActiveCall> &calls);
    void removeCall(qint32 callId);
    void detachSoundDeviceIfIdle();
    void reapplyMute(qint32 callId);
    void endCall(const ActiveCall &call, const CallStateEvent &event);
    // Tidies up after a call has gone: tones, a held call left alone, the sound device.
    void afterCallsChanged();
    // Everything kept per call identifier, once the call is gone.
    void forgetCall(qint32 callId);

    SipEngineInterface &engine_;
    Clock &clock_;
    Phone &phone_;
    Parts parts_;
    QList<ActiveCall> calls_;
    // From handing a call to the engine until its answer.
    bool placing_ = false;
    // Incoming calls refused on arrival: the bridge still reports their states up to the
    // end, and they must neither come back as calls nor end as a second call-list entry.
    QSet<qint32> refusedCalls_;
};

} // namespace kavoro
