#pragma once

// The four service requests of dial jobs, each made with the user's authority (one renewal
// and one repeat after an expired session). An answer that does not decode fails as
// network("unerwartete Antwort von " + table or function).

#include "features/waehlauftrag_claim_antwort.h"
#include "features/waehlauftrag_status.h"
#include "features/waehlauftrag_status_antwort.h"
#include "features/waehlauftrag_zeile.h"
#include "service/zelvano_session_source.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace kavoro {

namespace waehlauftrag_service {

inline const QString tabelle = QStringLiteral("telefonie_waehlauftraege");
inline const QString claimFunktion = QStringLiteral("telefonie_waehlauftrag_beanspruchen");
inline const QString statusFunktion = QStringLiteral("telefonie_waehlauftrag_status");
// Texts sent to the service are cut to this many characters.
constexpr qsizetype maxFehlertext = 200;

// The query items of the two reads, in the order they are sent.
ZelvanoQueryItems offeneAuftraegeQuery(const QDateTime &now);
ZelvanoQueryItems einzelAuftragQuery(const QUuid &id);
// The bodies of the two calls; "p_fehler" only with a failure text (also an empty one), cut.
QJsonObject claimBody(const QUuid &id, const QString &geraeteId);
QJsonObject statusBody(const QUuid &id, WaehlauftragStatus status, const std::optional<QString> &fehler);

// Up to five open jobs whose expiry lies after `now`, oldest first.
void offeneAuftraegeLesen(ZelvanoSessionSource &source, const QDateTime &now, QObject *context,
                          ZelvanoCallback<QList<WaehlauftragZeile>> done);
// The job, when it is still open (none or one row).
void einzelAuftragLesen(ZelvanoSessionSource &source, const QUuid &id, QObject *context,
                        ZelvanoCallback<QList<WaehlauftragClaimAntwort::Auftrag>> done);
void beanspruchen(ZelvanoSessionSource &source, const QUuid &id, const QString &geraeteId, QObject *context,
                  ZelvanoCallback<WaehlauftragClaimAntwort> done);
void statusMelden(ZelvanoSessionSource &source, const QUuid &id, WaehlauftragStatus status,
                  const std::optional<QString> &fehler, QObject *context,
                  ZelvanoCallback<WaehlauftragStatusAntwort> done);

} // namespace waehlauftrag_service

} // namespace kavoro
