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
    auto defaults = userDefaults();
    bool storeFailed = !keychain_.read;
    if (keychain_.read) {
        const SecretResult item = keychain_.read(kKey);
        storeFailed = item.status == SecretStatus::Failed;
        if (item.status == SecretStatus::Ok) {
            const std::optional<QString> text = utf8Text(item.data);
            if (text && !text->isEmpty()) {
                defaults->setValue(kKey, *text);
                known_ = *text;
                return known_;
            }
        }
    }
    const QString stored = defaults->value(kKey).toString();
    if (!stored.isEmpty()) {
        if (keychain_.write) keychain_.write(kKey, stored.toUtf8());
        known_ = stored;
        return known_;
    }
    if (storeFailed) return QString();
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (keychain_.write) keychain_.write(kKey, made.toUtf8());
    defaults->setValue(kKey, made);
    known_ = made;
    if (log_) log_(QStringLiteral("Zelvano: neue Geraete-ID erzeugt"));
    return known_;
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
