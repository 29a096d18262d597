#pragma once

// A substitution call flow of the extension, and a voice agent of the service that can take
// calls.

#include <QDateTime>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kavoro {

struct Vertretung {
    QString id;
    QString name;
    std::optional<QString> beschreibung;
    bool aktiv = false;
    std::optional<QDateTime> veroeffentlichtAm;

    bool operator==(const Vertretung &other) const = default;

    // Published in the dashboard: active and with a publication time.
    bool istVeroeffentlicht() const { return aktiv && veroeffentlichtAm.has_value(); }

    // A row of "softphone_callflows": "id", "name", "aktiv" required.
    static std::optional<Vertretung> decode(const QJsonValue &value);
};

struct VoiceAgentZiel {
    QString id;
    QString name;
    std::optional<QString> phoneNumber;
    QString status;

    bool operator==(const VoiceAgentZiel &other) const = default;

    // A row of "voice_agents": "id", "name", "status" required.
    static std::optional<VoiceAgentZiel> decode(const QJsonValue &value);
};

} // namespace kavoro

Q_DECLARE_METATYPE(kavoro::Vertretung)
Q_DECLARE_METATYPE(kavoro::VoiceAgentZiel)
