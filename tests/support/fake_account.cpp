/*
 * Answers device registration, status and revocation requests from in-memory tables keyed by user
 * or device identifier. The constructor hooks two functions into the service; one dispatches on
 * "aktion" to registration or status, the other removes devices. Tests first give a user an
 * extension, then change its state through the controls, and later requests see the change.
 * Request bodies are logged before they are validated, so the logs also hold refused ones.
 */
#include "fake_account.h"

#include <QDateTime>

namespace testsupport {

namespace {

FakeResponse error(int status, const QString &message)
{
    return FakeResponse::json(status, QJsonObject{{"error", message}});
}

// True only for a non-empty JSON string; a missing key, null, a number or "" counts as absent.
bool hasText(const QJsonObject &body, const char *key)
{
    return body.value(QLatin1String(key)).isString() && !body.value(QLatin1String(key)).toString().isEmpty();
}

} // namespace

FakeProvisioning::FakeProvisioning(FakeService &service)
{
    // The handlers capture this, so the object must stay alive and in place for as long as the
    // service can call them.
    service.setFunction("softphone-provision", [this](const FakeRequest &r) { return provision(r); });
    service.setFunction("softphone-device-revoke", [this](const FakeRequest &r) { return revoke(r); });
}

// Builds the account data that provisioning and status hand out. Number "21", for example, gives
// the "rufnummer" "+493012321". A second call for the same user replaces the whole entry,
// including a lock or a changed device limit.
void FakeProvisioning::addExtension(const QString &userId, const QString &nummer, const QString &sipUser,
                                    const QString &sipPassword)
{
    Extension e;
    e.nebenstelle = QJsonObject{{"id", "nst-" + userId},
                                {"nebenstelle", nummer},
                                {"anzeigename", QJsonValue::Null},
                                {"rufnummer", "+4930123" + nummer},
                                {"mobil_flat", false},
                                {"status", "aktiv"},
                                {"sip_benutzer", sipUser},
                                {"sip_domain", "sip.zelvano.test"}};
    e.sip = QJsonObject{{"username", sipUser},
                        {"password", sipPassword},
                        {"domain", "sip.zelvano.test"},
                        {"server", "edge.zelvano.test"},
                        {"port", 5061}};
    // The advertised limit is copied from maxGeraete now, while registerDevice enforces the field
    // itself. A test that changes the limit later through extension() must also update this JSON
    // if the status is to show it.
    e.konto = QJsonObject{{"modul_aktiv", true},    {"beta", false},
                          {"tarif_modell", "flex"}, {"mobil_flat_standard", false},
                          {"max_nebenstellen", 10}, {"max_geraete_je_nebenstelle", e.maxGeraete}};
    e.ausgehendeRufnummern = QJsonObject{
        {"clir_erlaubt", true},
        {"auswahl",
         QJsonArray{QJsonObject{{"phone_number_id", "pn-1"}, {"rufnummer", "+4930123400"}, {"standard", true}}}}};
    extensions_.insert(userId, e);
}

void FakeProvisioning::setModulAktiv(const QString &userId, bool active)
{
    // Expects an extension added earlier: operator[] creates an empty entry for an unknown user,
    // who would then count as having one. The flag only changes what the status reports;
    // registration does not look at it.
    extensions_[userId].konto.insert("modul_aktiv", active);
}

void FakeProvisioning::revokeDevice(const QString &geraeteId, int status, const QString &message)
{
    // The block is kept by device identifier and applies to whichever user registers it, even if
    // the device is not registered yet. Nothing removes it again.
    revoked_.insert(geraeteId, {status, message});
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        QJsonArray &list = it.value();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QJsonObject device = list.at(i).toObject();
            if (device.value("geraete_id").toString() != geraeteId) continue;
            device.insert("status", "widerrufen");
            // The object taken from the array is a copy, so it has to be written back. The entry
            // stays in the list and still counts towards the device limit.
            list.replace(i, device);
        }
    }
}

FakeResponse FakeProvisioning::provision(const FakeRequest &request)
{
    const QJsonObject body = request.json();
    const QString aktion = body.value("aktion").toString();
    if (aktion == QLatin1String("geraet_registrieren")) {
        registrations_.append(body);
        return registerDevice(request, body);
    }
    if (aktion == QLatin1String("status")) {
        statusRequests_.append(body);
        return status(request);
    }
    return error(400, "Unbekannte Aktion");
}

