/*
 * Answers the feature clients' HTTP calls from the JSON rows kept in a FakeService. Table reads go
 * through readTable, which drops other users' rows, applies the filters, sorts with compareRows,
 * cuts out the page and projects the columns. Presence and substitution calls go through
 * setzePraesenz and schalteCallflow, which hand whole tables back with seedRows, so that a later
 * read sees the change. installFeatureTables wires the handlers up and has to run before the first
 * request, which FeatureFixture does in its constructor. FeatureTestAccount supplies the sessions
 * whose user the handlers check.
 */
#include "fake_features.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <algorithm>

namespace testsupport {

namespace {

struct OrderTerm {
    QString column;
    bool descending = false;
    bool nullsFirst = false;
};

// Modifiers are found by presence, not by position: "name.desc.nullslast,id" gives name descending
// with nulls last, then id ascending with nulls last. Empty terms are skipped, so an empty text
// gives no terms and all rows tie.
QList<OrderTerm> parseOrder(const QString &order)
{
    QList<OrderTerm> terms;
    for (const QString &term : order.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = term.split(QLatin1Char('.'));
        OrderTerm t;
        t.column = parts.value(0);
        t.descending = parts.contains(QLatin1String("desc"));
        // The database's default: nulls sort as the largest value.
        t.nullsFirst = t.descending;
        // Has to come after the default above, which it overrides: "bis.desc.nullslast" first gets
        // true, then false.
        if (parts.contains(QLatin1String("nullsfirst"))) t.nullsFirst = true;
        if (parts.contains(QLatin1String("nullslast"))) t.nullsFirst = false;
        terms.append(t);
    }
    return terms;
}

// -1, 0, 1 for a before, tied with, after b.
int compareRows(const QJsonObject &a, const QJsonObject &b, const QList<OrderTerm> &terms)
{
    for (const OrderTerm &t : terms) {
        const QJsonValue va = a.value(t.column), vb = b.value(t.column);
        const bool na = va.isNull() || va.isUndefined(), nb = vb.isNull() || vb.isUndefined();
        if (na || nb) {
            if (na && nb) continue;
            // With nullsFirst false, a null in a gives true == false, hence 1, and a null in b
            // gives false == false, hence -1: the null goes last on either side. descending plays
            // no part here.
            return (na == t.nullsFirst) ? -1 : 1;
        }
        int order = 0;
        if (va.isString() && vb.isString())
            order = va.toString().compare(vb.toString());
        else
            order = va.toDouble() < vb.toDouble() ? -1 : (va.toDouble() > vb.toDouble() ? 1 : 0);
        // Descending flips the result: for 2 and 5 order is -1, true != true is false, and a comes
        // after b.
        if (order != 0) return (order < 0) != t.descending ? -1 : 1;
    }
    return 0;
}

// Top-level names of a "select", with the column lists of embedded resources.
QList<QPair<QString, QStringList>> parseSelect(const QString &select)
{
    QList<QPair<QString, QStringList>> columns;
    int depth = 0;
    QString current;
    const auto flush = [&] {
        if (current.isEmpty()) return;
        const qsizetype open = current.indexOf(QLatin1Char('('));
        if (open < 0)
            columns.append({current, {}});
        else
            columns.append(
                {current.left(open), current.mid(open + 1, current.size() - open - 2).split(QLatin1Char(','))});
        current.clear();
    };
    // Commas split at depth 0 only, so the list in "id,phones(number,label)" stays in one piece
    // until flush takes it apart: for "a(b,c)" open is 1 and mid(2, 3) gives "b,c".
    for (const QChar c : select) {
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        if (c == u',' && depth == 0) {
            flush();
            continue;
        }
        current += c;
    }
    // The last column has no comma after it to trigger the flush.
    flush();
    return columns;
}

QJsonObject project(const QJsonObject &row, const QList<QPair<QString, QStringList>> &columns)
{
    if (columns.isEmpty()) return row;
    QJsonObject out;
    for (const auto &[name, embedded] : columns) {
        // A star returns the row untouched, embedded lists included, whatever else the select
        // names.
        if (name == QLatin1String("*")) return row;
        const QJsonValue value = row.value(name);
        if (embedded.isEmpty() || !value.isArray()) {
            // A column the row lacks is answered as null, so seeded rows need not spell out each
            // column.
            out.insert(name, value.isUndefined() ? QJsonValue(QJsonValue::Null) : value);
            continue;
        }
        QJsonArray list;
        for (const QJsonValue &element : value.toArray()) {
            QJsonObject projected;
            // Unlike above, a column the element lacks stays out of the result: inserting an
            // undefined value into a QJsonObject removes the key.
            for (const QString &column : embedded) projected.insert(column, element.toObject().value(column));
            list.append(projected);
        }
        out.insert(name, list);
    }
    return out;
}

FakeResponse readTable(const FakeService &service, const QString &table, const FakeRequest &request)
{
    if (request.userId.isEmpty()) return FakeResponse::json(401, QJsonObject{{"message", "JWT expired"}});
    QList<QJsonObject> rows;
    // Ownership is applied before the filters; rows without "owner_id" are visible to each
    // signed-in user.
    for (const QJsonValue &row : service.rows(table)) {
        const QJsonObject object = row.toObject();
        if (object.contains(QLatin1String("owner_id")) && object.value("owner_id").toString() != request.userId)
            continue;
        rows.append(object);
    }
    QList<OrderTerm> order;
    QList<QPair<QString, QStringList>> select;
    int limit = -1;
    int offset = 0;
    // Filters remove rows as they are met, while select, order, limit and offset are only noted
    // and applied after the loop, so their position in the query does not matter.
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("select")) {
            select = parseSelect(value);
        } else if (name == QLatin1String("limit")) {
            limit = value.toInt();
        } else if (name == QLatin1String("offset")) {
            offset = value.toInt();
        } else if (name == QLatin1String("order")) {
            order = parseOrder(value);
        } else if (value == QLatin1String("is.null")) {
            rows.removeIf(
                [&](const QJsonObject &row) { return !row.value(name).isNull() && !row.value(name).isUndefined(); });
        } else if (value.startsWith(QLatin1String("eq."))) {
            const QString wanted = value.mid(3);
            rows.removeIf([&](const QJsonObject &row) {
                // Numbers and booleans are compared by their text: "eq.5" matches the number 5,
                // "eq.true" the boolean true.
                const QJsonValue v = row.value(name);
                return (v.isString() ? v.toString() : v.toVariant().toString()) != wanted;
            });
        } else {
            return FakeResponse::json(400, QJsonObject{{"message", "unsupported filter " + name}});
        }
    }
    // Ties come in an order of their own for every page, as from a database that is free
    // to pick any order among equal rows.
    const auto scramble = [offset](const QJsonObject &row) {
        // The page's offset goes into the hash: the row with id 7 sorts by the hash of "7@0" on
        // the first page and of "7@50" on the page starting at 50. The same offset repeats the
        // same order.
        return qHash(row.value("id").toVariant().toString() + QLatin1Char('@') + QString::number(offset));
    };
    std::sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const int byOrder = compareRows(a, b, order);
        if (byOrder != 0) return byOrder < 0;
        return scramble(a) < scramble(b);
    });
    QJsonArray answer;
    // A limit below 0 means that none was given. With 70 rows, offset 50 and limit 50 give 20
    // rows, and an offset of 70 or more gives an empty array, not an error.
    for (qsizetype i = offset; i < rows.size() && (limit < 0 || answer.size() < limit); ++i)
        answer.append(project(rows.at(i), select));
    return FakeResponse::json(200, answer);
}

