/*
 * Loads the configuration object and the extra CA certificates, and builds the version strings
 * from an object passed in. Failures end in a console warning and an empty result, so callers get
 * no error to handle.
 */
#include "app_info.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>

// The resource lives in a static library: referencing its initialiser keeps the linker from
// dropping it. Q_INIT_RESOURCE must be used outside any namespace.
static void initConfigResource()
{
    Q_INIT_RESOURCE(config);
}

namespace kavoro {

QJsonObject appInfo()
{
    // A static local, so the resource is registered once, before the first open of a ":/" path.
    static const bool resourceReady = (initConfigResource(), true);
    Q_UNUSED(resourceReady);
    const QString replacement = qEnvironmentVariable("KAVORO_INFO");
    // A variable that is set but empty counts as unset and leaves the embedded object in use.
    const QString path = replacement.isEmpty() ? QStringLiteral(":/kavoro/info.json") : replacement;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Konfiguration nicht lesbar:" << path;
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "Konfiguration ist kein JSON-Objekt:" << path;
        return {};
    }
    return doc.object();
}

QString configuredCaFile()
{
    return qEnvironmentVariable("KAVORO_CA_FILE");
}

QList<QSslCertificate> caCertificatesFrom(const QString &path)
{
    if (path.isEmpty()) return {};
    QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty()) qWarning().noquote() << "Keine CA-Zertifikate in" << path;
    return certificates;
}

namespace {

QString textOrZero(const QJsonObject &info, const char *key)
{
    const QJsonValue value = info.value(QLatin1String(key));
    // A number is not converted: a short version "1.4" with a numeric bundle version 37 gives "1.4
    // (0)".
    return value.isString() ? value.toString() : QStringLiteral("0");
}

} // namespace

QString appShortVersion(const QJsonObject &info)
{
    return textOrZero(info, "CFBundleShortVersionString");
}

QString appVersion(const QJsonObject &info)
{
    return appShortVersion(info) + QStringLiteral(" (") + textOrZero(info, "CFBundleVersion") + QLatin1Char(')');
}

} // namespace kavoro
