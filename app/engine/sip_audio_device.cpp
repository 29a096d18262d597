/*
 * Converts sound devices to and from the bridge's JSON. The list decoder parses the text and hands
 * each object to fromJson, which reads its members through the strict readers, so one failure
 * there ends the whole decode without a list.
 */
#include "sip_audio_device.h"

#include "json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace kavoro {

QJsonObject SipAudioDevice::toJson() const
{
    return QJsonObject{
        {"id", id}, {"name", name}, {"driver", driver}, {"input_count", inputCount}, {"output_count", outputCount}};
}

std::optional<SipAudioDevice> SipAudioDevice::fromJson(const QJsonObject &object)
{
    const auto id = json::integer(object, "id");
    const auto name = json::text(object, "name");
    const auto driver = json::text(object, "driver");
    const auto inputCount = json::integer(object, "input_count");
    const auto outputCount = json::integer(object, "output_count");
    if (!id || !name || !driver || !inputCount || !outputCount) return std::nullopt;
    // The reader accepts any 64-bit integer, so the range is checked before the cast: 2147483648
    // would otherwise turn into a negative id. The counts stay 64-bit and need no such check.
    if (*id < std::numeric_limits<int32_t>::min() || *id > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return SipAudioDevice{static_cast<int32_t>(*id), *name, *driver, *inputCount, *outputCount};
}

std::optional<QList<SipAudioDevice>> decodeSipAudioDevices(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // An empty array passes and yields an empty list, which callers can tell apart from no value.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<SipAudioDevice> devices;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject()) return std::nullopt;
        auto device = SipAudioDevice::fromJson(entry.toObject());
        if (!device) return std::nullopt;
        devices.append(*device);
    }
    return devices;
}

} // namespace kavoro