// Whether the extension may be changed by the user: no owner recorded, or that user.
bool ownsExtension(const FakeService &service, const QString &nebenstelleId, const QString &userId)
{
    for (const QJsonValue &row : service.rows("softphone_nebenstellen")) {
        const QJsonObject object = row.toObject();
        if (object.value("id").toString() != nebenstelleId) continue;
        return !object.contains("owner_id") || object.value("owner_id").toString() == userId;
    }
    // An unknown extension passes, which leaves the outcome to the caller: setzePraesenz stores a
    // presence for it, schalteCallflow answers 404.
    return true;
}

FakeResponse setzePraesenz(FakeService &service, const FakeRequest &request)
{
    const QJsonObject body = request.json();
    const QString nebenstelle = body.value("_nebenstelle_id").toString();
    const QString status = body.value("_status").toString();
    static const QStringList statuses{"verfuegbar", "beschaeftigt", "nicht_erreichbar"};
    if (!statuses.contains(status)) return FakeResponse::json(400, QJsonObject{{"message", "ungueltiger Status"}});
    if (!ownsExtension(service, nebenstelle, request.userId))
        return FakeResponse::json(403, QJsonObject{{"message", "permission denied for softphone_praesenz"}});

    // "bis" and "grund" become null unless they are texts. The time stamp comes from the system
    // clock, not from a test's virtual clock.
    QJsonObject row{{"nebenstelle_id", nebenstelle},
                    {"status", status},
                    {"bis", body.value("_bis").isString() ? body.value("_bis") : QJsonValue(QJsonValue::Null)},
                    {"grund", body.value("_grund").isString() ? body.value("_grund") : QJsonValue(QJsonValue::Null)},
                    {"quelle", body.value("_quelle")},
                    {"gesetzt_am", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    // The other extensions' rows are kept and the new one is appended, so this extension ends up
    // with exactly one row, at the end of the table.
    QJsonArray rows;
    for (const QJsonValue &existing : service.rows("softphone_praesenz"))
        if (existing.toObject().value("nebenstelle_id").toString() != nebenstelle) rows.append(existing);
    rows.append(row);
    service.seedRows("softphone_praesenz", rows);
    return FakeResponse::json(200, QJsonObject{{"praesenz", QJsonObject{{"status", row.value("status")},
                                                                        {"bis", row.value("bis")},
                                                                        {"grund", row.value("grund")}}}});
}

FakeResponse schalteCallflow(FakeService &service, const FakeRequest &request)
{
    const QJsonObject body = request.json();
    const QString aktion = body.value("aktion").toString();
    const QString nebenstelle = body.value("nebenstelle_id").toString();
    if (!ownsExtension(service, nebenstelle, request.userId))
        return FakeResponse::json(403, QJsonObject{{"error", "Keine Berechtigung fuer diese Nebenstelle"}});
    // Stays null for "vertretung_entfernen", so the same loop below both sets and clears the
    // substitution.
    QJsonValue callflow(QJsonValue::Null);
    if (aktion == QLatin1String("vertretung_aktivieren")) {
        const QString id = body.value("callflow_id").toString();
        const QJsonArray flows = service.rows("softphone_callflows");
        // isNull is false for a missing member, so a seeded flow needs "deleted_at" as an explicit
        // null to be accepted.
        const bool known = std::any_of(flows.begin(), flows.end(), [&](const QJsonValue &v) {
            const QJsonObject f = v.toObject();
            return f.value("id").toString() == id && f.value("nebenstelle_id").toString() == nebenstelle &&
                   f.value("art").toString() == QLatin1String("vertretung") && f.value("deleted_at").isNull();
        });
        if (!known)
            return FakeResponse::json(400, QJsonObject{{"error", "Callflow ist keine Vertretung dieser Nebenstelle"}});
        callflow = id;
    } else if (aktion != QLatin1String("vertretung_entfernen")) {
        return FakeResponse::json(400, QJsonObject{{"error", "unbekannte Aktion"}});
    }
    // Changes a copy of the array that is handed back only after a row matched, so a 404 leaves
    // the table as it was.
    QJsonArray rows = service.rows("softphone_nebenstellen");
    bool found = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        if (row.value("id").toString() != nebenstelle) continue;
        row.insert("vertretung_callflow_id", callflow);
        rows.replace(i, row);
        found = true;
    }
    if (!found) return FakeResponse::json(404, QJsonObject{{"error", "Nebenstelle nicht gefunden"}});
    service.seedRows("softphone_nebenstellen", rows);
    return FakeResponse::json(200, QJsonObject{{"nebenstelle_id", nebenstelle}});
}

} // namespace

