#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavoro {

// A row of the open-jobs read: the identifier only, unchecked.
struct WaehlauftragZeile {
    QString id;

    static std::optional<WaehlauftragZeile> fromJson(const QJsonValue &value);
};

} // namespace kavoro
