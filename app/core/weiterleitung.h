#pragma once

// Handing calls on: a blind transfer of the current call to a typed number, the attended
// transfer that joins the held and the active call ("Verbinden"), and forwarding to a
// voice agent or the mailbox, for a ringing call once it has been answered. It follows the
// engine's transfer reports: a failed transfer leaves the calls free to be handled again.

#include "core/weiterleitungsziel.h"
#include "domain/active_call.h"
#include "engine/sip_event.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kavoro {

class SipEngineInterface;

class Weiterleitung {
public:
    // What handing calls on needs of the phone.
    class Phone {
    public:
        virtual ~Phone() = default;
        virtual QList<ActiveCall> calls() const = 0;
        virtual void updateCall(qint32 callId, const std::function<void(ActiveCall &)> &change) = 0;
        virtual void setHold(qint32 callId, bool hold) = 0;
        virtual void answer(const ActiveCall &call) = 0;
        // The contact's name for the call's party, else its display name.
        virtual QString nameOfCall(const ActiveCall &call) const = 0;
        // The SIP domain that numbers are dialled at.
        virtual QString domain() const = 0;
        virtual void log(const QString &line) = 0;
    };

    Weiterleitung(SipEngineInterface &engine, Phone &phone);

    void transfer(const QString &number);
    void connectCalls();
    // A connected call is handed on at once; a ringing one is answered first and handed on
    // once connected.
    void answerAndForward(const ActiveCall &call, const Weiterleitungsziel &ziel);
    // A call is connected: handed on if that was asked for with its answer.
    void callConfirmed(qint32 callId);
    // The answer failed: a forwarding asked for with it must not fire on a later plain answer.
    void answerFailed(qint32 callId);
    void handleStatus(const TransferStatusEvent &event);
    // Everything kept for the call, once it is gone.
    void forget(qint32 callId);

private:
    void forward(const ActiveCall &call, const Weiterleitungsziel &ziel);
    std::optional<ActiveCall> callWithId(qint32 callId) const;

    SipEngineInterface &engine_;
    Phone &phone_;
    // The two calls joined by an attended transfer: a failure of one clears both.
    QHash<qint32, qint32> verbindungsPartner_;
    // Bridge call identifier -> where the call is handed on once it is connected.
    QHash<qint32, Weiterleitungsziel> nachAnnahme_;
};

} // namespace kavoro
