/*
 * Plays the server side of dial jobs: rows live in a table of the fake service, and three handlers
 * let a user list, claim and report on them. A job normally goes from "offen" to "beansprucht" by
 * a claim and then to a final status by a report, while a claim that comes too late turns it into
 * "abgelaufen". Changes made by the handlers go out through the realtime fake, whereas seeding
 * writes the table directly. Tests create a row with newJob, adjust it, and then insert or seed
 * it.
 */
#include "fake_dialjobs.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>

using namespace kavoro;

namespace testsupport {

namespace {

// Anything but a string gives an invalid date, which callers read as "no expiry": a claim then
// never finds the job expired, while the "gt." filter drops it.
QDateTime readDate(const QJsonValue &value)
{
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs) : QDateTime();
}

FakeResponse refusal(int status, const QString &message)
{
    return FakeResponse::json(status, QJsonObject{{"message", message}});
}

} // namespace

FakeDialJobs::FakeDialJobs(FakeService &service, FakeRealtime &realtime, Clock &clock)
    : service_(service), realtime_(realtime), clock_(clock)
{
    // The handlers capture this, and the service, realtime and clock are held by reference, so all
    // of them must remain alive while requests can arrive.
    service_.setRoute("GET", readPath, [this](const FakeRequest &request) { return read(request); });
    service_.setRpc(QStringLiteral("telefonie_waehlauftrag_beanspruchen"),
                    [this](const FakeRequest &request) { return claim(request); });
    service_.setRpc(QStringLiteral("telefonie_waehlauftrag_status"),
                    [this](const FakeRequest &request) { return report(request); });
}

QJsonObject FakeDialJobs::newJob(const QString &userId, int expiresInSeconds)
{
    const QDateTime now = clock_.now();
    return QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {"user_id", userId},
                       {"status", "offen"},
                       {"created_at", now.addMSecs(++created_).toString(Qt::ISODateWithMs)},
                       {"laeuft_ab_am", now.addSecs(expiresInSeconds).toString(Qt::ISODate)},
                       {"ziel_nummer", "030 / 123 45-67"},
                       {"ziel_nummer_kanonisch", "+49301234567"},
                       {"anzeigename", "Erika Mustermann"},
                       {"kontext", QJsonObject{{"quelle", "CRM"}}}};
}

// Returns -1 when nothing matches. An empty userId skips the owner check, as the test controls
// need; the claim and report handlers pass the requesting user, so another user's job looks the
// same as a missing one.
qsizetype FakeDialJobs::find(const QString &id, const QString &userId) const
{
    const QJsonArray rows = service_.rows(table);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        if (row.value("id").toString().compare(id, Qt::CaseInsensitive) != 0) continue;
        if (!userId.isEmpty() && row.value("user_id").toString() != userId) continue;
        return i;
    }
    return -1;
}

void FakeDialJobs::store(const QJsonObject &row, bool broadcast)
{
    if (broadcast) {
        realtime_.updateRow(table, row);
        return;
    }
    // This is a copy of the table, so the edited array has to be put back with seedRows to take
    // effect.
    QJsonArray rows = service_.rows(table);
    const qsizetype index = find(row.value("id").toString());
    if (index >= 0)
        rows.replace(index, row);
    else
        rows.append(row);
    service_.seedRows(table, rows);
}

int FakeDialJobs::insert(const QJsonObject &row)
{
    return realtime_.insertRow(table, row);
}

void FakeDialJobs::seed(const QJsonObject &row)
{
    store(row, false);
}

// Sets whatever status it is given without checking the transition, unlike report. An unknown id
// returns 0 and changes nothing.
int FakeDialJobs::setStatus(const QString &id, const QString &status)
{
    std::optional<QJsonObject> current = row(id);
    if (!current) return 0;
    current->insert("status", status);
    return realtime_.updateRow(table, *current);
}

std::optional<QJsonObject> FakeDialJobs::row(const QString &id) const
{
    const qsizetype index = find(id);
    if (index < 0) return std::nullopt;
    return service_.rows(table).at(index).toObject();
}

// An empty result can mean an unknown id or a row without a status string.
QString FakeDialJobs::status(const QString &id) const
{
    const std::optional<QJsonObject> current = row(id);
    return current ? current->value("status").toString() : QString();
}

