/*
 * Builds table rows as JSON and seeds them into the fake service; the tests call the seed
 * functions before they start the phone, so that its first load already finds the rows.
 */
#pragma once

// The service data of anna's extension that the forwarding screen tests and screenshots use.

#include "../screen_service_rig.h"

#include "features/feature_text.h"

namespace screentest {

inline QJsonObject callflow(const QString &id, const QString &name, bool aktiv, bool published,
                            const QJsonValue &beschreibung = QJsonValue::Null)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"beschreibung", beschreibung},
                       {"aktiv", aktiv},
                       {"veroeffentlicht_am", published ? QJsonValue("2026-12-01T08:00:00Z") : QJsonValue()},
                       {"art", "vertretung"},
                       {"nebenstelle_id", kNebenstelle},
                       {"deleted_at", QJsonValue::Null}};
}

// The flows are deliberately not in order of their names, and "Abendansage" is the one without a
// publication time, so it stands for a flow that cannot be chosen.
inline void seedCallflows(testsupport::FakeService &service)
{
    service.seedRows("softphone_callflows",
                     QJsonArray{callflow("f-b", "Buero-Vertretung", true, true, "Nimmt Anrufe im Buero an"),
                                callflow("f-a", "Abendansage", true, false),
                                callflow("f-m", "Mittagspause", true, true)});
}

// Without an end time the default QDateTime is invalid and "bis" becomes JSON null, which means an
// open-ended presence.
inline void seedPraesenz(testsupport::FakeService &service, const QString &status, const QDateTime &bis = QDateTime())
{
    service.seedRows(
        "softphone_praesenz",
        QJsonArray{QJsonObject{{"nebenstelle_id", kNebenstelle},
                               {"status", status},
                               {"bis", bis.isValid() ? QJsonValue(kavoro::isoSecondsUtc(bis)) : QJsonValue()},
                               {"grund", QJsonValue::Null},
                               {"gesetzt_am", "2026-12-16T08:00:00Z"}}});
}

} // namespace screentest
