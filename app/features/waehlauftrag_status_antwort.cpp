/*
 * Decodes the status answer, asking ok() only after both fields are read, so that one bad field
 * loses the whole answer.
 */
#include "waehlauftrag_status_antwort.h"

#include "service/json_fields.h"

namespace kavoro {

std::optional<WaehlauftragStatusAntwort> WaehlauftragStatusAntwort::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    WaehlauftragStatusAntwort answer;
    answer.status = fields.text(QStringLiteral("status"));
    answer.uebergang = fields.flag(QStringLiteral("uebergang"));
    if (!fields.ok()) return std::nullopt;
    return answer;
}

} // namespace kavoro
