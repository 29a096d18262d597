#include "app_paths.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kavoro {

QString appDataDir()
{
    QString dir = qEnvironmentVariable("KAVORO_DATA_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/KavoroSoftphone";
    makePrivateFolder(dir);
    return dir;
}

std::unique_ptr<QSettings> userDefaults()
{
    auto settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Kavoro", "KavoroSoftphone");
    // The file holds the user's identifier: private folder, private file. QSettings keeps the
    // mode of an existing file when it writes it again.
    const QString file = settings->fileName();
    if (makePrivateFolder(QFileInfo(file).absolutePath())) makePrivateFile(file);
    return settings;
}

} // namespace kavoro
