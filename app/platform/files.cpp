#include "files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavoro {

bool writePrivateFile(const QString &path, const QByteArray &data, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makePrivateFolder(folder, error)) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    // Restrict before the data is written, so that no moment exposes it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(data) != data.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

namespace {

// Creates `path` and its missing parents; the parents with `parentMode`, `path` itself
// with `mode` (both less the umask, as mkdir does).
bool makeFolders(const QByteArray &path, mode_t mode, mode_t parentMode)
{
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) return S_ISDIR(info.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash), parentMode, parentMode)) return false;
    return ::mkdir(path.constData(), mode) == 0 || errno == EEXIST;
}

} // namespace

bool makePrivateFolder(const QString &path, QString *error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray native = QFile::encodeName(absolute);
    // The folder is made private as it is created, so its contents are never open to others.
    if (!makeFolders(native, 0700, 0755) || ::chmod(native.constData(), 0700) != 0) {
        if (error) *error = QStringLiteral("Ordner nicht anlegbar: ") + absolute;
        return false;
    }
    return true;
}

bool makePrivateFile(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = QStringLiteral("Datei nicht anlegbar: ") + path;
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace kavoro