FakeResponse FakeDialJobs::read(const FakeRequest &request) const
{
    // The key is compared only when the service has one configured; the user's token is needed
    // either way.
    if (!service_.anonKey().isEmpty() && request.header("apikey") != service_.anonKey().toUtf8())
        return refusal(401, "Invalid API key");
    const QString userId = service_.userIdForAccessToken(request.bearer());
    if (userId.isEmpty()) return refusal(401, "JWT expired");

    // Row-level security: only the user's own jobs.
    QList<QJsonObject> rows;
    for (const QJsonValue &value : service_.rows(table))
        if (value.toObject().value("user_id").toString() == userId) rows.append(value.toObject());

    QStringList columns;
    int limit = -1;
    // Conditions are applied in the order they appear in the query, each narrowing or sorting the
    // rows that are left. "select" and "limit" are only noted here and take effect afterwards, so
    // "limit=1&status=eq.offen" still yields the first open job instead of filtering a single row.
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("select")) {
            columns = value.split(QLatin1Char(','));
        } else if (name == QLatin1String("limit")) {
            limit = value.toInt();
        } else if (name == QLatin1String("order")) {
            if (value != QLatin1String("created_at.asc")) return refusal(400, "unsupported order " + value);
            // A stable sort keeps rows with equal creation times in table order.
            std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return readDate(a.value("created_at")) < readDate(b.value("created_at"));
            });
        } else if ((name == QLatin1String("status") || name == QLatin1String("id")) && value.startsWith("eq.")) {
            const QString wanted = value.mid(3);
            const Qt::CaseSensitivity cs = name == QLatin1String("id") ? Qt::CaseInsensitive : Qt::CaseSensitive;
            rows.removeIf([&](const QJsonObject &row) { return row.value(name).toString().compare(wanted, cs) != 0; });
        } else if (name == QLatin1String("laeuft_ab_am") && value.startsWith("gt.")) {
            const QDateTime after = QDateTime::fromString(value.mid(3), Qt::ISODate);
            if (!after.isValid()) return refusal(400, "invalid input syntax for type timestamp");
            // A row without expiry never compares greater (SQL NULL).
            rows.removeIf([&](const QJsonObject &row) {
                const QDateTime until = readDate(row.value(name));
                // Strictly greater: a job expiring exactly at the given time is left out, which
                // matches claim, where that moment already counts as expired.
                return !until.isValid() || until <= after;
            });
        } else {
            // Refusing what is not handled, including other operators on known columns, makes an
            // unexpected query show up as a 400 instead of as unfiltered rows.
            return refusal(400, "unsupported filter " + name);
        }
    }
    QJsonArray answer;
    for (const QJsonObject &row : std::as_const(rows)) {
        if (limit >= 0 && answer.size() >= limit) break;
        if (columns.isEmpty()) {
            answer.append(row);
            continue;
        }
        QJsonObject projected;
        // A column the row lacks yields an undefined value, and inserting that into a QJsonObject
        // leaves the key out instead of writing null.
        for (const QString &column : std::as_const(columns)) projected.insert(column, row.value(column));
        answer.append(projected);
    }
    return FakeResponse::json(200, answer);
}

// Decides which device gets a job. Losing is a normal 200 answer with "gewonnen" false and the
// current status; only malformed parameters or a job the user does not own are refused.
FakeResponse FakeDialJobs::claim(const FakeRequest &request)
{
    const QJsonObject body = request.json();
    const QString id = body.value("p_auftrag_id").toString();
    const QString geraeteId = body.value("p_geraete_id").toString();
    if (QUuid::fromString(id).isNull() || geraeteId.isEmpty()) return refusal(400, "ungueltige Parameter");
    const qsizetype index = find(id, request.userId);
    if (index < 0) return refusal(404, "Waehlauftrag nicht gefunden");

    QJsonObject row = service_.rows(table).at(index).toObject();
    const QString status = row.value("status").toString();
    // Also applies to the winner: a second claim by the same device loses with "beansprucht".
    if (status != QLatin1String("offen"))
        return FakeResponse::json(200, QJsonObject{{"gewonnen", false}, {"status", status}});
    const QDateTime until = readDate(row.value("laeuft_ab_am"));
    // Expiry is noticed only here, when someone claims. A job valid until 12:02:00 and claimed at
    // exactly that time is lost, and its new status is stored and announced before the answer.
    if (until.isValid() && until <= clock_.now()) {
        row.insert("status", "abgelaufen");
        store(row, true);
        return FakeResponse::json(200, QJsonObject{{"gewonnen", false}, {"status", "abgelaufen"}});
    }
    row.insert("status", "beansprucht");
    row.insert("geraete_id", geraeteId);
    // Stored before answering, so the next claim finds the job taken and there is one winner.
    store(row, true);
    claims_.append(Claim{id, geraeteId});

    QJsonObject auftrag;
    // The winner receives just these fields, and those the row lacks are skipped; owner, status
    // and creation time stay out.
    for (const char *key : {"id", "ziel_nummer", "ziel_nummer_kanonisch", "anzeigename", "laeuft_ab_am", "kontext"})
        if (row.contains(key)) auftrag.insert(key, row.value(key));
    return FakeResponse::json(200, QJsonObject{{"gewonnen", true}, {"status", "beansprucht"}, {"auftrag", auftrag}});
}

FakeResponse FakeDialJobs::report(const FakeRequest &request)
{
    const QJsonObject body = request.json();
    const QString id = body.value("p_auftrag_id").toString();
    const QString status = body.value("p_status").toString();
    static const QStringList finals{"gestartet", "fehlgeschlagen", "abgebrochen"};
    if (QUuid::fromString(id).isNull() || !finals.contains(status)) return refusal(400, "ungueltige Parameter");
    const qsizetype index = find(id, request.userId);
    if (index < 0) return refusal(404, "Waehlauftrag nicht gefunden");

    QJsonObject row = service_.rows(table).at(index).toObject();
    // Only a claimed job can be finished, so a second report gets 409, as does one for a job still
    // "offen". The reporting device is not compared with the one that claimed.
    if (row.value("status").toString() != QLatin1String("beansprucht"))
        return refusal(409, "Statuswechsel nicht erlaubt");
    row.insert("status", status);
    std::optional<QString> fehler;
    // A missing "p_fehler" leaves the row's field untouched and the logged value empty, which
    // tests can tell apart from an error text that was sent as "".
    if (body.contains("p_fehler")) {
        fehler = body.value("p_fehler").toString();
        row.insert("fehler", *fehler);
    }
    store(row, true);
    reports_.append(Report{id, status, fehler});
    return FakeResponse::json(200, QJsonObject{{"status", status}, {"uebergang", true}});
}

} // namespace testsupport