FakeResponse FakeProvisioning::registerDevice(const FakeRequest &request, const QJsonObject &body)
{
    if (!hasText(body, "geraete_id") || !hasText(body, "plattform") || !hasText(body, "geraete_name") ||
        !hasText(body, "app_version"))
        return error(400, "Geraetedaten unvollstaendig");
    const QString geraeteId = body.value("geraete_id").toString();
    // Checked before the extension, so a revoked device gets its own status and message even when
    // the user's extension is missing or locked.
    if (revoked_.contains(geraeteId)) return error(revoked_.value(geraeteId).first, revoked_.value(geraeteId).second);
    if (!extensions_.contains(request.userId)) return error(404, "Keine Nebenstelle");
    // value() returns a temporary copy, which the const reference keeps alive until the function
    // ends.
    const Extension &e = extensions_.value(request.userId);
    if (e.locked) return error(423, "Nebenstelle gesperrt");

    QJsonArray &list = devices_[request.userId];
    qsizetype index = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).toObject().value("geraete_id").toString() == geraeteId) index = i;
    // Only a new device can hit the limit; a known one may register again when the list is full.
    // With a limit of 3 and three entries, a fourth device gets 409 and "3 von 3", as one arg()
    // fills both places.
    if (index < 0 && list.size() >= e.maxGeraete)
        return error(409, QStringLiteral("Geraetelimit erreicht (%1 von %1)").arg(e.maxGeraete));

    // A repeated registration keeps the old "id" and refreshes the rest. The counter advances only
    // for a new device that passed the checks above, so refusals leave no gaps in the numbering.
    QJsonObject device{{"id", index >= 0 ? list.at(index).toObject().value("id").toString()
                                         : QStringLiteral("geraet-%1").arg(++deviceCounter_)},
                       {"geraete_id", geraeteId},
                       {"plattform", body.value("plattform")},
                       {"geraete_name", body.value("geraete_name")},
                       {"app_version", body.value("app_version")},
                       {"push_registriert", body.contains("push_token")},
                       {"zuletzt_provisioniert_am",
                        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))},
                       {"status", "aktiv"}};
    if (index >= 0)
        list.replace(index, device);
    else
        list.append(device);
    return FakeResponse::json(
        200, QJsonObject{{"nebenstelle", e.nebenstelle}, {"geraet", device}, {"sip", e.sip}, {"beta", false}});
}

FakeResponse FakeProvisioning::status(const FakeRequest &request)
{
    QJsonObject answer{{"geraete", devices_.value(request.userId)}};
    if (extensions_.contains(request.userId)) {
        const Extension &e = extensions_.value(request.userId);
        answer.insert("konto", e.konto);
        answer.insert("darf_verwalten", e.darfVerwalten);
        answer.insert("nebenstelle", e.nebenstelle);
        answer.insert("ausgehende_rufnummern", e.ausgehendeRufnummern);
    } else {
        // Without an extension the user still gets an account block and any devices already
        // registered, but a null "nebenstelle" and no "ausgehende_rufnummern" key.
        answer.insert("konto", QJsonObject{{"modul_aktiv", true},
                                           {"beta", false},
                                           {"mobil_flat_standard", false},
                                           {"max_geraete_je_nebenstelle", 3}});
        answer.insert("darf_verwalten", false);
        answer.insert("nebenstelle", QJsonValue::Null);
    }
    return FakeResponse::json(200, answer);
}

// Removes the device from the requesting user's list without adding it to revoked_, so unlike
// after revokeDevice it may register again. An unknown device is no error: the answer is 200 with
// a count of 0. "rotieren" must be a JSON boolean and is only echoed; the SIP password stays as it
// is.
FakeResponse FakeProvisioning::revoke(const FakeRequest &request)
{
    const QJsonObject body = request.json();
    revocations_.append(body);
    if (!hasText(body, "geraete_id") || !body.value("rotieren").isBool()) return error(400, "Ungueltige Anfrage");
    const QString geraeteId = body.value("geraete_id").toString();
    QJsonArray &list = devices_[request.userId];
    int count = 0;
    // Walks backwards because removeAt shifts the later entries down, which would make a forward
    // loop skip one.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).toObject().value("geraete_id").toString() != geraeteId) continue;
        list.removeAt(i);
        ++count;
    }
    return FakeResponse::json(200, QJsonObject{{"widerrufen", count}, {"rotiert", body.value("rotieren").toBool()}});
}

} // namespace testsupport
