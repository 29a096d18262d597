#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kavoro {

// One sound device of the SIP stack; `id` is its position in the bridge's list.
struct SipAudioDevice {
    int32_t id = 0;
    QString name;
    QString driver;
    qint64 inputCount = 0;
    qint64 outputCount = 0;

    bool operator==(const SipAudioDevice &) const = default;

    QJsonObject toJson() const;
    // All five members are required; none when one is missing or of the wrong kind.
    static std::optional<SipAudioDevice> fromJson(const QJsonObject &object);
};

// Reads the bridge's device list text (a JSON array of device objects). Any object
// that does not decode makes the whole list unreadable: none is returned then.
std::optional<QList<SipAudioDevice>> decodeSipAudioDevices(const QByteArray &text);

} // namespace kavoro
