/*
 * Finds or creates the device identifier and builds the device name shown to the service. A lookup
 * reads the secret store and the user defaults, lets decide() choose without side effects, and
 * hands the choice to keep(), which writes what is lacking and fills known_. Both geraeteId() and
 * lookUpAhead() take this path; whichever fills known_ first settles the identifier for this
 * object.
 */
#include "device_identity.h"

#include "platform/app_paths.h"
#include "platform/settings_key.h"
#include "service/app_info.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>

namespace kavoro {

namespace {

// The keychain item carries the same name as the copy in the user defaults.
const QString kKey = SettingsKeys::geraeteId.name;

// The bytes as text when they are valid UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so it has to come before hasError();
    // until then no error could have been noted.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

DeviceIdentity::DeviceIdentity(DeviceIdKeychain keychain, LogSink keychainLog)
    : keychain_(std::move(keychain)), log_(std::move(keychainLog))
{
}

QString DeviceIdentity::geraeteId()
{
    if (!known_.isEmpty()) return known_;
    // The reads are waited for; the writes go where `write` and `keepInDefaults` put them.
    std::optional<SecretResult> item;
    QString stored;
    // Captures locals by reference, which holds only because `aside` returns after the reads are
    // done.
    const auto readBoth = [this, &item, &stored] {
        if (keychain_.read) item = keychain_.read(kKey);
        stored = userDefaults()->value(kKey).toString();
    };
    if (keychain_.aside)
        keychain_.aside(readBoth);
    else
        readBoth();
    // When decide() returns an empty Lookup, keep() writes nothing and known_ stays empty, which
    // is what makes the next call look again.
    keep(decide(item, stored));
    return known_;
}

void DeviceIdentity::lookUpAhead()
{
    // Without `asideAhead` nothing runs ahead and the first geraeteId() does the reads itself.
    // aheadRunning_ prevents a second run while one is under way.
    if (!known_.isEmpty() || aheadRunning_ || !keychain_.asideAhead) return;
    aheadRunning_ = true;
    struct Reads {
        std::optional<SecretResult> item;
        QString stored;
    };
    // Shared by both callbacks, so the results outlive this call. The reading one gets a copy of
    // `read` and does not touch this object, since it may run elsewhere.
    auto reads = std::make_shared<Reads>();
    keychain_.asideAhead(
        [reads, read = keychain_.read] {
            if (read) reads->item = read(kKey);
            reads->stored = userDefaults()->value(kKey).toString();
        },
        [this, reads] {
            aheadRunning_ = false;
            // geraeteId() may have finished while the reads ran; its identifier then stands and
            // these results are dropped.
            if (known_.isEmpty()) keep(decide(reads->item, reads->stored));
        });
}

void DeviceIdentity::keep(const Lookup &found)
{
    if (found.toKeychain && keychain_.write) keychain_.write(kKey, found.id.toUtf8());
    if (found.toDefaults) {
        if (keychain_.keepInDefaults)
            keychain_.keepInDefaults(kKey, found.id);
        else
            userDefaults()->setValue(kKey, found.id);
    }
    if (found.made && log_) log_(QStringLiteral("Zelvano: neue Geraete-ID erzeugt"));
    known_ = found.id;
}

DeviceIdentity::Lookup DeviceIdentity::decide(const std::optional<SecretResult> &item, const QString &stored)
{
    // No store at all counts as one that failed.
    const bool storeFailed = !item || item->status == SecretStatus::Failed;
    if (item && item->status == SecretStatus::Ok) {
        const std::optional<QString> text = utf8Text(item->data);
        // The user defaults are written only when they differ: each write is a save file
        // with fdatasync.
        if (text && !text->isEmpty()) return {*text, false, false, stored != *text};
    }
    // Reached when the store has no item, failed, or holds empty or undecodable bytes. The copy is
    // used in each case and a write to the store is asked for.
    if (!stored.isEmpty()) return {stored, false, true, false};
    if (storeFailed) return {};
    // Here the store answered but gave no usable text, and the defaults are empty too, so a new
    // identifier cannot displace one that was merely unreadable for now.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), true, true, true};
}

QString DeviceIdentity::geraeteName(const QString &hostName, const QString &systemName, const QString &systemVersion)
{
    // The version as three decimal numbers, however the system writes it ("6.1.0-18-amd64").
    static const QRegularExpression numbers(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?"));
    // Parts that did not match become "0": "15.2" gives 15.2.0 and "rolling" gives 0.0.0. Going
    // through a number also drops leading zeros, so "014.2" gives 14.2.0.
    const QRegularExpressionMatch m = numbers.match(systemVersion);
    QStringList parts;
    for (int i = 1; i <= 3; ++i)
        parts.append(m.hasMatch() && !m.captured(i).isEmpty() ? QString::number(m.captured(i).toULongLong())
                                                              : QStringLiteral("0"));
    const QString host = hostName.trimmed().isEmpty() ? QStringLiteral("Computer") : hostName.trimmed();
    return host + QStringLiteral(" - Computer ") + systemName + QLatin1Char(' ') + parts.join(QLatin1Char('.'));
}

QString DeviceIdentity::geraeteName()
{
#if defined(Q_OS_MACOS)
    const QString systemName = QStringLiteral("macOS");
    const QString version = QSysInfo::productVersion();
#else
    const QString systemName = QStringLiteral("Linux");
    const QString version = QSysInfo::kernelVersion();
#endif
    return geraeteName(QSysInfo::machineHostName(), systemName, version);
}

QString DeviceIdentity::appVersion()
{
    return kavoro::appVersion(appInfo());
}

} // namespace kavoro
