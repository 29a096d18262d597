// Secrets in a real gnome-keyring on a private session bus: stored under the app's own
// schema, read back, replaced, deleted, and a locked collection reported as a failure;
// writes queued without waiting are seen by the next read and survive the keychain.

#include "keyring.h"

#include "platform/keychain.h"
#include "platform/libsecret_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <future>
#include <map>

using namespace kavoro;
using testsupport::Keyring;

namespace {

// Items the secret service itself finds under the app's schema and attributes.
int storedItems(const QString &key)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusInterface service("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           QDBusConnection::sessionBus());
    const QMap<QString, QString> attributes{
        {"xdg:schema", "de.kavoro.softphone"}, {"service", "de.kavoro.softphone"}, {"account", key}};
    QDBusMessage reply = service.call("SearchItems", QVariant::fromValue(attributes));
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().size() != 2) return -1;
    auto count = [](const QVariant &v) { return int(qdbus_cast<QList<QDBusObjectPath>>(v).size()); };
    return count(reply.arguments().at(0)) + count(reply.arguments().at(1));
}

// Fails every operation with the text set for it: failure texts on demand.
class FailingStore : public SecretStore {
public:
    std::map<QString, QString> errors; // operation word -> error text
    SecretResult read(const SecretQuery &) override { return SecretResult::failed(errors["lesen"]); }
    SecretResult write(const SecretQuery &, const QString &, const QByteArray &) override
    {
        return SecretResult::failed(errors["schreiben"]);
    }
    SecretResult remove(const SecretQuery &) override { return SecretResult::failed(errors["loeschen"]); }
};

} // namespace

class KeychainTest : public QObject {
    Q_OBJECT

    Keyring keyring_;
    LibsecretStore store_;
    std::unique_ptr<Keychain> keychain_;
    QStringList log_;

private slots:
    void initTestCase() { QVERIFY(keyring_.start()); }

    void init()
    {
        log_.clear();
        keychain_ = std::make_unique<Keychain>(store_);
        keychain_->setLog([this](const QString &line) { log_.append(line); });
    }

    void cleanup()
    {
        if (keyring_.isLocked()) QVERIFY(keyring_.unlock());
    }

    void baseQueryNamesTheAppsItem()
    {
        const SecretQuery query = keychainBaseQuery("sip.password");
        QCOMPARE(query.schema, "de.kavoro.softphone");
        QCOMPARE(query.service, "de.kavoro.softphone");
        QCOMPARE(query.account, "sip.password");
    }

