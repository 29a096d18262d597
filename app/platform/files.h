#pragma once

#include <QByteArray>
#include <QString>

namespace kavoro {

// Writes a file with personal data atomically: mode 0600, in a folder that gets mode
// 0700. Returns false (and leaves any previous file untouched) on failure; `error`
// then names the reason.
bool writePrivateFile(const QString &path, const QByteArray &data, QString *error = nullptr);

// Creates a folder of this application with mode 0700, or gives an existing one that
// mode. Missing parents (~/.local, ~/.local/share on a fresh account) are created as the
// desktop creates them: mode 0755 less the user's umask; only the application's own
// folder is private. False (with `error`) when the folder cannot be had.
bool makePrivateFolder(const QString &path, QString *error = nullptr);

// Gives an existing file mode 0600, or creates it empty with that mode.
bool makePrivateFile(const QString &path, QString *error = nullptr);

} // namespace kavoro
