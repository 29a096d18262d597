#pragma once

// The application's information list: a small JSON object embedded as ":/kavoro/info.json"
// with the service address and key and the version strings. KAVORO_INFO may name a file
// that replaces it (tests, the local demo). KAVORO_CA_FILE may name a PEM file with extra
// certificate authorities that the service connection trusts in addition to the system's.

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>

namespace kavoro {

// Read anew on every call; an unreadable or malformed replacement gives an empty object
// (every value then takes its default) and a warning on the console.
QJsonObject appInfo();

// The PEM file of extra trusted CAs named by KAVORO_CA_FILE (empty when unset).
QString configuredCaFile();
// The CAs in that file (empty when there is none or it is unreadable, with a warning).
QList<QSslCertificate> caCertificatesFrom(const QString &path);

// "CFBundleShortVersionString" (" (" "CFBundleVersion" ")"); a value that is absent or not a
// text counts as "0".
QString appShortVersion(const QJsonObject &info);
QString appVersion(const QJsonObject &info);

} // namespace kavoro
