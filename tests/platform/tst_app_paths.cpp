// Where the application keeps its files in a fresh home: its own folders private (0700),
// the desktop's folders it has to create on the way as the desktop would (0755), and the
// settings file, which holds the user's identifier, readable by the user alone.

#include "platform/app_paths.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kavoro;

namespace {

int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class TestAppPaths : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void init()
    {
        QVERIFY(home_.isValid());
        QDir(home_.path()).removeRecursively();
        QVERIFY(QDir().mkpath(home_.path()));
        QFile::setPermissions(home_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", home_.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("KAVORO_DATA_DIR");
        ::umask(022);
    }

    // WHEN the application starts in a home without ~/.local and ~/.config
    // THEN the parents it creates have the desktop's 0755, its own folders 0700, and the
    // settings file and the data files 0600.
    void freshHome()
    {
        const QString data = appDataDir();
        QCOMPARE(data, home_.path() + "/.local/share/KavoroSoftphone");
        QCOMPARE(modeOf(home_.path() + "/.local"), 0755);
        QCOMPARE(modeOf(home_.path() + "/.local/share"), 0755);
        QCOMPARE(modeOf(data), 0700);

        QVERIFY(writePrivateFile(data + "/anrufliste.json", "[]"));
        QCOMPARE(modeOf(data + "/anrufliste.json"), 0600);

        std::unique_ptr<QSettings> settings = userDefaults();
        settings->setValue("zelvano.daten_nutzer", "7c9e6679-7425-40de-944b-e07fc1f90ae7");
        settings->sync();
        QCOMPARE(settings->status(), QSettings::NoError);
        const QString file = settings->fileName();
        QVERIFY2(file.startsWith(home_.path() + "/.config/"), qPrintable(file));
        QCOMPARE(modeOf(home_.path() + "/.config"), 0755);
        QCOMPARE(modeOf(QFileInfo(file).absolutePath()), 0700);
        QCOMPARE(modeOf(file), 0600);

        // Written again (QSettings replaces the file): still private.
        settings.reset();
        settings = userDefaults();
        QCOMPARE(settings->value("zelvano.daten_nutzer").toString(), "7c9e6679-7425-40de-944b-e07fc1f90ae7");
        settings->setValue("nichtStoeren", true);
        settings->sync();
        QCOMPARE(modeOf(file), 0600);
    }

    // WHEN an earlier version left its folders and settings open to others
    // THEN they are made private; the desktop's own folders are left as they are.
    void openFoldersFromBeforeAreClosed()
    {
        QVERIFY(QDir().mkpath(home_.path() + "/.local/share/KavoroSoftphone"));
        QVERIFY(QDir().mkpath(home_.path() + "/.config/Kavoro"));
        ::chmod(QFile::encodeName(home_.path() + "/.local/share/KavoroSoftphone").constData(), 0755);
        ::chmod(QFile::encodeName(home_.path() + "/.config/Kavoro").constData(), 0755);
        QFile old(home_.path() + "/.config/Kavoro/KavoroSoftphone.conf");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[General]\nnichtStoeren=true\n");
        old.close();
        ::chmod(QFile::encodeName(old.fileName()).constData(), 0644);
        ::chmod(QFile::encodeName(home_.path() + "/.local/share").constData(), 0775);

        appDataDir();
        const std::unique_ptr<QSettings> settings = userDefaults();
        QCOMPARE(settings->value("nichtStoeren").toBool(), true);
        QCOMPARE(modeOf(home_.path() + "/.local/share/KavoroSoftphone"), 0700);
        QCOMPARE(modeOf(home_.path() + "/.config/Kavoro"), 0700);
        QCOMPARE(modeOf(old.fileName()), 0600);
        QCOMPARE(modeOf(home_.path() + "/.local/share"), 0775);
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
