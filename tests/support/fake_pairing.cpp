/*
 * Runs the device pairing dialogue against an in-memory table keyed by the dashboard code.
 * showCode creates the entry, submit marks it used and hands out an identifier and a secret, and
 * poll finds it again by these two and reports its status. The test changes that status in between
 * with approve, deny or expire, while the injected clock decides when a waiting pairing runs out.
 * handle picks submit or poll by "aktion" and records each body first.
 */
#include "fake_pairing.h"

#include <QUuid>

namespace testsupport {

namespace {

FakeResponse error(int status, const QString &message)
{
    return FakeResponse::json(status, QJsonObject{{"error", message}});
}

// Exactly these members, each a non-empty text.
bool hasExactTexts(const QJsonObject &body, QStringList keys)
{
    // Both lists are sorted so that only their content counts; an additional member fails the
    // check just like a missing one.
    QStringList present = body.keys();
    present.sort();
    keys.sort();
    if (present != keys) return false;
    for (const QString &key : std::as_const(keys))
        if (!body.value(key).isString() || body.value(key).toString().isEmpty()) return false;
    return true;
}

QString randomText(const char *prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

FakePairing::FakePairing(FakeService &service, kavoro::Clock &clock) : service_(service), clock_(clock)
{
    // The handler captures this, so the object has to stay alive and in place while the service
    // can receive requests.
    service_.setFunction("softphone-kopplung", [this](const FakeRequest &r) { return handle(r); });
}

void FakePairing::showCode(const QString &code, const QString &userId, std::chrono::seconds lifetime)
{
    Pairing pairing;
    pairing.userId = userId;
    pairing.lifetime = lifetime;
    // Showing a code again replaces its entry, which makes it submittable once more.
    pairings_.insert(code, pairing);
}

void FakePairing::approve(const QString &code, const std::optional<QString> &email)
{
    // showCode has to come first, since [] would create an entry without a user. Approval may
    // precede the submission; the first poll then reports it.
    Pairing &pairing = pairings_[code];
    pairing.status = QStringLiteral("freigegeben");
    pairing.tokenHash = randomText("pairing-token-");
    pairing.email = email;
    service_.addMagicLink(pairing.tokenHash, pairing.userId);
}

void FakePairing::deny(const QString &code)
{
    pairings_[code].status = QStringLiteral("abgelehnt");
}

void FakePairing::expire(const QString &code)
{
    pairings_[code].status = QStringLiteral("abgelaufen");
}

void FakePairing::withdraw(const QString &code)
{
    if (pairings_.contains(code) && !pairings_.value(code).submitted) pairings_.remove(code);
}

FakeResponse FakePairing::handle(const FakeRequest &request)
{
    const QJsonObject body = request.json();
    const QString aktion = body.value("aktion").toString();
    if (aktion == QLatin1String("einreichen")) {
        // Recorded before the checks in submit, so refused bodies are listed too.
        submissions_.append(body);
        return submit(body);
    }
    if (aktion == QLatin1String("abholen")) {
        polls_.append(body);
        return poll(body);
    }
    return error(400, "Unbekannte Aktion");
}

FakeResponse FakePairing::submit(const QJsonObject &body)
{
    if (!hasExactTexts(body, {"aktion", "code", "plattform", "geraete_name", "app_version"}))
        return error(400, "Ungueltige Anfrage");
    const QString code = body.value("code").toString();
    if (!pairings_.contains(code) || pairings_.value(code).submitted)
        return error(404, "Kopplungscode unbekannt oder bereits verwendet");
    Pairing &pairing = pairings_[code];
    pairing.submitted = true;
    pairing.kopplungId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pairing.secret = randomText("device-secret-");
    // The lifetime starts with the submission, not with showCode.
    pairing.expiry = clock_.now().addSecs(pairing.lifetime.count());
    QJsonObject answer{{"kopplung_id", pairing.kopplungId},
                       {"geraete_geheimnis", pairing.secret},
                       {"laeuft_ab", pairing.expiry.toUTC().toString(Qt::ISODateWithMs)}};
    // Inserted last, so an extra with the same name overrides a regular member.
    for (auto it = submitExtras_.begin(); it != submitExtras_.end(); ++it) answer.insert(it.key(), it.value());
    return FakeResponse::json(200, answer);
}

FakeResponse FakePairing::poll(const QJsonObject &body)
{
    if (!hasExactTexts(body, {"aktion", "kopplung_id", "geraete_geheimnis"})) return error(400, "Ungueltige Anfrage");
    Pairing *pairing = nullptr;
    // The table is keyed by code, which a poll does not carry, hence the search.
    for (auto it = pairings_.begin(); it != pairings_.end(); ++it)
        if (it->submitted && it->kopplungId == body.value("kopplung_id").toString()) pairing = &it.value();
    if (!pairing || pairing->secret != body.value("geraete_geheimnis").toString())
        return error(403, "Kopplung unbekannt");
    // Prepared answers are used up only by polls that passed the checks above.
    if (!pollAnswers_.isEmpty()) return FakeResponse::json(200, pollAnswers_.takeFirst());

    QString status = pairing->status;
    // Only a waiting pairing runs out, so an approved one stays approved. With 300 seconds, a poll
    // after 299 gets "wartet" and one after 300 "abgelaufen"; the stored status is not changed.
    if (status == QLatin1String("wartet") && !ignoresExpiry_ && clock_.now() >= pairing->expiry)
        status = QStringLiteral("abgelaufen");
    QJsonObject answer{{"status", status}};
    if (status == QLatin1String("freigegeben")) {
        answer.insert("token_hash", pairing->tokenHash);
        // Without an e-mail the member is left out rather than sent as null.
        if (pairing->email) answer.insert("email", *pairing->email);
    }
    for (auto it = pollExtras_.begin(); it != pollExtras_.end(); ++it) answer.insert(it.key(), it.value());
    return FakeResponse::json(200, answer);
}

} // namespace testsupport
