#include "app_paths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace kavoro {

QString appDataDir()
{
    QString dir = qEnvironmentVariable("KAVORO_DATA_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/KavoroSoftphone";
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

std::unique_ptr<QSettings> userDefaults()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Kavoro", "KavoroSoftphone");
}

} // namespace kavoro
