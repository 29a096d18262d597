/*
 * Gives tests a real Secret Service by running gnome-keyring-daemon on a private bus with a home
 * directory of its own, apart from the user's keyring. start() launches bus and daemon, hands over
 * the password and polls until the default collection is there and unlocked; lock() and unlock()
 * then switch that collection and read its state back. The queries use the process-wide
 * QDBusConnection::sessionBus(), which Qt opens once, on first use, so nothing may touch it before
 * start() has brought up the bus.
 */
#include "keyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

namespace testsupport {

namespace {
const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
} // namespace

Keyring::Keyring(QString password) : password_(std::move(password)) {}

Keyring::~Keyring()
{
    // The daemon goes before its bus.
    stop();
}

bool Keyring::start()
{
    if (!bus_.start()) return false;

    const QString home = workDir();
    for (const char *sub : {"data", "config", "cache", "run"}) QDir(home).mkpath(sub);
    // The XDG rules require the runtime directory to be accessible to its owner only.
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    // Without a display no password prompt can open on the desktop, and without the control
    // variable the daemon does not look for one already running in the user's session.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL"}) env.remove(name);

    // --unlock reads the login password from stdin and creates the login keyring with it.
    if (!startProcess("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"}, env)) return false;
    process().write(password_.toUtf8());
    process().waitForBytesWritten(5000);
    // The daemon reads the password up to end of file, so it would wait forever on an open
    // channel. No newline is sent, as it would become part of the password.
    process().closeWriteChannel();

    QDeadlineTimer deadline(15000);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning() << "keyring: test process is not on the private bus" << bus.lastError().message();
        return false;
    }
    while (!deadline.hasExpired()) {
        if (process().state() == QProcess::NotRunning) break;
        // All three are needed: the name can be registered before the collection exists, and
        // isLocked() also answers false when there is no collection.
        if (bus.interface()->isServiceRegistered(kService) && !defaultCollection().isEmpty() && !isLocked())
            return true;
        QThread::msleep(20);
    }
    qWarning() << "keyring: gnome-keyring-daemon did not come up" << output();
    return false;
}

// The service answers "/" when no collection has the alias; that and a failed call both come back
// as an empty string.
QString Keyring::defaultCollection() const
{
    QDBusInterface service(kService, kPath, kServiceInterface, QDBusConnection::sessionBus());
    QDBusReply<QDBusObjectPath> reply = service.call("ReadAlias", QStringLiteral("default"));
    if (!reply.isValid() || reply.value().path() == "/") return QString();
    return reply.value().path();
}

// False can also mean that there is no default collection or that the property could not be read.
bool Keyring::isLocked() const
{
    const QString collection = defaultCollection();
    if (collection.isEmpty()) return false;
    QDBusInterface properties(kService, collection, "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    QDBusReply<QDBusVariant> reply =
        properties.call("Get", QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    return reply.isValid() && reply.value().variant().toBool();
}

bool Keyring::lock()
{
    const QString collection = defaultCollection();
    if (collection.isEmpty()) return false;
    QDBusInterface service(kService, kPath, kServiceInterface, QDBusConnection::sessionBus());
    QDBusMessage reply = service.call("Lock", QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)}));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qWarning() << "keyring: lock failed" << reply.errorMessage();
        return false;
    }
    // A reply without an error does not yet prove the lock, so the property decides.
    return isLocked();
}

// Works without a prompt, using the password start() created the keyring with.
bool Keyring::unlock()
{
    const QString collection = defaultCollection();
    if (collection.isEmpty()) return false;
    auto bus = QDBusConnection::sessionBus();
    QDBusInterface service(kService, kPath, kServiceInterface, bus);
    // A plain session: the password travels unencrypted, which is fine on a private bus.
    QDBusMessage opened =
        service.call("OpenSession", QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    // OpenSession returns two values, the negotiation output and then the session's path, which
    // the secret below must name.
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() < 2) {
        qWarning() << "keyring: no session" << opened.errorMessage();
        return false;
    }
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();

    // gnome-keyring's own interface for unlocking without a prompt.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword");
    // The Secret structure has the D-Bus signature (oayays): session, parameters, value, content
    // type. Order and types must match exactly, hence the password as a QByteArray; the parameters
    // are empty because a plain session encrypts nothing.
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << password_.toUtf8() << QStringLiteral("text/plain");
    secret.endStructure();
    call << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
    QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qWarning() << "keyring: unlock failed" << reply.errorMessage();
        return false;
    }
    return !isLocked();
}

} // namespace testsupport
