/*
 * Runs a complete demo of the phone service on this machine: a fake web service, a SIP registrar,
 * four baresip phones, a keyring with its bus and a notification service. start() brings them up
 * in order of dependence, fills the service with rows and writes the files an application needs to
 * find it all; the destructor stops users before what they use. In between, three timers work
 * through the event loop: one approves submitted pairing codes, one replaces expired codes, one
 * ends calls left over between colleagues. The registrar's port ties together the seeded account,
 * the phones' registration and the dialled address.
 */
#include "demo_world.h"

#include "fake_features.h"

#include "service/kopplung.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

namespace testsupport {

namespace {

// Draws each character independently from the system's random source. bounded(n) gives 0 to n - 1,
// so the index stays inside the alphabet, which must not be empty.
QString randomText(const char *alphabet, int length)
{
    const QByteArray chars(alphabet);
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(chars.at(QRandomGenerator::system()->bounded(int(chars.size())))));
    return text;
}

// 16 characters out of 56; the easily confused l, o, I, O, 0 and 1 are left out. Letters and
// digits alone also fit unquoted into baresip's account line, where a semicolon starts the next
// parameter.
QString randomSecret()
{
    return randomText("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 16);
}

QJsonObject contact(const QString &id, const QString &first, const QString &last, const QString &company,
                    const QJsonArray &numbers, bool spam = false)
{
    // An empty string goes out as JSON null. A contact counts as a company only when both names
    // are empty: "Aerztehaus Mitte" does, while Etienne Arnaud is a person whose company_name is
    // null.
    const auto text = [](const QString &v) { return v.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(v); };
    return QJsonObject{{"id", id},
                       {"first_name", text(first)},
                       {"last_name", text(last)},
                       {"company_name", text(company)},
                       {"contact_type", first.isEmpty() && last.isEmpty() ? "company" : "person"},
                       {"is_spam", spam},
                       {"contact_phone_numbers", numbers},
                       {"owner_id", DemoWorld::kUserId}};
}

// Keeps the number exactly as written, "030 5550133" as well as "+49 30 5550111"; nothing is
// normalised here.
QJsonObject number(const QString &nummer, const QString &label, bool primary)
{
    return QJsonObject{{"phone_number", nummer}, {"label", label}, {"is_primary", primary}};
}

// `extension` is the id of the extension's row, not the number one dials; seed() passes the same
// id it uses for the presence row.
QJsonObject flow(const QString &id, const QString &name, const QString &description, const QString &extension)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"beschreibung", description},
                       {"aktiv", true},
                       {"veroeffentlicht_am", "2026-11-02T08:00:00Z"},
                       {"art", "vertretung"},
                       {"nebenstelle_id", extension},
                       {"deleted_at", QJsonValue::Null}};
}

} // namespace

// Only sets the timers up. start() starts the two repeating ones at its very end, and
// showNewCode() starts the expiry timer with each code.
DemoWorld::DemoWorld(QObject *parent) : QObject(parent)
{
    // The dashboard of the demo: whoever enters the shown code is let in a moment later.
    dashboard_.setInterval(700);
    connect(&dashboard_, &QTimer::timeout, this, &DemoWorld::approveSubmittedCode);
    // A code nobody entered in time is no longer shown; the dashboard shows a fresh one.
    codeExpiry_.setSingleShot(true);
    connect(&codeExpiry_, &QTimer::timeout, this, &DemoWorld::replaceExpiredCode);
    colleagueCalls_.setInterval(2000);
    connect(&colleagueCalls_, &QTimer::timeout, this, &DemoWorld::endColleagueCalls);
}

DemoWorld::~DemoWorld()
{
    // Timers first: their slots use the phones and the pairing, which are released below.
    dashboard_.stop();
    codeExpiry_.stop();
    colleagueCalls_.stop();
    // baresip before its registrar, else it waits half a minute for its un-REGISTER.
    agent_.reset();
    mailbox_.reset();
    secondColleague_.reset();
    colleague_.reset();
    kamailio_.reset();
    // jobs_ was built on realtime_ and service_, and realtime_, pairing_ and provisioning_ on
    // service_, so each goes before what it was given.
    jobs_.reset();
    realtime_.reset();
    pairing_.reset();
    provisioning_.reset();
    service_.reset();
    notifyd_.reset();
    keyring_.reset();
}

