// The call list file: its exact format, reading it back, the cap, modes, and that a
// damaged file is kept and reported instead of being overwritten.

#include "domain/anruflisteneintrag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

using namespace kavoro;

using Art = Anruflisteneintrag::Art;

namespace {

// Saves and loads the call list in a real temporary folder and checks the returned entries, the
// bytes on disk and the reported log lines. Before each test init() points KAVORO_DATA_DIR at a
// folder that does not exist yet and clears the log; cleanup() undoes both the variable and the
// folder. Files are made either by speichern() or as raw bytes by writeRaw(), the latter for forms
// that saving would not produce. Whole entries are derived from one small number, which keeps the
// expected lists short.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A larger n gives an older entry: entry(2) has the number 0301234002, the time 09:13:00 UTC and a
// duration of 2. Lists with rising n therefore run from newest to oldest.
Anruflisteneintrag entry(int n, Art art = Art::Ausgehend, std::optional<QString> name = {})
{
    return Anruflisteneintrag{uuid(n),
                              art,
                              QStringLiteral("0301234%1").arg(n, 3, 10, QLatin1Char('0')),
                              std::move(name),
                              QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0), Qt::UTC).addSecs(-60 * n),
                              n};
}

// A file that cannot be opened gives the same empty result as an empty one, so tests that care
// about existence check it separately.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, since a test may place a file before anything was saved. The
// file is closed on return, so the bytes are on disk when the code under test reads them.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Qt Test runs all slots on one object, so the members carry over from test to test unless init()
// resets them.
class CallListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    // Set only in init(). A test that redirects the environment variable leaves this value, and
    // with it path(), at the old folder.
    QString dataDir_;
    QStringList log_;
    // Captures this and appends to log_, so a test can count the reports and check their wording.
    LogSink sink_ = [this](const QString &line) { log_.append(line); };

    QString path() const { return dataDir_ + QStringLiteral("/anrufliste.json"); }
    QStringList asideFiles() const
    {
        // AllEntries is needed because a folder standing in the file's place can be set aside too,
        // and a plain file filter would miss it.
        return QDir(dataDir_).entryList({QStringLiteral("anrufliste.json.defekt-*")}, QDir::AllEntries | QDir::Hidden);
    }

