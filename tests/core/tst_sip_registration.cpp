// The SIP registration on its own, on a scripted engine: settings given and taken away by
// the service, settings that wait for the last call, and the engine's reports about the
// account's registration. Its phone is a recorder.

#include "keyring_home.h"
#include "softphone_rig.h"

#include "core/sip_registration.h"

#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

// Drives one registration through apply(), revoke(), handle() and applyPending(), then compares
// what happened in four places: the calls the scripted engine received, the settings in use, the
// settings read back from the store, and what the recording phone was told. The phone's call flag
// decides whether new settings take effect at once or wait, so tests set it before they apply.
// Account ids come from the engine and start at 0, and replacing the account gives the next id,
// which is how a test tells a kept account from a renewed one. The metatype declarations let the
// data tables carry these types in their columns.
Q_DECLARE_METATYPE(kavoro::SipSettings)
Q_DECLARE_METATYPE(kavoro::RegistrationState)
Q_DECLARE_METATYPE(QList<kavoro::SipSettings>)

namespace {

// Stands in for the owner of the registration. It answers hasCalls() from a flag the test sets and
// writes down everything else, so a test can check the state, the order of events and the log
// separately.
class RecordingPhone : public SipRegistration::Phone {
public:
    bool hasCalls() const override { return calls; }
    void setRegistration(const RegistrationState &next) override
    {
        // Counts only real transitions: reporting the state the phone already has leaves the
        // counter alone. A test can thus tell "nothing happened" from "changed", which the final
        // state by itself would not show.
        if (next != state) ++changes;
        state = next;
    }
    void registered() override { events.append("registered"); }
    void registrationFailed(int statusCode, const QString &reason) override
    {
        // One text per failure, so that a string list can be compared in one go: status 403 with
        // reason Forbidden becomes "failed 403 Forbidden". The reason is filled in last, so a
        // percent sign in it is not taken for a placeholder.
        events.append(QStringLiteral("failed %1 %2").arg(statusCode).arg(reason));
    }
    void accountRemoved() override { events.append("removed"); }
    // Newest line at the front, so lines.first() is the latest one.
    void log(const QString &line) override { lines.prepend(line); }

    bool calls = false;
    // Starts where a registration without an account stands, so the first registering() already
    // counts as a change.
    RegistrationState state = RegistrationState::unregistered();
    int changes = 0;
    QStringList events;
    QStringList lines;
};

// A registration over the rig's scripted engine (running), defaults and keychain.
struct RegistrationRig {
    // The constructor body runs after all members are built, so the registration is created first
    // and the engine is marked as running afterwards. Without this, apply() would store settings
    // but ask the engine for nothing.
    RegistrationRig() { rig.engine.setRunning(true); }
    // Runs before any member is destroyed, so the engine is already marked as stopped when the
    // registration goes away.
    ~RegistrationRig() { rig.engine.setRunning(false); }

    // Reads through a new store on the same defaults and keychain, so it shows what was really
    // written and not the copy the registration holds in memory.
    SipSettings stored() { return SipSettingsStore(*defaults, rig.keychain).load(); }

    // The order of these members matters: defaults are obtained from the rig, and the registration
    // is built from the engine, the defaults, the keychain and the phone. It must stay last, which
    // also makes it the first to be destroyed.
    SoftphoneRig rig;
    std::unique_ptr<QSettings> defaults = rig.defaults();
    RecordingPhone phone;
    SipRegistration registration{rig.engine, *defaults, rig.keychain, phone};
};

// The names of the recorded calls in order, without arguments. Comparing the whole list also
// catches an extra call or a wrong order, which counting one operation would miss.
QStringList operations(const testsupport::ScriptedSipEngine &engine)
{
    QStringList out;
    for (const auto &call : engine.calls()) out.append(call.operation);
    return out;
}

// The complete standard settings with another origin, so that a difference in behaviour can come
// from the source alone.
SipSettings withSource(SipSettingsSource source)
{
    SipSettings settings = provisionedSettings();
    settings.source = source;
    return settings;
}

} // namespace