// Stops at the first part that does not come up and puts the reason into `error`, if given. Parts
// already running stay up until the destructor releases them.
bool DemoWorld::start(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (!dir_.isValid()) return fail(QStringLiteral("no temporary folder"));
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The keyring's bus becomes this process's session bus, and the application's.
    keyring_ = std::make_unique<Keyring>(randomSecret());
    if (!keyring_->start()) return fail(QStringLiteral("gnome-keyring-daemon did not start"));
    notifyd_ = std::make_unique<FakeNotifyd>();
    if (!notifyd_->start()) return fail(QStringLiteral("the notification service did not start"));

    password_ = randomSecret();
    sipPassword_ = randomSecret();
    // The registrar gets its full user list when it is built, so every phone's password is drawn
    // here; startPhone() looks the same ones up again in peerPasswords_.
    QList<SipUser> users{{kSipUser, sipPassword_}};
    for (const QString &peer : {kColleague, kSecondColleague, kMailbox, kAgent}) {
        peerPasswords_.insert(peer, randomSecret());
        users.append({peer, peerPasswords_.value(peer)});
    }
    // The service joins two calls for phones that cannot do it themselves; the demo's can't.
    kamailio_ = std::make_unique<KamailioPeer>(KamailioPeer::Options{users, nullptr, true});
    if (!kamailio_->start()) return fail(QStringLiteral("kamailio did not start: ") + kamailio_->output());

    service_ = std::make_unique<FakeService>();
    if (!service_->isListening() || !service_->ca().isValid())
        return fail(QStringLiteral("the fake service did not start"));
    service_->setAnonKey(randomSecret());
    provisioning_ = std::make_unique<FakeProvisioning>(*service_);
    pairing_ = std::make_unique<FakePairing>(*service_, kavoro::Clock::system());
    realtime_ = std::make_unique<FakeRealtime>(*service_);
    jobs_ = std::make_unique<FakeDialJobs>(*service_, *realtime_, kavoro::Clock::system());
    // Needs the running registrar, whose port goes into the seeded SIP domain, and the
    // provisioning built above.
    seed();
    showNewCode();

    service_->setRoute("POST", QStringLiteral("/demo/waehlauftrag"), [this](const FakeRequest &) {
        return FakeResponse::json(200, QJsonObject{{"id", pushDialJob()}});
    });
    // 200 means that the colleague's phone accepted the dial command, not that anybody answered.
    // The reply waits for that command, which can take up to 5 seconds.
    service_->setRoute("POST", QStringLiteral("/demo/anruf"), [this](const FakeRequest &) {
        return FakeResponse::json(colleagueCalls() ? 200 : 500, QJsonObject{});
    });

    // The colleagues stay in a call until it is hung up; the mailbox and the agent answer with
    // a short tone and then hang up, as if the caller had left a message.
    if (!startPhone(colleague_, kColleague, 440, true, error) ||
        !startPhone(secondColleague_, kSecondColleague, 523, true, error) ||
        !startPhone(mailbox_, kMailbox, 880, false, error) || !startPhone(agent_, kAgent, 660, false, error))
        return false;

    // Comes after the phones, each of which has registered by now, so the files are written for a
    // demo that is already working.
    if (!writeFiles(error)) return false;
    // Started last: endColleagueCalls() uses both colleagues' phones without a null check, and
    // after a failed start one may be missing.
    dashboard_.start();
    colleagueCalls_.start();
    return true;
}

