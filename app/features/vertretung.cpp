/*
 * Turns rows of the service into substitutions and voice agents. Both decoders read every field,
 * then check once whether all were usable; a bad row gives nothing.
 */
#include "vertretung.h"

#include "service/json_fields.h"

namespace kavoro {

std::optional<Vertretung> Vertretung::decode(const QJsonValue &value)
{
    JsonFields fields(value);
    Vertretung v;
    v.id = fields.text(QStringLiteral("id"));
    v.name = fields.text(QStringLiteral("name"));
    v.beschreibung = fields.optionalText(QStringLiteral("beschreibung"));
    // Read as a required flag: a missing "aktiv" rejects the row rather than counting as false.
    v.aktiv = fields.flag(QStringLiteral("aktiv"));
    v.veroeffentlichtAm = fields.optionalDate(QStringLiteral("veroeffentlicht_am"));
    if (!fields.ok()) return std::nullopt;
    return v;
}

std::optional<VoiceAgentZiel> VoiceAgentZiel::decode(const QJsonValue &value)
{
    JsonFields fields(value);
    VoiceAgentZiel agent;
    agent.id = fields.text(QStringLiteral("id"));
    agent.name = fields.text(QStringLiteral("name"));
    // Kept as raw text, so an unfamiliar status does not reject the row.
    agent.status = fields.text(QStringLiteral("status"));
    agent.phoneNumber = fields.optionalText(QStringLiteral("phone_number"));
    if (!fields.ok()) return std::nullopt;
    return agent;
}

} // namespace kavoro
