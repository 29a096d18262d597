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
    Lookup found;
    const auto lookUpHere = [this, &found] { found = lookUp(keychain_); };
    if (keychain_.aside)
        keychain_.aside(lookUpHere);
    else
        lookUpHere();
    if (found.made && log_) log_(QStringLiteral("Zelvano: neue Geraete-ID erzeugt"));
    known_ = found.id;
    return known_;
}

DeviceIdentity::Lookup DeviceIdentity::lookUp(const DeviceIdKeychain &keychain)
{
    auto defaults = userDefaults();
    // Written only when it changes: every write of the file is a save file with fdatasync.
    const auto keep = [&defaults](const QString &id) {
        if (defaults->value(kKey).toString() != id) defaults->setValue(kKey, id);
    };
    bool storeFailed = !keychain.read;
    if (keychain.read) {
        const SecretResult item = keychain.read(kKey);
        storeFailed = item.status == SecretStatus::Failed;
        if (item.status == SecretStatus::Ok) {
            const std::optional<QString> text = utf8Text(item.data);
            if (text && !text->isEmpty()) {
                keep(*text);
                return {*text, false};
            }
        }
    }
    const QString stored = defaults->value(kKey).toString();
    if (!stored.isEmpty()) {
        if (keychain.write) keychain.write(kKey, stored.toUtf8());
        return {stored, false};
    }
    if (storeFailed) return {};
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (keychain.write) keychain.write(kKey, made.toUtf8());
    keep(made);
    return {made, true};
}

QString DeviceIdentity::geraeteName(const QString &hostName, const QString &systemName, const QString &systemVersion)
{
    // The version as three decimal numbers, however the system writes it ("6.1.0-18-amd64").
    static const QRegularExpression numbers(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?"));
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