void DemoWorld::endColleagueCalls()
{
    // A transfer leaves two colleagues talking with each other, each in a call that would
    // never end and that takes one of the few calls a phone can hold. They hang up after a
    // while; calls with the user are left alone, they last until the user hangs up.
    for (Baresip *phone : {colleague_.get(), secondColleague_.get()}) {
        // events() returns the phone's whole history, which only grows. seenEvents_ keeps how far
        // the last run got: with 5 seen and 8 there now, the loop handles indexes 5 to 7.
        const QList<QJsonObject> events = phone->events();
        QHash<QString, OpenCall> &calls = openCalls_[phone];
        QSet<QString> &closed = closedCalls_[phone];
        for (qsizetype i = seenEvents_.value(phone); i < events.size(); ++i) {
            const QJsonObject &event = events.at(i);
            const QString id = event.value("id").toString();
            const QString type = event.value("type").toString();
            // A closed id is remembered, so a late event of that call cannot enter it again as an
            // open one that would never be removed.
            if (id.isEmpty() || closed.contains(id)) continue;
            if (type == QLatin1String("CALL_CLOSED")) {
                calls.remove(id);
                closed.insert(id);
            } else if (type == QLatin1String("CALL_ESTABLISHED")) {
                // Replaces the entry made while the call was being set up, so the time counts from
                // when this timer saw the answer, not from the first ring.
                calls[id] = OpenCall{event.value("peeruri").toString(), QDateTime::currentDateTimeUtc(), true};
            } else if (type.startsWith(QLatin1String("CALL_")) && !calls.contains(id)) {
                // A call still being set up has to count too: with one talk and one ringing call
                // the size is 2, and the check below leaves the phone alone.
                calls.insert(id, OpenCall{event.value("peeruri").toString(), QDateTime::currentDateTimeUtc(), false});
            }
        }
        seenEvents_[phone] = events.size();
        // baresip hangs up its current call only: act when that is the one call it holds.
        if (calls.size() != 1) continue;
        const OpenCall &call = calls.cbegin().value();
        // The colon and the @ make the whole user part match; a longer name that merely ends in
        // the user's does not count as the user.
        const bool withUser = call.peer.contains(QLatin1Char(':') + kSipUser + QLatin1Char('@'));
        // The entry stays until CALL_CLOSED is read on a later run. If the call is still open
        // then, the command is simply sent again.
        if (call.established && !withUser &&
            call.since.secsTo(QDateTime::currentDateTimeUtc()) >= colleaguesTalk_.count())
            phone->command(QStringLiteral("hangup"));
    }
}

// Creates one phone and waits until it is registered. With `staysInCall` the tone is endless and
// calls last until hung up; otherwise the 8 second tone file ends and the phone hangs up with it.
// On failure the phone's own output is added to the error.
bool DemoWorld::startPhone(std::unique_ptr<Baresip> &phone, const QString &user, int toneHz, bool staysInCall,
                           QString *error)
{
    phone = std::make_unique<Baresip>();
    Baresip::Options o;
    o.user = user;
    o.password = peerPasswords_.value(user);
    // The same "localhost:port" is the domain of the user's account in seed() and of the address
    // dialled in colleagueCalls(); change all three together.
    o.registrar = QStringLiteral("localhost:%1").arg(kamailio_->port());
    o.toneHz = toneHz;
    o.endlessTone = staysInCall;
    o.toneSeconds = 8;
    // Nobody listens to the demo's calls afterwards; an hour's dump would only fill the disk.
    o.recordStreams = false;
    if (phone->start(o)) return true;
    if (error) *error = QStringLiteral("baresip (%1) did not start: ").arg(user) + phone->output();
    return false;
}