    void writeReadOverwriteDelete_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("text") << QByteArray("geheim") << QByteArray("neu-geheim");
        QTest::newRow("non-ascii") << QStringLiteral("Pässwört€").toUtf8() << QStringLiteral("ßüö").toUtf8();
        QTest::newRow("binary with NUL") << QByteArray("\x00\xff\x01", 3) << QByteArray("\xfe\x00", 2);
        QTest::newRow("json session") << QByteArray(R"({"accessToken":"a","expiresAt":1.5})")
                                      << QByteArray(R"({"accessToken":"b"})");
    }

    void writeReadOverwriteDelete()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        const QString key = QStringLiteral("test.") + QTest::currentDataTag();

        QVERIFY(keychainWrite(*keychain_, key, first));
        SecretResult read = keychainRead(*keychain_, key);
        QCOMPARE(read.status, SecretStatus::Ok);
        QCOMPARE(read.data, first);
        QCOMPARE(storedItems(key), 1);

        // Writing again replaces the item in place: still one item per key.
        QVERIFY(keychainWrite(*keychain_, key, second));
        read = keychainRead(*keychain_, key);
        QCOMPARE(read.status, SecretStatus::Ok);
        QCOMPARE(read.data, second);
        QCOMPARE(storedItems(key), 1);

        QCOMPARE(keychainDelete(*keychain_, key).status, SecretStatus::Ok);
        QCOMPARE(keychainRead(*keychain_, key).status, SecretStatus::NotFound);
        QCOMPARE(storedItems(key), 0);
        QVERIFY(log_.isEmpty());
    }

    void keysAreSeparateItems()
    {
        QVERIFY(keychainWrite(*keychain_, "test.a", "A"));
        QVERIFY(keychainWrite(*keychain_, "test.b", "B"));
        QCOMPARE(keychainRead(*keychain_, "test.a").data, QByteArray("A"));
        QCOMPARE(keychainRead(*keychain_, "test.b").data, QByteArray("B"));
        keychainDelete(*keychain_, "test.a");
        QCOMPARE(keychainRead(*keychain_, "test.a").status, SecretStatus::NotFound);
        QCOMPARE(keychainRead(*keychain_, "test.b").data, QByteArray("B"));
        keychainDelete(*keychain_, "test.b");
    }

    void emptyValueIsStoredNotAbsent()
    {
        QVERIFY(keychainWrite(*keychain_, "test.empty", QByteArray()));
        const SecretResult read = keychainRead(*keychain_, "test.empty");
        QCOMPARE(read.status, SecretStatus::Ok);
        QVERIFY(read.data.isEmpty());
        keychainDelete(*keychain_, "test.empty");
    }

    void neverWrittenIsNotFoundAndSilent()
    {
        QCOMPARE(keychainRead(*keychain_, "test.never").status, SecretStatus::NotFound);
        QCOMPARE(keychainDelete(*keychain_, "test.never").status, SecretStatus::NotFound);
        QVERIFY(log_.isEmpty());
    }

    // WHEN the collection is locked (screen lock), THEN reading is a failure and not
    // "no secret", nothing is written or deleted, and the item survives.
    void lockedCollectionIsAFailure()
    {
        QVERIFY(keychainWrite(*keychain_, "test.locked", "vorher"));
        QVERIFY(keyring_.lock());

        const SecretResult read = keychainRead(*keychain_, "test.locked");
        QCOMPARE(read.status, SecretStatus::Failed);
        QVERIFY(read.data.isEmpty());
        QCOMPARE(keychainRead(*keychain_, "test.never").status, SecretStatus::Failed);
        QVERIFY(!keychainWrite(*keychain_, "test.locked", "nachher"));
        QCOMPARE(keychainDelete(*keychain_, "test.locked").status, SecretStatus::Failed);
        // Again: each failure is logged once.
        keychainRead(*keychain_, "test.locked");
        QVERIFY(!keychainWrite(*keychain_, "test.locked", "nachher"));

        QCOMPARE(log_, QStringList({
                           "Keychain: test.locked lesen fehlgeschlagen (Schluesselbund gesperrt)",
                           "Keychain: test.never lesen fehlgeschlagen (Schluesselbund gesperrt)",
                           "Keychain: test.locked schreiben fehlgeschlagen (Schluesselbund gesperrt)",
                           "Keychain: test.locked loeschen fehlgeschlagen (Schluesselbund gesperrt)",
                       }));

        QVERIFY(keyring_.unlock());
        const SecretResult after = keychainRead(*keychain_, "test.locked");
        QCOMPARE(after.status, SecretStatus::Ok);
        QCOMPARE(after.data, QByteArray("vorher"));
        keychainDelete(*keychain_, "test.locked");
    }

    // WHEN writes and deletes are queued without waiting and the key is read right after,
    // THEN the read sees the last of them: it waits for what was queued before it.
    void readAfterQueuedOperations_data()
    {
        // Each step: "w:<value>" queues a write, "d" queues a delete.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<SecretStatus>("status");
        QTest::addColumn<QByteArray>("data");
        // clang-format off
        QTest::newRow("write")                << QStringList{"w:neu"}                << SecretStatus::Ok       << QByteArray("neu");
        QTest::newRow("write, write")         << QStringList{"w:alt", "w:neu"}       << SecretStatus::Ok       << QByteArray("neu");
        QTest::newRow("write, delete")        << QStringList{"w:alt", "d"}           << SecretStatus::NotFound << QByteArray();
        QTest::newRow("write, delete, write") << QStringList{"w:alt", "d", "w:neu"}  << SecretStatus::Ok       << QByteArray("neu");
        // clang-format on
    }

    void readAfterQueuedOperations()
    {
        QFETCH(QStringList, steps);
        QFETCH(SecretStatus, status);
        QFETCH(QByteArray, data);
        const QString key = QStringLiteral("test.queued");
        QVERIFY(keychainWrite(*keychain_, key, "vorher"));

        for (const QString &step : steps) {
            if (step == "d")
                keychainDeleteQueued(*keychain_, key);
            else
                keychainWriteQueued(*keychain_, key, step.mid(2).toUtf8());
        }
        const SecretResult read = keychainRead(*keychain_, key);
        QCOMPARE(read.status, status);
        QCOMPARE(read.data, data);
        QCOMPARE(storedItems(key), status == SecretStatus::Ok ? 1 : 0);
        keychainDelete(*keychain_, key);
        QVERIFY(log_.isEmpty());
    }

    // WHEN a queued write is refused (locked collection), THEN its caller learns it through
    // the event loop on its own thread, the failure is logged once however often it recurs,
    // and a caller that is gone by then is not called (the failure is logged all the same).
    void refusedQueuedWriteIsReportedToItsCaller()
    {
        QVERIFY(keyring_.lock());
        QList<bool> answers;
        QList<QThread *> threads;
        auto record = [&](bool stored) {
            answers << stored;
            threads << QThread::currentThread();
        };
        QObject caller;
        keychainWriteQueued(*keychain_, "test.refused", "a", &caller, record);
        keychainWriteQueued(*keychain_, "test.refused", "b", &caller, record);
        auto gone = std::make_unique<QObject>();
        keychainWriteQueued(*keychain_, "test.refused.gone", "c", gone.get(), record);
        gone.reset();

        QTRY_COMPARE(log_.size(), 2);
        QCOMPARE(answers, QList<bool>({false, false}));
        QCOMPARE(threads, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));
        QCOMPARE(log_, QStringList({
                           "Keychain: test.refused schreiben fehlgeschlagen (Schluesselbund gesperrt)",
                           "Keychain: test.refused.gone schreiben fehlgeschlagen (Schluesselbund gesperrt)",
                       }));

        QVERIFY(keyring_.unlock());
        keychainWriteQueued(*keychain_, "test.refused", "c", &caller, record);
        QTRY_COMPARE(answers.size(), 3);
        QCOMPARE(answers.last(), true);
        QCOMPARE(keychainRead(*keychain_, "test.refused").data, QByteArray("c"));
        keychainDelete(*keychain_, "test.refused");
    }

    // WHEN the keychain is destroyed (the application quits) with writes and deletes still
    // queued, THEN they all reach the keyring first: a fresh keychain reads them back. Their
    // answers are not delivered to anyone afterwards.
    void quitWithQueuedWritesKeepsThem()
    {
        QVERIFY(keychainWrite(*keychain_, "test.quit.deleted", "alt"));
        bool answered = false;
        QObject caller;
        for (int i = 0; i < 5; ++i)
            keychainWriteQueued(*keychain_, QStringLiteral("test.quit.%1").arg(i), QByteArray::number(i), &caller,
                                [&answered](bool) { answered = true; });
        keychainWriteQueued(*keychain_, "test.quit.0", "zuletzt");
        keychainDeleteQueued(*keychain_, "test.quit.deleted");
        keychain_.reset();
        QCoreApplication::processEvents();
        QVERIFY(!answered);

        Keychain fresh(store_);
        QCOMPARE(keychainRead(fresh, "test.quit.0").data, QByteArray("zuletzt"));
        for (int i = 1; i < 5; ++i)
            QCOMPARE(keychainRead(fresh, QStringLiteral("test.quit.%1").arg(i)).data, QByteArray::number(i));
        QCOMPARE(keychainRead(fresh, "test.quit.deleted").status, SecretStatus::NotFound);
        for (int i = 0; i < 5; ++i) keychainDelete(fresh, QStringLiteral("test.quit.%1").arg(i));
    }

    // WHEN settings change while the worker is busy THEN their file stays as it was: the
    // settings' own thread does not write it. Once the worker gets to it, every change is in
    // the file, the second one's too, and a write asked for is not lost by the keychain
    // going.
    void settingsWrittenOnTheWorker()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("einstellungen.conf");
        const auto datei = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QSettings settings(path, QSettings::IniFormat);
        std::unique_ptr<QObject> aside = settingsWrittenAside(settings, *keychain_);

        for (const QString &wert : {QStringLiteral("eins"), QStringLiteral("zwei")}) {
            std::promise<void> weiter;
            keychain_->queueAside([gate = weiter.get_future().share()] { gate.wait(); });
            settings.setValue("wert", wert);
            // The request by which QSettings would write the file itself.
            QCoreApplication::sendPostedEvents(&settings, QEvent::UpdateRequest);
            QVERIFY(!datei().contains(wert.toUtf8()));
            weiter.set_value();
            keychain_->finishQueued();
            QVERIFY(datei().contains("wert=" + wert.toUtf8()));
        }

        // Asked for, then the keychain goes (after the object that asked, as it must).
        settings.setValue("zuletzt", "ja");
        QCoreApplication::sendPostedEvents(&settings, QEvent::UpdateRequest);
        aside.reset();
        keychain_.reset();
        QVERIFY(datei().contains("zuletzt=ja"));
    }

    void failuresLoggedOncePerOperationKeyAndText()
    {
        FailingStore failing;
        Keychain keychain(failing);
        QStringList lines;

        // Before a log is installed: remembered, and never shown later.
        failing.errors["lesen"] = "frueh";
        QCOMPARE(keychainRead(keychain, "k").status, SecretStatus::Failed);
        keychain.setLog([&lines](const QString &line) { lines.append(line); });
        keychainRead(keychain, "k");
        QVERIFY(lines.isEmpty());

        keychainRead(keychain, "k2"); // other key
        failing.errors["lesen"] = "anders";
        keychainRead(keychain, "k"); // other error text
        keychainRead(keychain, "k"); // repeat
        failing.errors["schreiben"] = "anders";
        QVERIFY(!keychainWrite(keychain, "k", "x")); // other operation
        QVERIFY(!keychainWrite(keychain, "k", "x")); // repeat
        QCOMPARE(lines, QStringList({
                            "Keychain: k2 lesen fehlgeschlagen (frueh)",
                            "Keychain: k lesen fehlgeschlagen (anders)",
                            "Keychain: k schreiben fehlgeschlagen (anders)",
                        }));
    }
};

QTEST_GUILESS_MAIN(KeychainTest)
#include "tst_keychain.moc"