void installFeatureTables(FakeService &service)
{
    // The handlers keep a pointer to the service they are registered on, so it has to stay at this
    // address while they can be called. The table name is captured by value because the loop
    // variable ends with each round.
    FakeService *s = &service;
    for (const QString table :
         {"contacts", "softphone_praesenz", "softphone_callflows", "softphone_nebenstellen", "voice_agents"}) {
        service.setRoute("GET", "/rest/v1/" + table,
                         [s, table](const FakeRequest &request) { return readTable(*s, table, request); });
    }
    service.setRpc("softphone_praesenz_setzen", [s](const FakeRequest &request) { return setzePraesenz(*s, request); });
    service.setFunction("softphone-callflow", [s](const FakeRequest &request) { return schalteCallflow(*s, request); });
}

// The answers made here go through a zero timer, so done runs after this call has returned, and
// not at all if context is destroyed first.
void FeatureTestAccount::validSession(QObject *context, kavoro::ZelvanoCallback<kavoro::ZelvanoSession> done)
{
    ++sessionRequests;
    if (failNextSessionRequest) {
        // Taking the failure out with exchange limits it to one request; the next is served
        // normally again.
        const kavoro::ZelvanoFailure failure = *std::exchange(failNextSessionRequest, std::nullopt);
        QTimer::singleShot(0, context, [done, failure] { done(failure); });
        return;
    }
    if (!session) {
        QTimer::singleShot(0, context, [done] { done(kavoro::ZelvanoError::sessionExpired()); });
        return;
    }
    // With 59 seconds left the session is renewed first, with 60 it is handed out as it is.
    if (session->expiresAt < client_.clock().now().addSecs(60)) {
        refreshSession(*session, context, std::move(done));
        return;
    }
    QTimer::singleShot(0, context, [done, s = *session] { done(s); });
}

void FeatureTestAccount::refreshSession(const kavoro::ZelvanoSession &stale, QObject *context,
                                        kavoro::ZelvanoCallback<kavoro::ZelvanoSession> done)
{
    // The held session takes precedence, so a caller with an outdated copy renews the current one;
    // stale counts only when no session is held.
    client_.refresh(session.value_or(stale), context,
                    [this, done](kavoro::ZelvanoResult<kavoro::ZelvanoSession> result) {
                        // session is updated before done runs, so the callback finds the new
                        // state. Only an expired session is dropped; any other failure keeps it
                        // for another try.
                        if (result.ok())
                            session = result.value();
                        else if (result.failure().isSessionExpired())
                            session.reset();
                        done(std::move(result));
                    });
}

// The account's client is made from service and clock, which works because both are declared
// before account and so constructed first.
FeatureFixture::FeatureFixture() : account(service.client(clock))
{
    installFeatureTables(service);
}

kavoro::ZelvanoSession FeatureFixture::signIn(const QString &userId)
{
    // Measured on the virtual clock: once that has moved on by 3541 seconds, 59 are left and
    // validSession renews.
    account.session = service.issueSession(userId, clock.now().addSecs(3600));
    return *account.session;
}

} // namespace testsupport