// Fills the fake service with one user, their extension and everything that refers to it. It uses
// password_ and sipPassword_, so start() must have drawn them before.
void DemoWorld::seed()
{
    service_->addUser(kEmail, password_, kUserId);
    provisioning_->addExtension(kUserId, QStringLiteral("21"), kSipUser, sipPassword_);
    // A reference, so the assignments below change the provisioned extension in place.
    auto &extension = provisioning_->extension(kUserId);
    extension.nebenstelle.insert("anzeigename", "Demo Nutzerin");
    // sipPassword_ is also the one the registrar was given for kSipUser; with a different one here
    // the application could not register.
    extension.sip = QJsonObject{{"username", kSipUser},
                                {"password", sipPassword_},
                                {"domain", QStringLiteral("localhost:%1").arg(kamailio_->port())},
                                {"transport", "udp"}};
    extension.ausgehendeRufnummern = QJsonObject{
        {"clir_erlaubt", true},
        {"auswahl",
         QJsonArray{
             QJsonObject{{"phone_number_id", "pn-zentrale"}, {"rufnummer", "+4930123400"}, {"standard", true}},
             QJsonObject{{"phone_number_id", "pn-vertrieb"}, {"rufnummer", "+4930123499"}, {"standard", false}}}}};

    installFeatureTables(*service_);
    // The id that ties the rows together: the extension's own row, its presence and both call
    // flows carry it.
    const QString nst = extension.nebenstelle.value("id").toString();
    service_->seedRows(
        "softphone_nebenstellen",
        QJsonArray{QJsonObject{{"id", nst}, {"vertretung_callflow_id", QJsonValue::Null}, {"owner_id", kUserId}}});
    service_->seedRows("softphone_praesenz", QJsonArray{QJsonObject{{"nebenstelle_id", nst},
                                                                    {"status", "verfuegbar"},
                                                                    {"bis", QJsonValue::Null},
                                                                    {"grund", QJsonValue::Null}}});
    service_->seedRows(
        "softphone_callflows",
        QJsonArray{flow("cf-mittag", "Mittagspause", "Der KI-Agent nimmt Anrufe an und notiert Rueckrufwuensche.", nst),
                   flow("cf-abend", "Feierabend", "Anrufe gehen an den KI-Agenten, dringende an die Mailbox.", nst)});
    // The agent's number is the SIP user under which agent_ registers, so a call to it reaches
    // that phone.
    service_->seedRows("voice_agents", QJsonArray{QJsonObject{{"id", "va-empfang"},
                                                              {"name", "Empfang"},
                                                              {"phone_number", kAgent},
                                                              {"status", "veroeffentlicht"},
                                                              {"deleted_at", QJsonValue::Null}}});
    // The two colleagues' direct numbers are the SIP users of their phones, so these contacts can
    // really be called. The other entries vary what a list has to cope with: a missing company,
    // missing names, a spam mark and differently written numbers.
    service_->seedRows(
        "contacts",
        QJsonArray{
            contact("c-kollege", "Bert", "Kollege", "Kavoro Demo GmbH",
                    {number(kColleague, "Durchwahl", true), number("+49 171 5550100", "mobil", false)}),
            contact("c-kollegin", "Clara", "Kollegin", "Kavoro Demo GmbH",
                    {number(kSecondColleague, "Durchwahl", true)}),
            contact("c-mueller", "Erika", "Mueller", "Praxis Mueller", {number("+49 30 5550111", "Praxis", true)}),
            contact("c-etienne", "Etienne", "Arnaud", "", {number("+33 1 5550122", "mobil", true)}),
            contact("c-aerzte", "", "", "Aerztehaus Mitte", {number("030 5550133", "Zentrale", true)}),
            contact("c-service", "", "", "0800 Service", {number("0800 5550144", "Hotline", true)}, true),
            contact("c-zander", "Zoe", "Zander", "", {number("+49 40 5550155", "Buero", true)})});
}

// Adds a dash after the fourth character for reading, "ABCDEFGH" becoming "ABCD-EFGH". code_
// itself stays without it, and the pairing is asked with that plain form.
QString DemoWorld::displayCode(const QString &code)
{
    return code.left(4) + QLatin1Char('-') + code.mid(4);
}

// Replaces code_ and hands it to the pairing with the same lifetime as the timer. Starting a
// running timer restarts it, so the previous code's expiry no longer fires.
void DemoWorld::showNewCode()
{
    code_ = randomText(kavoro::SoftphoneKopplung::kAlphabet, kavoro::SoftphoneKopplung::kCodeLength);
    pairing_->showCode(code_, kUserId, codeLifetime_);
    codeExpiry_.start(codeLifetime_);
}

void DemoWorld::approveSubmittedCode()
{
    // Empty as long as nobody has submitted the shown code; the next tick, 700 ms later, asks
    // again.
    if (pairing_->kopplungId(code_).isEmpty()) return;
    pairing_->approve(code_, kEmail);
    // Only after approve(), which still needs the old code. The signal below therefore carries the
    // fresh code, not the one just used.
    showNewCode();
    emit paired(code_);
}

// Runs once when the shown code's time is up. If it returns early, the timer stays off until
// approveSubmittedCode() shows the next code and starts it again.
void DemoWorld::replaceExpiredCode()
{
    // Entered just now: the pairing runs on its own clock, the dashboard approves it next.
    if (!pairing_->kopplungId(code_).isEmpty()) return;
    // Withdraw first: showNewCode() overwrites code_, and the old code would then be lost.
    pairing_->withdraw(code_);
    showNewCode();
    emit codeExpired(code_);
}

