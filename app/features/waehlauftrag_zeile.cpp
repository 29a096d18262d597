/*
 * Decodes a row into its id as raw text, without checking that it is a UUID.
 */
#include "waehlauftrag_zeile.h"

#include "service/json_fields.h"

namespace kavoro {

std::optional<WaehlauftragZeile> WaehlauftragZeile::fromJson(const QJsonValue &value)
{
    JsonFields fields(value);
    WaehlauftragZeile row{fields.text(QStringLiteral("id"))};
    if (!fields.ok()) return std::nullopt;
    return row;
}

} // namespace kavoro