private slots:
    void init()
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        // Not created yet: the list creates its own folder.
        dataDir_ = tmp_->path() + QStringLiteral("/data/KavoroSoftphone");
        qputenv("KAVORO_DATA_DIR", dataDir_.toUtf8());
        log_.clear();
    }

    void cleanup()
    {
        qunsetenv("KAVORO_DATA_DIR");
        // Deletes the folder with everything in it, so the next test or table row finds no files
        // set aside earlier.
        tmp_.reset();
    }

    void exactFileFormat()
    {
        // 10:15:00.987 at one hour east of UTC is expected as 09:15:00Z: the fraction is cut off,
        // not rounded. The name covers escaping: quotes get a backslash, while the slash and the
        // umlaut are written as they are.
        Anruflisteneintrag named{QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}")), Art::Verpasst,
                                 QStringLiteral("+49301234567"), QStringLiteral("Anna \"A\" Müller/Berg"),
                                 // Milliseconds and a non-UTC zone: the file has UTC whole seconds.
                                 QDateTime(QDate(2025, 1, 31), QTime(10, 15, 0, 987), QTimeZone(3600)), 0};
        // The identifier goes in as lower case with braces and comes out as upper case without
        // them. An absent name leaves out its key instead of writing null.
        Anruflisteneintrag unnamed{QUuid(QStringLiteral("{ffeeddcc-bbaa-4998-8877-665544332211}")),
                                   Art::Eingehend,
                                   QStringLiteral("21"),
                                   std::nullopt,
                                   QDateTime(QDate(2024, 12, 1), QTime(23, 59, 59), Qt::UTC),
                                   3723};
        Anruflisteneintrag::speichern({named, unnamed}, sink_);

        // Comparing bytes also pins the order of the keys and the absence of spaces and of a final
        // line break.
        QCOMPARE(
            readAll(path()),
            QByteArray(
                "[{\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\"art\":\"verpasst\",\"nummer\":\"+49301234567\","
                "\"name\":\"Anna \\\"A\\\" Müller/Berg\",\"zeitpunkt\":\"2025-01-31T09:15:00Z\",\"dauer\":0},"
                "{\"id\":\"FFEEDDCC-BBAA-4998-8877-665544332211\",\"art\":\"eingehend\",\"nummer\":\"21\","
                "\"zeitpunkt\":\"2024-12-01T23:59:59Z\",\"dauer\":3723}]"));
        QCOMPARE(log_, QStringList());
    }

    void writtenListReadsBack()
    {
        QList<Anruflisteneintrag> list{entry(1, Art::Eingehend, QStringLiteral("Anna")), entry(2, Art::Ausgehend),
                                       entry(3, Art::Verpasst, QString()), entry(4, Art::Abgewiesen)};
        // 999 milliseconds is just short of the next second, so rounding up anywhere on the way
        // would move the loaded time and fail the comparison.
        list[0].zeitpunkt = list[0].zeitpunkt.addMSecs(999);
        Anruflisteneintrag::speichern(list, sink_);

        const QList<Anruflisteneintrag> loaded = Anruflisteneintrag::laden(sink_);
        // The fraction of a second is not stored.
        list[0].zeitpunkt = list[0].zeitpunkt.addMSecs(-999);
        QCOMPARE(loaded, list);
        QVERIFY(!loaded[1].name.has_value());
        // A name that is present but empty must not come back as absent. Qt treats null and empty
        // strings as equal, so either form passes here.
        QCOMPARE(loaded[2].name, std::optional<QString>(QString()));
        QCOMPARE(log_, QStringList());
        QVERIFY(asideFiles().isEmpty());
    }

    void acceptedFileForms()
    {
        // Lower-case identifiers, a null name, a zone offset: all valid, in file order.
        writeRaw(path(), "[{\"id\":\"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\",\"art\":\"abgewiesen\",\"nummer\":\"21\","
                         "\"name\":null,\"zeitpunkt\":\"2025-01-31T10:15:00+01:00\",\"dauer\":5,\"extra\":true},"
                         "{\"id\":\"FFEEDDCC-BBAA-4998-8877-665544332211\",\"art\":\"verpasst\",\"nummer\":\"22\","
                         "\"zeitpunkt\":\"2025-02-01T00:00:00Z\",\"dauer\":0}]");
        // The first entry is older than the second and an unknown key is present. Neither may lead
        // to sorting or rejection.
        const auto loaded = Anruflisteneintrag::laden(sink_);
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded[0].id, QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}")));
        QCOMPARE(loaded[0].art, Art::Abgewiesen);
        QVERIFY(!loaded[0].name.has_value());
        // 10:15 at +01:00 is the same instant as 09:15 UTC.
        QCOMPARE(loaded[0].zeitpunkt, QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0), Qt::UTC));
        QCOMPARE(loaded[0].dauer, 5);
        QCOMPARE(loaded[1].nummer, QStringLiteral("22"));
        QCOMPARE(log_, QStringList());
    }

    void capOnWriteNotOnRead()
    {
        QList<Anruflisteneintrag> list;
        for (int i = 0; i < 201; ++i) list.append(entry(i));
        Anruflisteneintrag::speichern(list, sink_);
        // Entries 0 to 200 were saved, one more than the cap. The last one, entry(200), is also
        // the oldest and is the one dropped.
        QCOMPARE(Anruflisteneintrag::laden(sink_), list.first(200));

        // A longer file (not written by this code) is read whole and in its order.
        QByteArray longer = "[";
        // The numbers run against the index, from 204 down to 0, and all times are equal, so only
        // the position in the file can explain the order after loading.
        for (int i = 0; i < 205; ++i) {
            if (i) longer += ',';
            longer += QStringLiteral("{\"id\":\"%1\",\"art\":\"ausgehend\",\"nummer\":\"%2\",\"zeitpunkt\":\"2025-01-"
                                     "31T09:15:00Z\",\"dauer\":0}")
                          .arg(uuid(i).toString(QUuid::WithoutBraces))
                          .arg(204 - i)
                          .toUtf8();
        }
        writeRaw(path(), longer + ']');
        const auto loaded = Anruflisteneintrag::laden(sink_);
        QCOMPARE(loaded.size(), 205);
        QCOMPARE(loaded.first().nummer, QStringLiteral("204"));
        QCOMPARE(loaded.last().nummer, QStringLiteral("0"));
    }

    void damagedFileKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // id and rest are valid fields, so a row built from them fails only because of the one
        // part it changes.
        const QByteArray id = "\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\"";
        const QByteArray rest = "\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31T09:15:00Z\",\"dauer\":0";
        auto one = [&](const QByteArray &fields) { return "[{" + fields + "}]"; };
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"0A1B");
        // Zero bytes count as damage, unlike a missing file, which loads as an empty list without
        // a report.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("object, not a list") << QByteArray("{}");
        QTest::newRow("unknown art") << one(id + ",\"art\":\"weitergeleitet\"," + rest);
        QTest::newRow("fractional seconds") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31T09:15:00.250Z\",\"dauer\":0");
        // Without a zone the instant would depend on the local time of the machine that reads the
        // file.
        QTest::newRow("no time zone") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31T09:15:00\",\"dauer\":0");
        QTest::newRow("date only") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31\",\"dauer\":0");
        QTest::newRow("space for T") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31 09:15:00Z\",\"dauer\":0");
        // The form is right but the date does not exist. It must be refused, not rolled over into
        // March.
        QTest::newRow("impossible day") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-02-30T09:15:00Z\",\"dauer\":0");
        // QUuid itself can parse the braced form, so this row pins a stricter rule for the file.
        QTest::newRow("identifier in braces")
            << one("\"id\":\"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\",\"art\":\"eingehend\"," + rest);
        QTest::newRow("identifier with trailing text")
            << one("\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4Dxx\",\"art\":\"eingehend\"," + rest);
        // The number is required, whereas a missing name is accepted.
        QTest::newRow("missing number") << one(
            id + ",\"art\":\"eingehend\",\"zeitpunkt\":\"2025-01-31T09:15:00Z\",\"dauer\":0");
        // null is accepted for a name, but a value of another type is not.
        QTest::newRow("name not a text") << one(id + ",\"art\":\"eingehend\",\"name\":5," + rest);
        // 1.5 must not be cut to 1 without notice.
        QTest::newRow("fractional duration") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31T09:15:00Z\",\"dauer\":1.5");
        QTest::newRow("duration as text") << one(
            id + ",\"art\":\"eingehend\",\"nummer\":\"21\",\"zeitpunkt\":\"2025-01-31T09:15:00Z\",\"dauer\":\"1\"");
        // Nothing is rescued from a partly valid file: the good first entry is not returned
        // either.
        QTest::newRow("one bad entry among good ones")
            << QByteArray("[{" + id + ",\"art\":\"eingehend\"," + rest + "},{" + id + ",\"art\":\"x\"," + rest + "}]");
    }

    // WHEN the stored file cannot be decoded THEN the list starts empty, the file is kept
    // byte for byte under another name, the failure is logged, and a new list does not
    // replace the old data.
    void damagedFileKeptAside()
    {
        QFETCH(QByteArray, content);
        writeRaw(path(), content);

        QCOMPARE(Anruflisteneintrag::laden(sink_), QList<Anruflisteneintrag>());
        QCOMPARE(log_.size(), 1);
        QVERIFY2(log_[0].startsWith(QStringLiteral("Anrufliste: Datei nicht lesbar (")), qPrintable(log_[0]));
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), 1);
        // The log line ends with the new file name, which is what lets a person find the kept
        // data.
        QVERIFY2(log_[0].endsWith(QStringLiteral("gesichert als ") + aside[0]), qPrintable(log_[0]));
        QCOMPARE(readAll(dataDir_ + u'/' + aside[0]), content);
        // Loading already moves the file away, so the path is free before any save can write to
        // it.
        QVERIFY(!QFileInfo::exists(path()));

        const QList<Anruflisteneintrag> fresh{entry(1)};
        Anruflisteneintrag::speichern(fresh, sink_);
        QCOMPARE(Anruflisteneintrag::laden(sink_), fresh);
        QCOMPARE(readAll(dataDir_ + u'/' + aside[0]), content);
        // Saving and loading the fresh list adds no further line; the single report is still the
        // one from the first load.
        QCOMPARE(log_.size(), 1);
    }

    void unreadableFileKeptAside()
    {
        // A folder where the file should be cannot be read, even by root.
        QVERIFY(QDir().mkpath(path()));
        // The obstacle is a folder, so setting it aside has to work without reading or copying its
        // content.
        QVERIFY(Anruflisteneintrag::laden(sink_).isEmpty());
        QCOMPARE(log_.size(), 1);
        QVERIFY(log_[0].startsWith(QStringLiteral("Anrufliste: Datei nicht lesbar (")));
        QCOMPARE(asideFiles().size(), 1);
        // Succeeds only because the folder has left the path.
        Anruflisteneintrag::speichern({entry(1)}, sink_);
        QCOMPARE(Anruflisteneintrag::laden(sink_), QList{entry(1)});
    }

    // WHEN the file was damaged after the list was loaded THEN saving keeps it aside
    // before writing, rather than overwriting it.
    void saveKeepsDamagedFileAside()
    {
        Anruflisteneintrag::speichern({entry(1)}, sink_);
        writeRaw(path(), "not json");
        // Nothing was loaded since the damage, so saving itself has to check the existing content
        // before it replaces it.
        Anruflisteneintrag::speichern({entry(2), entry(1)}, sink_);
        QCOMPARE(log_.size(), 1);
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(dataDir_ + u'/' + aside[0]), QByteArray("not json"));
        // The older entry comes first here and stays first: neither saving nor loading sorts by
        // time.
        QCOMPARE(Anruflisteneintrag::laden(sink_), (QList{entry(2), entry(1)}));

        // A second damaged file gets its own name, the first stays.
        writeRaw(path(), "also not json");
        QVERIFY(Anruflisteneintrag::laden(sink_).isEmpty());
        // Both files can be set aside within the same second, so their names have to differ even
        // when the time does not.
        QCOMPARE(asideFiles().size(), 2);
        QCOMPARE(readAll(dataDir_ + u'/' + aside[0]), QByteArray("not json"));
    }

    void privateModes()
    {
        // Even a folder and a file that exist with wider modes end up private.
        QVERIFY(QDir().mkpath(dataDir_));
        // Qt keeps one hex digit each for owner, current user, group and others, so 0x7755 is mode
        // 0755 and 0x6644 below is 0644.
        QFile::setPermissions(dataDir_, QFileDevice::Permissions(0x7755));
        writeRaw(path(), "[]");
        QFile::setPermissions(path(), QFileDevice::Permissions(0x6644));

        Anruflisteneintrag::speichern({entry(1)}, sink_);
        const QFileDevice::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
        const QFileDevice::Permissions ownerOnlyDir = ownerOnlyFile | QFile::ExeOwner;
        // Qt reports the rights of the current user in addition to those of the owner. They are
        // masked out here; group and other bits stay in, so any that remain fail the comparison.
        const auto ownerBits = [](QFileDevice::Permissions p) {
            return p & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        };
        QCOMPARE(ownerBits(QFileInfo(path()).permissions()), ownerOnlyFile);
        QCOMPARE(ownerBits(QFileInfo(dataDir_).permissions()), ownerOnlyDir);
    }

    void writeFailureIsLogged()
    {
        // The data folder's parent is a plain file: nothing can be written below it.
        writeRaw(tmp_->path() + QStringLiteral("/blocker"), "x");
        // The new value must take effect at the next save, so the folder cannot be remembered from
        // an earlier call. Unlike withdrawn permissions, a plain file in the path also stops root.
        // cleanup() removes the variable.
        qputenv("KAVORO_DATA_DIR", (tmp_->path() + QStringLiteral("/blocker/KavoroSoftphone")).toUtf8());
        Anruflisteneintrag::speichern({entry(1)}, sink_);
        QCOMPARE(log_.size(), 1);
        QVERIFY2(log_[0].startsWith(QStringLiteral("Anrufliste: Speichern fehlgeschlagen (")), qPrintable(log_[0]));
        QCOMPARE(readAll(tmp_->path() + QStringLiteral("/blocker")), QByteArray("x"));
    }

    void deleteFile()
    {
        Anruflisteneintrag::dateiLoeschen(); // no file: silent
        Anruflisteneintrag::speichern({entry(1)}, sink_);
        // Named like a file set aside by loading, so a deletion that matched on the start of the
        // name would remove it too.
        writeRaw(path() + QStringLiteral(".defekt-20250101-000000"), "kept");
        Anruflisteneintrag::dateiLoeschen();
        QVERIFY(!QFileInfo::exists(path()));
        QVERIFY(Anruflisteneintrag::laden(sink_).isEmpty());
        // Data kept aside earlier is not the list and stays.
        QCOMPARE(asideFiles().size(), 1);
        QCOMPARE(log_, QStringList());
    }

    void rowText_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("text");
        // Typed as the column's optional, since a bare std::nullopt would have a different type
        // from the column.
        const std::optional<QString> none;
        QTest::newRow("name wins") << u"0301234567"_qs << std::optional<QString>(u"Anna"_qs) << u"Anna"_qs;
        // The empty name counts as none. The number's leading 0 gives way to +49 and a space:
        // 0301234567 becomes +49 301234567.
        QTest::newRow("empty name uses the number")
            << u"0301234567"_qs << std::optional<QString>(QString()) << u"+49 301234567"_qs;
        QTest::newRow("German number spaced") << u"+49301234567"_qs << none << u"+49 301234567"_qs;
        QTest::newRow("extension") << u"21"_qs << none << u"21"_qs;
        QTest::newRow("foreign number unchanged") << u"+15551234567"_qs << none << u"+15551234567"_qs;
        // With no digits after the country code, no space is added.
        QTest::newRow("country code alone") << u"+49"_qs << none << u"+49"_qs;
        QTest::newRow("service code") << u"**21#"_qs << none << u"**21#"_qs;
        QTest::newRow("no result shows the stored text") << u"anonymous"_qs << none << u"anonymous"_qs;
        QTest::newRow("empty number") << QString() << none << QString();
    }

    void rowText()
    {
        QFETCH(QString, nummer);
        QFETCH(std::optional<QString>, name);
        // The other fields come from a complete entry; only the number and the name vary between
        // the rows.
        Anruflisteneintrag e = entry(1);
        e.nummer = nummer;
        e.name = name;
        QTEST(e.anzeige(), "text");
    }
};

QTEST_GUILESS_MAIN(CallListTest)
#include "tst_call_list.moc"
