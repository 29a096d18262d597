#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavoro {

// The answer of the status call; only that it decodes matters.
struct WaehlauftragStatusAntwort {
    QString status;
    bool uebergang = false;

    static std::optional<WaehlauftragStatusAntwort> fromJson(const QJsonValue &value);
};

} // namespace kavoro