// Queues a job for the user to call the first colleague and returns its id, which the demo route
// passes on to its caller.
QString DemoWorld::pushDialJob()
{
    QJsonObject row = jobs_->newJob(kUserId, 300);
    row["ziel_nummer"] = kColleague;
    // Changing the number above does not touch this field, so it is dropped instead of staying
    // beside a number it may not belong to.
    row.remove("ziel_nummer_kanonisch");
    row["anzeigename"] = "Bert Kollege";
    row["kontext"] = QJsonObject{{"quelle", "Demo-CRM"}};
    jobs_->insert(row);
    return row.value("id").toString();
}

// Lets the first colleague ring the user through the registrar. False without a phone, or when it
// refuses the command or gives no response in time. Not to be confused with the timer
// colleagueCalls_.
bool DemoWorld::colleagueCalls()
{
    return colleague_ &&
           colleague_->command("dial", QStringLiteral("sip:%1@localhost:%2").arg(kSipUser).arg(kamailio_->port()));
}

// Holds only the variables that differ for the demo, not a full environment: windowEnvironment()
// lays them over the system's, and writeFiles() saves them as they are.
QProcessEnvironment DemoWorld::appEnvironment() const
{
    QProcessEnvironment env;
    env.insert("KAVORO_INFO", folder() + "/info.json");
    env.insert("KAVORO_CA_FILE", folder() + "/ca.pem");
    env.insert("KAVORO_DATA_DIR", folder() + "/app/data");
    env.insert("KSIP_DATA_DIR", folder() + "/app/sip");
    env.insert("XDG_CONFIG_HOME", folder() + "/app/config");
    // Read at the time of the call, so it names the keyring's bus only once start() has brought
    // the keyring up.
    env.insert("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    // Started outside a desktop session (a container, a remote shell) there is no runtime
    // folder, and Qt warns at once; a desktop's own folder is kept (its sound server lives there).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) env.insert("XDG_RUNTIME_DIR", runtimeFolder());
    return env;
}

QString DemoWorld::runtimeFolder() const
{
    return folder() + QStringLiteral("/app/runtime");
}

// A full environment for running the application on the X display `display`, with home, data and
// cache inside the demo's folder instead of the user's own.
QProcessEnvironment DemoWorld::windowEnvironment(const QString &display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted over the system's variables, so the demo's values win where a name exists in both.
    env.insert(appEnvironment());
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("HOME", folder() + "/app/home");
    env.insert("XDG_DATA_HOME", folder() + "/app/home/share");
    env.insert("XDG_CACHE_HOME", folder() + "/app/home/cache");
    QDir().mkpath(folder() + "/app/home");
    return env;
}

bool DemoWorld::writeFiles(QString *error)
{
    const auto write = [error](const QString &path, const QByteArray &bytes) {
        QSaveFile file(path);
        // QSaveFile replaces the target only on commit(). After a short write or another failure
        // the file at `path` stays as it was, and a reader never meets half a file.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
        if (error) *error = QStringLiteral("cannot write ") + path;
        return false;
    };
    const QJsonObject info{{"ZelvanoSupabaseURL", service_->baseUrl().toString()},
                           {"ZelvanoSupabaseAnonKey", service_->anonKey()},
                           {"CFBundleShortVersionString", KAVORO_VERSION},
                           {"CFBundleVersion", "demo"}};
    // Qt accepts a runtime folder only when it is private to its owner.
    if (!QDir().mkpath(runtimeFolder()) ||
        !QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        if (error) *error = QStringLiteral("cannot make ") + runtimeFolder();
        return false;
    }
    if (!write(folder() + "/info.json", QJsonDocument(info).toJson())) return false;
    if (!write(folder() + "/ca.pem", service_->ca().caPem())) return false;
    QByteArray env;
    const QProcessEnvironment values = appEnvironment();
    // One plain KEY=value per line without quoting, so whatever reads the file must take the rest
    // of the line literally.
    for (const QString &key : values.keys()) env += key.toUtf8() + '=' + values.value(key).toUtf8() + '\n';
    // Written last, because its variables name the two files above.
    return write(envFile(), env);
}

} // namespace testsupport
