#pragma once

#include <QByteArray>
#include <QString>

namespace kavoro {

// Writes a file with personal data atomically: mode 0600, in a folder that gets mode
// 0700. Returns false (and leaves any previous file untouched) on failure; `error`
// then names the reason.
bool writePrivateFile(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace kavoro
