// SIP settings across launches: texts in the user defaults, the password only in the
// real keyring (private D-Bus session), and settings not provisioned by the service
// never used.

#include "keyring_home.h"

#include "engine/sip_settings.h"
#include "platform/app_paths.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kavoro;

Q_DECLARE_METATYPE(kavoro::SipSettings)
Q_DECLARE_METATYPE(kavoro::SipTransport)
Q_DECLARE_METATYPE(kavoro::SipSettingsSource)

namespace {

const QStringList kDefaultsKeys = {"sip.domain", "sip.proxy", "sip.user", "sip.transport", "sip.source"};

SipSettings provisioned()
{
    return SipSettings{"sip.example.org", "proxy.example.org", "4711",
                       "s3cr3t-Pässwort", SipTransport::Udp,   SipSettingsSource::Zelvano};
}

} // namespace

class SipSettingsTest : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;
    LibsecretStore secrets_;
    std::unique_ptr<Keychain> keychain_;
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<SipSettingsStore> store_;
    QStringList log_;

    bool passwordStored() { return keychainRead(*keychain_, "sip.password").status == SecretStatus::Ok; }

private slots:
    void initTestCase()
    {
        // Before the first QSettings use: the user defaults live in the temp folder.
        QVERIFY(home_.start());
        keychain_ = std::make_unique<Keychain>(secrets_);
        keychain_->setLog([this](const QString &line) { log_.append(line); });
        defaults_ = userDefaults();
        QVERIFY(defaults_->fileName().startsWith(home_.path()));
        store_ = std::make_unique<SipSettingsStore>(*defaults_, *keychain_);
    }

    void init()
    {
        store_->clear();
        log_.clear();
    }

    void cleanup()
    {
        if (home_.keyring.isLocked()) QVERIFY(home_.keyring.unlock());
    }

    void nothingStored()
    {
        const SipSettings loaded = store_->load();
        QCOMPARE(loaded, SipSettings{});
        QCOMPARE(loaded.transport, SipTransport::Tls);
        QCOMPARE(loaded.source, SipSettingsSource::Manual);
        QVERIFY(loaded.domain.isEmpty() && loaded.proxy.isEmpty() && loaded.user.isEmpty() &&
                loaded.password.isEmpty());
        QVERIFY(!loaded.isComplete());
        QVERIFY(log_.isEmpty());
    }

    void saveLoadClear_data()
    {
        QTest::addColumn<SipSettings>("settings");
        QTest::newRow("provisioned udp with proxy") << provisioned();
        SipSettings tcp{"a.example", "", "u", "tcp-Passwort-42", SipTransport::Tcp, SipSettingsSource::Zelvano};
        QTest::newRow("tcp without proxy") << tcp;
        SipSettings manual{
            "m.example", "", "m", "€ and \"quotes\" and ; = [x]", SipTransport::Tls, SipSettingsSource::Manual};
        QTest::newRow("manual tls") << manual;
    }

    void saveLoadClear()
    {
        QFETCH(SipSettings, settings);
        store_->save(settings);
        QCOMPARE(store_->load(), settings);

        // Each item as text where it belongs; the password never in the defaults file.
        QCOMPARE(defaults_->value("sip.transport").toString(), sipTransportText(settings.transport));
        QCOMPARE(defaults_->value("sip.source").toString(), sipSettingsSourceText(settings.source));
        QCOMPARE(keychainRead(*keychain_, "sip.password").data, settings.password.toUtf8());
        QFile file(defaults_->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(settings.password.toUtf8()));

        // Read back by a fresh defaults object, as at the next launch.
        auto reopened = userDefaults();
        QCOMPARE(SipSettingsStore(*reopened, *keychain_).load(), settings);

        store_->clear();
        QCOMPARE(store_->load(), SipSettings{});
        for (const QString &key : kDefaultsKeys) QVERIFY2(!defaults_->contains(key), qPrintable(key));
        QVERIFY(!passwordStored());
        QVERIFY(log_.isEmpty());
    }

    void storedTexts_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("source");
        QTest::addColumn<SipTransport>("expectedTransport");
        QTest::addColumn<SipSettingsSource>("expectedSource");
        // clang-format off
        QTest::newRow("udp zelvano") << "udp" << "zelvano" << SipTransport::Udp << SipSettingsSource::Zelvano;
        QTest::newRow("tcp manual") << "tcp" << "manual" << SipTransport::Tcp << SipSettingsSource::Manual;
        QTest::newRow("tls") << "tls" << "zelvano" << SipTransport::Tls << SipSettingsSource::Zelvano;
        QTest::newRow("upper case") << "TCP" << "ZELVANO" << SipTransport::Tls << SipSettingsSource::Manual;
        QTest::newRow("other texts") << "sctp" << "service" << SipTransport::Tls << SipSettingsSource::Manual;
        QTest::newRow("padded") << " udp" << "zelvano " << SipTransport::Tls << SipSettingsSource::Manual;
        // clang-format on
        QTest::newRow("absent") << QString() << QString() << SipTransport::Tls << SipSettingsSource::Manual;
    }

    void storedTexts()
    {
        QFETCH(QString, transport);
        QFETCH(QString, source);
        QFETCH(SipTransport, expectedTransport);
        QFETCH(SipSettingsSource, expectedSource);
        if (!transport.isNull()) defaults_->setValue("sip.transport", transport);
        if (!source.isNull()) defaults_->setValue("sip.source", source);
        const SipSettings loaded = store_->load();
        QCOMPARE(loaded.transport, expectedTransport);
        QCOMPARE(loaded.source, expectedSource);
    }

    void itemsThatAreNotTexts()
    {
        defaults_->setValue("sip.domain", QStringList{"a", "b"});
        defaults_->setValue("sip.user", QVariantMap{{"x", 1}});
        defaults_->setValue("sip.proxy", QByteArray("\x01\x02"));
        const SipSettings loaded = store_->load();
        QCOMPARE(loaded.domain, QString());
        QCOMPARE(loaded.user, QString());
        QCOMPARE(loaded.proxy, QString());
    }

    void passwordThatIsNotUtf8LoadsEmpty()
    {
        store_->save(provisioned());
        QVERIFY(keychainWrite(*keychain_, "sip.password", QByteArray("ab\xff\xfe", 4)));
        const SipSettings loaded = store_->load();
        QCOMPARE(loaded.password, QString());
        QCOMPARE(loaded.domain, provisioned().domain);
    }

    void completeness_data()
    {
        QTest::addColumn<SipSettings>("settings");
        QTest::addColumn<bool>("complete");
        const SipSettings full = provisioned();
        QTest::newRow("all set") << full << true;
        SipSettings s = full;
        s.proxy.clear();
        QTest::newRow("empty proxy") << s << true;
        s = full;
        s.domain = " ";
        QTest::newRow("domain of one space") << s << true;
        s = full;
        s.source = SipSettingsSource::Manual;
        s.transport = SipTransport::Tcp;
        QTest::newRow("source and transport do not matter") << s << true;
        s = full;
        s.domain.clear();
        QTest::newRow("no domain") << s << false;
        s = full;
        s.user.clear();
        QTest::newRow("no user") << s << false;
        s = full;
        s.password.clear();
        QTest::newRow("no password") << s << false;
    }

    void completeness()
    {
        QFETCH(SipSettings, settings);
        QFETCH(bool, complete);
        QCOMPARE(settings.isComplete(), complete);
    }

    // Settings found in storage are used only when the service provisioned them.
    void startSettings_data()
    {
        QTest::addColumn<SipSettings>("stored");
        QTest::addColumn<SipSettings>("expected");
        QTest::addColumn<bool>("keptInStorage");
        const SipSettings zelvano = provisioned();
        QTest::newRow("provisioned: used") << zelvano << zelvano << true;
        SipSettings partial = zelvano;
        partial.password.clear();
        QTest::newRow("provisioned, incomplete: used as stored") << partial << partial << true;
        SipSettings manual = zelvano;
        manual.source = SipSettingsSource::Manual;
        QTest::newRow("manual, complete: ignored and deleted") << manual << SipSettings{} << false;
        SipSettings manualPartial = manual;
        manualPartial.user.clear();
        QTest::newRow("manual, incomplete: ignored, left alone") << manualPartial << SipSettings{} << true;
    }

    void startSettings()
    {
        QFETCH(SipSettings, stored);
        QFETCH(SipSettings, expected);
        QFETCH(bool, keptInStorage);
        store_->save(stored);
        QCOMPARE(store_->loadProvisioned(), expected);
        QCOMPARE(defaults_->contains("sip.domain"), keptInStorage);
        QCOMPARE(store_->load(), keptInStorage ? stored : SipSettings{});
    }

    // WHEN the keyring is locked at start, THEN the password is missing from the
    // loaded settings, the failure is logged once, and nothing is deleted: the
    // complete settings are all there again once the keyring is unlocked.
    void lockedKeyringDeletesNothing()
    {
        SipSettings manual = provisioned();
        manual.source = SipSettingsSource::Manual;
        store_->save(manual);
        // The password is written off the caller's thread: on disk before the keyring locks.
        keychain_->finishQueued();
        QVERIFY(home_.keyring.lock());

        const SipSettings loaded = store_->load();
        QCOMPARE(loaded.password, QString());
        QCOMPARE(loaded.domain, manual.domain);
        QCOMPARE(store_->loadProvisioned(), SipSettings{});
        QCOMPARE(log_, QStringList{"Keychain: sip.password lesen fehlgeschlagen (Schluesselbund gesperrt)"});

        QVERIFY(home_.keyring.unlock());
        QCOMPARE(store_->load(), manual);
    }

    // A password read ahead is what the next load returns, unless this store saved or cleared
    // the settings meanwhile: then the load sees what they wrote. It is taken once: a later
    // load reads the keyring again.
    void passwordReadAhead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("log");
        const QString stored = provisioned().password;
        QTest::newRow("nothing") << "nothing" << stored << QStringList{};
        QTest::newRow("saved") << "save" << QStringLiteral("neues-Passwort") << QStringList{};
        QTest::newRow("cleared") << "clear" << QString() << QStringList{};
        QTest::newRow("keyring locked before the read")
            << "locked" << QString()
            << QStringList{"Keychain: sip.password lesen fehlgeschlagen (Schluesselbund gesperrt)"};
    }
    void passwordReadAhead()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, password);
        QFETCH(QStringList, log);
        // A keychain of its own: it logs a failure once in its life.
        Keychain keychain(secrets_);
        QStringList logged;
        keychain.setLog([&logged](const QString &line) { logged.append(line); });
        SipSettingsStore store(*defaults_, keychain);
        store.save(provisioned());
        keychain.finishQueued();
        if (meanwhile == "locked") QVERIFY(home_.keyring.lock());

        store.readPasswordAhead();
        // Answered while the rest goes on; the keyring unlocked again does not change it.
        keychain.finishQueued();
        if (meanwhile == "locked") QVERIFY(home_.keyring.unlock());
        SipSettings changed = provisioned();
        changed.password = "neues-Passwort";
        if (meanwhile == "save") store.save(changed);
        if (meanwhile == "clear") store.clear();
        QCOMPARE(store.load().password, password);
        QCOMPARE(logged, log);

        // Past the store, as nothing of the application writes it: only a new read sees it.
        QVERIFY(keychainWrite(keychain, "sip.password", "von-aussen"));
        QCOMPARE(store.load().password, QStringLiteral("von-aussen"));
    }

    // WHEN the application quits right after saving or clearing (its keychain goes first,
    // without another turn of the event loop), THEN the settings file on disk and the keyring
    // already hold what was saved, and nothing of it once cleared.
    void quitRightAfterwardsKeepsWhatWasStored()
    {
        const SipSettings settings = provisioned();
        const auto onDisk = [this](const QString &key) {
            // A copy under another name is read from disk, not from this process's cache.
            QTemporaryDir dir;
            const QString copy = dir.filePath("copy.conf");
            if (!QFile::copy(defaults_->fileName(), copy)) return QVariant(QStringLiteral("(no file)"));
            return QSettings(copy, QSettings::IniFormat).value(key);
        };

        auto quitting = std::make_unique<Keychain>(secrets_);
        SipSettingsStore(*defaults_, *quitting).save(settings);
        quitting.reset();
        QCOMPARE(onDisk("sip.domain").toString(), settings.domain);
        QCOMPARE(onDisk("sip.user").toString(), settings.user);
        QCOMPARE(onDisk("sip.source").toString(), QStringLiteral("zelvano"));
        QCOMPARE(keychainRead(*keychain_, "sip.password").data, settings.password.toUtf8());

        quitting = std::make_unique<Keychain>(secrets_);
        SipSettingsStore(*defaults_, *quitting).clear();
        quitting.reset();
        QCOMPARE(onDisk("sip.domain"), QVariant());
        QCOMPARE(keychainRead(*keychain_, "sip.password").status, SecretStatus::NotFound);
        QVERIFY(log_.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SipSettingsTest)
#include "tst_sip_settings.moc"
