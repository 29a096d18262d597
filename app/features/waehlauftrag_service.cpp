/*
 * Builds the queries and bodies of the dial-job requests and sends them with authorisedSelect and
 * authorisedRpc. Both reads go to the same table, while the claim and the status report each call
 * a function of the service. Every request pairs its builder with the fromJson of its answer type,
 * and the outcome reaches the caller through done.
 */
#include "waehlauftrag_service.h"

#include "domain/remote_text.h"

namespace kavoro::waehlauftrag_service {

ZelvanoQueryItems offeneAuftraegeQuery(const QDateTime &now)
{
    // The time goes out in UTC because Qt::ISODate writes no zone for a local time. It also drops
    // milliseconds: at 12:00:00.900 the bound is 12:00:00Z, so a job that expired at 12:00:00.500
    // is still listed.
    return {{QStringLiteral("select"), QStringLiteral("id")},
            {QStringLiteral("status"), QStringLiteral("eq.offen")},
            {QStringLiteral("laeuft_ab_am"), QStringLiteral("gt.") + now.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("order"), QStringLiteral("created_at.asc")},
            {QStringLiteral("limit"), QStringLiteral("5")}};
}

ZelvanoQueryItems einzelAuftragQuery(const QUuid &id)
{
    // The selected columns have to match the names Auftrag::fromJson reads. The status filter
    // makes a job that is no longer open an empty list instead of a failure.
    return {{QStringLiteral("select"),
             QStringLiteral("id,ziel_nummer,ziel_nummer_kanonisch,anzeigename,laeuft_ab_am,kontext")},
            {QStringLiteral("id"), QStringLiteral("eq.") + uuidText(id)},
            {QStringLiteral("status"), QStringLiteral("eq.offen")},
            {QStringLiteral("limit"), QStringLiteral("1")}};
}

QJsonObject claimBody(const QUuid &id, const QString &geraeteId)
{
    return QJsonObject{{QStringLiteral("p_auftrag_id"), uuidText(id)}, {QStringLiteral("p_geraete_id"), geraeteId}};
}

QJsonObject statusBody(const QUuid &id, WaehlauftragStatus status, const std::optional<QString> &fehler)
{
    QJsonObject body{{QStringLiteral("p_auftrag_id"), uuidText(id)}, {QStringLiteral("p_status"), wireText(status)}};
    if (fehler) body.insert(QStringLiteral("p_fehler"), ersteZeichen(*fehler, maxFehlertext));
    return body;
}

void offeneAuftraegeLesen(ZelvanoSessionSource &source, const QDateTime &now, QObject *context,
                          ZelvanoCallback<QList<WaehlauftragZeile>> done)
{
    authorisedSelect<WaehlauftragZeile>(source, tabelle, offeneAuftraegeQuery(now), context,
                                        &WaehlauftragZeile::fromJson, std::move(done));
}

void einzelAuftragLesen(ZelvanoSessionSource &source, const QUuid &id, QObject *context,
                        ZelvanoCallback<QList<WaehlauftragClaimAntwort::Auftrag>> done)
{
    authorisedSelect<WaehlauftragClaimAntwort::Auftrag>(source, tabelle, einzelAuftragQuery(id), context,
                                                        &WaehlauftragClaimAntwort::Auftrag::fromJson, std::move(done));
}

// A lost claim decodes like a won one, so success of the request is not enough: the caller has to
// look at gewonnen.
void beanspruchen(ZelvanoSessionSource &source, const QUuid &id, const QString &geraeteId, QObject *context,
                  ZelvanoCallback<WaehlauftragClaimAntwort> done)
{
    authorisedRpc<WaehlauftragClaimAntwort>(source, claimFunktion, claimBody(id, geraeteId), context,
                                            &WaehlauftragClaimAntwort::fromJson, std::move(done));
}

void statusMelden(ZelvanoSessionSource &source, const QUuid &id, WaehlauftragStatus status,
                  const std::optional<QString> &fehler, QObject *context,
                  ZelvanoCallback<WaehlauftragStatusAntwort> done)
{
    authorisedRpc<WaehlauftragStatusAntwort>(source, statusFunktion, statusBody(id, status, fehler), context,
                                             &WaehlauftragStatusAntwort::fromJson, std::move(done));
}

} // namespace kavoro::waehlauftrag_service
