#pragma once

// The decoded form of one bridge event. Decoding is strict per record and lenient on
// the type: an unheard-of type still gives a value (UnknownEvent), but a known type
// whose record breaks its rules gives none.

#include "domain/call_state.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

namespace kavoro {

struct EngineStateEvent {
    QString state;
    std::optional<QString> pjVersion;
    bool operator==(const EngineStateEvent &) const = default;
};

struct RegStateEvent {
    qint64 accId = 0;
    bool active = false;
    qint64 statusCode = 0;
    QString reason;
    QString uri;
    bool operator==(const RegStateEvent &) const = default;
};

struct IncomingCallEvent {
    qint64 callId = 0;
    qint64 accId = 0;
    QString remoteUri;
    QString remoteContact;
    std::optional<QString> callIdHeader;
    std::optional<QString> ringtone;
    bool operator==(const IncomingCallEvent &) const = default;
};

struct CallStateEvent {
    qint64 callId = 0;
    qint64 accId = 0;
    CallState state = CallState::Unknown;
    qint64 lastStatus = 0;
    QString lastReason;
    QString remoteUri;
    bool incoming = false;
    qint64 connectDurationMs = 0;
    bool operator==(const CallStateEvent &) const = default;
};

struct CallMediaStateEvent {
    qint64 callId = 0;
    bool audioActive = false;
    bool localHold = false;
    bool remoteHold = false;
    bool operator==(const CallMediaStateEvent &) const = default;
};

struct TransferStatusEvent {
    qint64 callId = 0;
    qint64 statusCode = 0;
    QString reason;
    bool isFinal = false;
    bool operator==(const TransferStatusEvent &) const = default;
};

struct TransferRequestEvent {
    qint64 callId = 0;
    QString dstUri;
    bool operator==(const TransferRequestEvent &) const = default;
};

struct DtmfEvent {
    qint64 callId = 0;
    QString digit;
    bool operator==(const DtmfEvent &) const = default;
};

struct LogEvent {
    qint64 level = 0;
    QString msg;
    bool operator==(const LogEvent &) const = default;
};

struct ErrorEvent {
    QString title;
    QString reason;
    qint64 status = 0;
    bool operator==(const ErrorEvent &) const = default;
};

struct IpChangeEvent {
    qint64 op = 0;
    qint64 status = 0;
    qint64 accId = -1;
    qint64 callId = -1;
    bool done = false;
    bool operator==(const IpChangeEvent &) const = default;
};

// An event whose type text names none of the known types; carries that text.
struct UnknownEvent {
    QString type;
    bool operator==(const UnknownEvent &) const = default;
};

class SipEvent {
public:
    using Value = std::variant<EngineStateEvent, RegStateEvent, IncomingCallEvent, CallStateEvent, CallMediaStateEvent,
                               TransferStatusEvent, TransferRequestEvent, DtmfEvent, LogEvent, ErrorEvent,
                               IpChangeEvent, UnknownEvent>;

    SipEvent() = default;
    template <typename Record>
    requires(!std::is_same_v<std::decay_t<Record>, SipEvent> && std::is_constructible_v<Value, Record>)
        SipEvent(Record record)
        : value_(std::move(record))
    {
    }

    // One event text exactly as the bridge delivered it. None when the text is not a
    // JSON object, has no string "type", or is of a known type whose record fails.
    static std::optional<SipEvent> parse(const QByteArray &text);

    const Value &value() const { return value_; }
    template <typename Record> const Record *get() const { return std::get_if<Record>(&value_); }
    // The event type text: "reg_state", ..., or the unknown type's own text.
    QString typeText() const;

    bool operator==(const SipEvent &) const = default;

private:
    Value value_;
};

} // namespace kavoro

Q_DECLARE_METATYPE(kavoro::SipEvent)
