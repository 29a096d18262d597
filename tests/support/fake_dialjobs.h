#pragma once

// The service's side of dial jobs on top of FakeService and FakeRealtime: the table
// "telefonie_waehlauftraege" (read with the user's token, only that user's rows, with the
// filters the app sends: select, eq., gt., order, limit), the claim function (one winner per
// open, unexpired job) and the status function (from "beansprucht" to a final status).
// Every change the service makes to a row reaches the subscribed realtime channels, as the
// real service's database triggers do.

#include "fake_realtime.h"
#include "fake_service.h"

#include "platform/clock.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace testsupport {

class FakeDialJobs {
public:
    static inline const QString table = QStringLiteral("telefonie_waehlauftraege");
    static inline const QString claimPath = QStringLiteral("/rest/v1/rpc/telefonie_waehlauftrag_beanspruchen");
    static inline const QString statusPath = QStringLiteral("/rest/v1/rpc/telefonie_waehlauftrag_status");
    static inline const QString readPath = QStringLiteral("/rest/v1/telefonie_waehlauftraege");

    struct Claim {
        QString auftragId;
        QString geraeteId;
    };
    struct Report {
        QString auftragId;
        QString status;
        std::optional<QString> fehler;
    };

    // `clock` is the service's "now" (expiry, creation times).
    FakeDialJobs(FakeService &service, FakeRealtime &realtime, kavoro::Clock &clock);

    // An open job of `userId` as the service keeps it: a new lower-case id, created now (each
    // new job a millisecond after the previous one), expiring in `expiresInSeconds`, with a
    // number, a canonical number, a display name and a source. Change it before adding it.
    QJsonObject newJob(const QString &userId, int expiresInSeconds = 120);
    // Adds the row and delivers the insert to the joined channels; answers how many.
    int insert(const QJsonObject &row);
    // Adds or replaces the row quietly (no realtime change), as a lagging read would show it.
    void seed(const QJsonObject &row);
    // Changes the row's status and delivers the update.
    int setStatus(const QString &id, const QString &status);
    std::optional<QJsonObject> row(const QString &id) const;
    QString status(const QString &id) const;

    // Claims and reports that the functions accepted (answered with 2xx), in order.
    const QList<Claim> &claims() const { return claims_; }
    const QList<Report> &reports() const { return reports_; }

private:
    FakeResponse read(const FakeRequest &request) const;
    FakeResponse claim(const FakeRequest &request);
    FakeResponse report(const FakeRequest &request);
    // The index of the user's row with that id (ids compare as UUIDs do: any case).
    qsizetype find(const QString &id, const QString &userId = QString()) const;
    void store(const QJsonObject &row, bool broadcast);

    FakeService &service_;
    FakeRealtime &realtime_;
    kavoro::Clock &clock_;
    int created_ = 0;
    QList<Claim> claims_;
    QList<Report> reports_;
};

} // namespace testsupport