class TestSipRegistration : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    // If the keyring does not start, Qt Test runs none of the test functions, so they cannot fail
    // later for a reason that has nothing to do with registration.
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN the service provisions settings THEN complete ones are stored and registered,
    // incomplete ones take the account out of the engine; a stopped engine is asked for
    // nothing, the settings are stored all the same.
    void sipSettingsFromTheService()
    {
        RegistrationRig r;
        QCOMPARE(r.registration.accId(), std::nullopt);

        r.registration.apply(provisionedSettings());
        QCOMPARE(r.stored(), provisionedSettings());
        QCOMPARE(r.registration.accId(), std::optional<int32_t>(0));
        QCOMPARE(r.rig.engine.account(), std::optional<int32_t>(0));
        QCOMPARE(r.phone.state, RegistrationState::registering());

        SipSettings incomplete = provisionedSettings();
        // One empty required field is enough to make settings incomplete. They are still taken
        // over and stored as they are; only the account disappears.
        incomplete.user.clear();
        r.registration.apply(incomplete);
        QCOMPARE(r.rig.engine.callsOf("ksip_account_remove").size(), 1);
        QCOMPARE(r.registration.accId(), std::nullopt);
        QCOMPARE(r.phone.state, RegistrationState::unregistered());
        QCOMPARE(r.phone.events, QStringList{"removed"});
        QCOMPARE(r.registration.settings(), incomplete);
        QCOMPARE(r.stored(), incomplete);

        r.rig.engine.setRunning(false);
        // Forgets the add and the remove from above, so the empty list below speaks for the
        // stopped engine alone.
        r.rig.engine.clearCalls();
        r.registration.apply(provisionedSettings());
        QVERIFY(r.rig.engine.calls().isEmpty());
        QCOMPARE(r.registration.accId(), std::nullopt);
        QCOMPARE(r.stored(), provisionedSettings());
    }

    void sipRevoked_data()
    {
        QTest::addColumn<SipSettingsSource>("source");
        QTest::newRow("provisioned") << SipSettingsSource::Zelvano;
        QTest::newRow("manual") << SipSettingsSource::Manual;
    }

    // Only access provisioned by the service can be withdrawn by it.
    void sipRevoked()
    {
        QFETCH(SipSettingsSource, source);
        RegistrationRig r;
        const SipSettings settings = withSource(source);
        r.registration.apply(settings);
        // The values are account id, active flag, status, reason and address. The account is
        // brought to registered first, so that revoke() is tested on a working line and the manual
        // row can show that it stays registered.
        r.registration.handle({0, true, 200, "OK", "sip:4711@sip.example.org"});
        QCOMPARE(r.phone.state, RegistrationState::registered());

        r.registration.revoke();
        if (source == SipSettingsSource::Zelvano) {
            QCOMPARE(r.rig.engine.callsOf("ksip_account_remove").first().arguments, QVariantList{0});
            QCOMPARE(r.registration.accId(), std::nullopt);
            QCOMPARE(r.phone.state, RegistrationState::unregistered());
            // The extra parentheses are needed: the preprocessor would otherwise split the braced
            // list at its comma and pass the macro too many arguments.
            QCOMPARE(r.phone.events, (QStringList{"registered", "removed"}));
            QCOMPARE(r.registration.settings(), SipSettings{});
            QCOMPARE(r.stored(), SipSettings{});
        } else {
            QCOMPARE(r.rig.engine.count("ksip_account_remove"), 0);
            QCOMPARE(r.registration.accId(), std::optional<int32_t>(0));
            QCOMPARE(r.phone.state, RegistrationState::registered());
            QCOMPARE(r.registration.settings(), settings);
            QCOMPARE(r.stored(), settings);
        }
    }

    // The registration state follows the current account's reports; reports of an
    // account that was replaced change nothing.
    void registrationReports_data()
    {
        QTest::addColumn<qint64>("eventAccId");
        QTest::addColumn<bool>("active");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<RegistrationState>("expected");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<QStringList>("expectedEvents");

        // Written when the account is set up. In rows where the report itself logs nothing, it is
        // still the newest line and therefore the expected one.
        const QString registering = "Registriere 4711@sip.example.org (TLS)";
        const QStringList none;
        QTest::newRow("registered") << qint64(1) << true << qint64(200) << "OK" << RegistrationState::registered()
                                    << "Registriert als sip:4711@sip.example.org" << QStringList{"registered"};
        QTest::newRow("other 2xx") << qint64(1) << true << qint64(202) << "Accepted" << RegistrationState::registered()
                                   << "Registriert als sip:4711@sip.example.org" << QStringList{"registered"};
        // Status 200 with the active flag off is a registration that ended normally: the state
        // drops to unregistered, with neither an event nor a failure line.
        QTest::newRow("ended registration")
            << qint64(1) << false << qint64(200) << "OK" << RegistrationState::unregistered() << registering << none;
        QTest::newRow("status 0") << qint64(1) << false << qint64(0) << "" << RegistrationState::unregistered()
                                  << registering << none;
        QTest::newRow("forbidden") << qint64(1) << false << qint64(403) << "Forbidden"
                                   << RegistrationState::failed(403, "Forbidden")
                                   << "Registrierung fehlgeschlagen: 403 Forbidden"
                                   << QStringList{"failed 403 Forbidden"};
        // A provisional status on an inactive account is reported as a failure too; unlike 0 and
        // 200, it does not lead to unregistered.
        QTest::newRow("provisional 100") << qint64(1) << false << qint64(100) << "Trying"
                                         << RegistrationState::failed(100, "Trying")
                                         << "Registrierung fehlgeschlagen: 100 Trying"
                                         << QStringList{"failed 100 Trying"};
        // Account 0 has been replaced by account 1 when the report arrives. Even a success must
        // not turn the new account's registering into registered.
        QTest::newRow("stale account registered")
            << qint64(0) << true << qint64(200) << "OK" << RegistrationState::registering() << registering << none;
        QTest::newRow("stale account failed") << qint64(0) << false << qint64(408) << "Timeout"
                                              << RegistrationState::registering() << registering << none;
        QTest::newRow("unknown account") << qint64(7) << true << qint64(200) << "OK" << RegistrationState::registering()
                                         << registering << none;
    }

    void registrationReports()
    {
        QFETCH(qint64, eventAccId);
        QFETCH(bool, active);
        QFETCH(qint64, status);
        QFETCH(QString, reason);
        QFETCH(RegistrationState, expected);
        QFETCH(QString, expectedLine);
        QFETCH(QStringList, expectedEvents);

        RegistrationRig r;
        // Takes the path of a start with stored settings: load() reads them and registerAccount()
        // adds account 0, without going through apply().
        r.rig.storeSettings(provisionedSettings());
        r.registration.load();
        r.registration.registerAccount();
        // New credentials replace account 0 by account 1.
        SipSettings renewed = provisionedSettings();
        renewed.password = "neu";
        r.registration.apply(renewed);
        QCOMPARE(r.rig.engine.callsOf("ksip_account_remove").first().arguments, QVariantList{0});
        QCOMPARE(r.registration.accId(), std::optional<int32_t>(1));
        QCOMPARE(r.phone.state, RegistrationState::registering());

        // Setting up two accounts has already changed the state several times, so only the
        // difference from here on belongs to the report.
        const int before = r.phone.changes;
        r.registration.handle({eventAccId, active, status, reason, "sip:4711@sip.example.org"});
        QCOMPARE(r.phone.state, expected);
        // Rows that expect registering are those whose report must be ignored, so no change is
        // allowed. The others allow exactly one, which rules out a passing state in between.
        QCOMPARE(r.phone.changes - before, expected == RegistrationState::registering() ? 0 : 1);
        QCOMPARE(r.phone.lines.first(), expectedLine);
        QCOMPARE(r.phone.events, expectedEvents);
    }

    // WHEN provisioning hands over SIP settings (start, "Zugang erneuern", after a 401/403)
    // THEN settings equal to those in use change nothing in the engine; other settings that
    // arrive while a call runs leave the account alone and are applied once it has ended.
    void provisioningDuringCalls_data()
    {
        QTest::addColumn<bool>("duringCall");
        QTest::addColumn<QList<SipSettings>>("provisioned"); // in this order
        QTest::addColumn<QStringList>("whileCalling");       // operations before the call ends
        QTest::addColumn<QStringList>("afterwards");         // operations once it has ended
        QTest::addColumn<QString>("password");               // of the settings in use at the end

        SipSettings renewed = provisionedSettings();
        renewed.password = "neu";
        SipSettings incomplete = provisionedSettings();
        incomplete.password.clear();
        // The old account has to go before the new one is added, and the list comparison checks
        // that order.
        const QStringList replace{"ksip_account_remove", "ksip_account_add"};

        QTest::newRow("same settings, idle")
            << false << QList<SipSettings>{provisionedSettings()} << QStringList{} << QStringList{} << "geheim";
        QTest::newRow("same settings, during a call")
            << true << QList<SipSettings>{provisionedSettings()} << QStringList{} << QStringList{} << "geheim";
        QTest::newRow("new password, idle")
            << false << QList<SipSettings>{renewed} << replace << QStringList{} << "neu";
        QTest::newRow("new password, during a call")
            << true << QList<SipSettings>{renewed} << QStringList{} << replace << "neu";
        // Incomplete settings wait like any others. Once applied they remove the account, and no
        // add follows.
        QTest::newRow("incomplete, during a call")
            << true << QList<SipSettings>{incomplete} << QStringList{} << QStringList{"ksip_account_remove"} << "";
        // Going back to the settings in use cancels the waiting ones. If the renewal were still
        // remembered, the end of the call would replace the account for nothing.
        QTest::newRow("new, then the old again, during a call")
            << true << QList<SipSettings>{renewed, provisionedSettings()} << QStringList{} << QStringList{} << "geheim";
        QTest::newRow("two renewals during a call, the last one counts")
            << true << QList<SipSettings>{incomplete, renewed} << QStringList{} << replace << "neu";
    }

    void provisioningDuringCalls()
    {
        QFETCH(bool, duringCall);
        QFETCH(QList<SipSettings>, provisioned);
        QFETCH(QStringList, whileCalling);
        QFETCH(QStringList, afterwards);
        QFETCH(QString, password);

        RegistrationRig r;
        r.registration.apply(provisionedSettings());
        r.registration.handle({0, true, 200, "OK", "sip:4711@sip.example.org"});
        r.phone.calls = duringCall;
        r.rig.engine.clearCalls();

        for (const SipSettings &settings : provisioned) r.registration.apply(settings);
        QCOMPARE(operations(r.rig.engine), whileCalling);
        if (duringCall) {
            // While the call runs, settings() gives the settings the account was made with, not
            // the ones that are waiting.
            QCOMPARE(r.registration.settings(), provisionedSettings());
            QCOMPARE(r.phone.state, RegistrationState::registered());

            r.rig.engine.clearCalls();
            r.phone.calls = false;
            // The recorder only answers hasCalls() and announces nothing, so the test itself has
            // to make the call that follows the end of the last call.
            r.registration.applyPending();
            QCOMPARE(operations(r.rig.engine), afterwards);
        }
        QCOMPARE(r.registration.settings().password, password);
        QCOMPARE(r.stored().password, password);
    }

    // WHEN settings arrive during a call THEN the call keeps the account; the newest of them
    // are applied once the last call has ended, unless the service took access away meanwhile.
    void settingsWaitForTheLastCall_data()
    {
        QTest::addColumn<bool>("revokedMeanwhile");
        QTest::newRow("applied after the call") << false;
        QTest::newRow("withdrawn during the call") << true;
    }

    void settingsWaitForTheLastCall()
    {
        QFETCH(bool, revokedMeanwhile);
        RegistrationRig r;
        r.registration.apply(provisionedSettings());
        r.phone.calls = true;
        SipSettings first = provisionedSettings();
        // A password of its own for the first of the two, so that applying it by mistake instead
        // of the newer one would show.
        first.password = "zwischendurch";
        SipSettings renewed = provisionedSettings();
        renewed.password = "neu";
        r.registration.apply(first);
        r.registration.apply(renewed);
        QCOMPARE(r.registration.settings(), provisionedSettings());
        QCOMPARE(r.rig.engine.count("ksip_account_remove"), 0);
        if (revokedMeanwhile) r.registration.revoke();

        // Nothing while a call remains.
        r.registration.applyPending();
        // A withdrawal does not wait for the call: the settings are already empty here, while
        // merely new settings still leave the old ones in use.
        QCOMPARE(r.registration.settings(), revokedMeanwhile ? SipSettings{} : provisionedSettings());

        r.phone.calls = false;
        r.registration.applyPending();
        if (revokedMeanwhile) {
            // The withdrawal also discarded the waiting settings. Otherwise the end of the call
            // would bring back access the service had taken away.
            QCOMPARE(r.registration.settings(), SipSettings{});
            QCOMPARE(r.registration.accId(), std::nullopt);
        } else {
            QCOMPARE(r.registration.settings(), renewed);
            QCOMPARE(r.stored(), renewed);
            // Id 1 and not 2: of the two sets that arrived during the call, only the last one
            // created an account.
            QCOMPARE(r.registration.accId(), std::optional<int32_t>(1));
        }
    }
};

// Runs on a core application without a GUI. The moc include belongs to it, because a class with
// Q_OBJECT declared in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(TestSipRegistration)
#include "tst_sip_registration.moc"
