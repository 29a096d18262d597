/*
 * Decodes one JSON event text from the bridge into a typed SipEvent and gives the type text back
 * for a decoded event. SipEvent::parse checks the JSON, looks up the "type" member in a constant
 * table and passes the object to the matching reader, which fills one record of the variant or
 * gives none. The way back, typeText, uses the variant's index as a position in the same table, so
 * table and variant have to stay in the same order.
 */
#include "sip_event.h"

#include "json_fields.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kavoro {

namespace {

// Each reader gives none as soon as one member breaks its rule.

std::optional<SipEvent> readEngineState(const QJsonObject &o)
{
    auto state = json::text(o, "state");
    // Two levels of absence meet here: an empty result rejects the whole event, while a filled one
    // goes into a field that is itself optional.
    auto pjVersion = json::optionalText(o, "pj_version");
    if (!state || !pjVersion) return std::nullopt;
    return SipEvent(EngineStateEvent{*state, *pjVersion});
}

std::optional<SipEvent> readRegState(const QJsonObject &o)
{
    auto accId = json::integer(o, "acc_id");
    auto active = json::flag(o, "active");
    auto statusCode = json::integer(o, "status_code");
    auto reason = json::text(o, "reason");
    auto uri = json::text(o, "uri");
    if (!accId || !active || !statusCode || !reason || !uri) return std::nullopt;
    // The records are filled by position, so the arguments must follow the field order in the
    // header. Swapping two integers such as accId and statusCode would still compile.
    return SipEvent(RegStateEvent{*accId, *active, *statusCode, *reason, *uri});
}

std::optional<SipEvent> readIncomingCall(const QJsonObject &o)
{
    auto callId = json::integer(o, "call_id");
    auto accId = json::integer(o, "acc_id");
    auto remoteUri = json::text(o, "remote_uri");
    auto remoteContact = json::text(o, "remote_contact");
    auto callIdHeader = json::optionalText(o, "call_id_header");
    auto ringtone = json::optionalText(o, "ringtone");
    if (!callId || !accId || !remoteUri || !remoteContact || !callIdHeader || !ringtone) return std::nullopt;
    return SipEvent(IncomingCallEvent{*callId, *accId, *remoteUri, *remoteContact, *callIdHeader, *ringtone});
}

std::optional<SipEvent> readCallState(const QJsonObject &o)
{
    auto callId = json::integer(o, "call_id");
    auto accId = json::integer(o, "acc_id");
    auto state = json::text(o, "state");
    auto lastStatus = json::integer(o, "last_status");
    auto lastReason = json::text(o, "last_reason");
    auto remoteUri = json::text(o, "remote_uri");
    auto incoming = json::flag(o, "incoming");
    auto connectDurationMs = json::integer(o, "connect_duration_ms");
    if (!callId || !accId || !state || !lastStatus || !lastReason || !remoteUri || !incoming || !connectDurationMs)
        return std::nullopt;
    // The state text is mapped to a CallState here and not kept, so handlers see only the enum
    // value.
    return SipEvent(CallStateEvent{*callId, *accId, callStateFromEventText(*state), *lastStatus, *lastReason,
                                   *remoteUri, *incoming, *connectDurationMs});
}

std::optional<SipEvent> readCallMediaState(const QJsonObject &o)
{
    auto callId = json::integer(o, "call_id");
    auto audioActive = json::flag(o, "audio_active");
    // False is passed as the default for both hold flags, yet an empty result from either still
    // rejects the event.
    auto localHold = json::optionalFlag(o, "local_hold", false);
    auto remoteHold = json::optionalFlag(o, "remote_hold", false);
    if (!callId || !audioActive || !localHold || !remoteHold) return std::nullopt;
    return SipEvent(CallMediaStateEvent{*callId, *audioActive, *localHold, *remoteHold});
}

std::optional<SipEvent> readTransferStatus(const QJsonObject &o)
{
    auto callId = json::integer(o, "call_id");
    auto statusCode = json::integer(o, "status_code");
    auto reason = json::text(o, "reason");
    auto isFinal = json::flag(o, "final");
    if (!callId || !statusCode || !reason || !isFinal) return std::nullopt;
    return SipEvent(TransferStatusEvent{*callId, *statusCode, *reason, *isFinal});
}

std::optional<SipEvent> readTransferRequest(const QJsonObject &o)
{
    auto callId = json::integer(o, "call_id");
    auto dstUri = json::text(o, "dst_uri");
    if (!callId || !dstUri) return std::nullopt;
    return SipEvent(TransferRequestEvent{*callId, *dstUri});
}

// The digit stays text, so "*" and "#" fit as well as numbers.
std::optional<SipEvent> readDtmf(const QJsonObject &o)
{
    auto callId = json::integer(o, "call_id");
    auto digit = json::text(o, "digit");
    if (!callId || !digit) return std::nullopt;
    return SipEvent(DtmfEvent{*callId, *digit});
}

std::optional<SipEvent> readLog(const QJsonObject &o)
{
    auto level = json::integer(o, "level");
    auto msg = json::text(o, "msg");
    if (!level || !msg) return std::nullopt;
    return SipEvent(LogEvent{*level, *msg});
}

std::optional<SipEvent> readError(const QJsonObject &o)
{
    auto title = json::text(o, "title");
    auto reason = json::text(o, "reason");
    auto status = json::integer(o, "status");
    if (!title || !reason || !status) return std::nullopt;
    return SipEvent(ErrorEvent{*title, *reason, *status});
}

// Both identifiers are required here, so the -1 defaults of IpChangeEvent do not stand in for a
// member that fails to read.
std::optional<SipEvent> readIpChange(const QJsonObject &o)
{
    auto op = json::integer(o, "op");
    auto status = json::integer(o, "status");
    auto accId = json::integer(o, "acc_id");
    auto callId = json::integer(o, "call_id");
    auto done = json::flag(o, "done");
    if (!op || !status || !accId || !callId || !done) return std::nullopt;
    return SipEvent(IpChangeEvent{*op, *status, *accId, *callId, *done});
}

// Pairs a type text with the function that reads its record. A new event type needs its row at the
// same position as its record in SipEvent::Value, ahead of UnknownEvent, or typeText names the
// wrong type.
struct Reader {
    const char *type;
    std::optional<SipEvent> (*read)(const QJsonObject &);
};

// The known types, in the order of the event cases.
constexpr Reader kReaders[] = {
    {"engine_state", readEngineState},
    {"reg_state", readRegState},
    {"incoming_call", readIncomingCall},
    {"call_state", readCallState},
    {"call_media_state", readCallMediaState},
    {"transfer_status", readTransferStatus},
    {"transfer_request", readTransferRequest},
    {"dtmf", readDtmf},
    {"log", readLog},
    {"error", readError},
    {"ip_change", readIpChange},
};

} // namespace

std::optional<SipEvent> SipEvent::parse(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Valid JSON is not enough: an array such as [1] parses without error but is turned away here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const auto type = json::text(object, "type");
    if (!type) return std::nullopt;
    // A match returns the reader's result even when it is empty. A "dtmf" object without "digit"
    // therefore gives none and does not fall through to UnknownEvent.
    for (const Reader &reader : kReaders)
        if (*type == QLatin1String(reader.type)) return reader.read(object);
    // Only the type text survives for an unknown type; the other members are dropped.
    return SipEvent(UnknownEvent{*type});
}

QString SipEvent::typeText() const
{
    // UnknownEvent has to be handled first: its index is 11, one past the last table row, 10.
    if (const auto *unknown = get<UnknownEvent>()) return unknown->type;
    // A DtmfEvent has index 7 and row 7 holds "dtmf". A default-constructed SipEvent holds the
    // first record and so reports "engine_state".
    return QLatin1String(kReaders[value_.index()].type);
}

} // namespace kavoro
