#pragma once

// The device functions of the fake Zelvano service: "softphone-provision" (actions
// "geraet_registrieren" and "status") and "softphone-device-revoke", registered on a
// FakeService. Each user may have an extension with SIP access; registered devices are kept
// per user. Controls reach the states the dashboard would cause: a device revoked by the
// service, a locked extension, a missing extension, the module switched off, a device limit.

#include "fake_service.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace testsupport {

class FakeProvisioning {
public:
    explicit FakeProvisioning(FakeService &service);

    struct Extension {
        QJsonObject nebenstelle;
        QJsonObject sip;
        QJsonObject konto;
        bool darfVerwalten = true;
        QJsonObject ausgehendeRufnummern;
        bool locked = false;
        int maxGeraete = 3;
    };

    // Gives `userId` an extension "nummer" with SIP access (username, password, domain
    // "sip.zelvano.test", server and port as given, no transport: tls).
    void addExtension(const QString &userId, const QString &nummer, const QString &sipUser, const QString &sipPassword);
    Extension &extension(const QString &userId) { return extensions_[userId]; }
    void removeExtension(const QString &userId) { extensions_.remove(userId); }
    void setModulAktiv(const QString &userId, bool active);

    // The dashboard withdraws a device: its registrations are answered with `status` and the
    // message from then on, and it shows as "widerrufen".
    void revokeDevice(const QString &geraeteId, int status = 410,
                      const QString &message = QStringLiteral("Dieses Geraet wurde im Dashboard abgemeldet."));
    bool isRevoked(const QString &geraeteId) const { return revoked_.contains(geraeteId); }

    // The devices registered for the user, as the status lists them.
    QJsonArray devices(const QString &userId) const { return devices_.value(userId); }
    // Bodies of the requests received, in order.
    QList<QJsonObject> registrations() const { return registrations_; }
    QList<QJsonObject> statusRequests() const { return statusRequests_; }
    QList<QJsonObject> revocations() const { return revocations_; }

private:
    FakeResponse provision(const FakeRequest &request);
    FakeResponse registerDevice(const FakeRequest &request, const QJsonObject &body);
    FakeResponse status(const FakeRequest &request);
    FakeResponse revoke(const FakeRequest &request);

    QHash<QString, Extension> extensions_;
    QHash<QString, QJsonArray> devices_;
    QHash<QString, QPair<int, QString>> revoked_;
    QList<QJsonObject> registrations_;
    QList<QJsonObject> statusRequests_;
    QList<QJsonObject> revocations_;
    int deviceCounter_ = 0;
};

} // namespace testsupport
