#pragma once

// The tables and functions of the service that the contact book, the presence manager and
// the substitution manager use, on top of FakeService, plus a small stand-in for the service
// account that hands them sessions.
//
// Table reads behave like the service's REST interface where it matters to the clients:
// only rows of the signed-in user (rows with an "owner_id" belong to that user only), the
// filters "eq." and "is.null", an "order" of several columns (asc/desc, nullsfirst/
// nullslast, nulls last by default for asc), "limit" and "offset", and "select" with one
// level of embedded lists ("contact_phone_numbers(phone_number,label)"). Rows that tie in
// the requested order come in an order that differs from request to request, as they do in
// the real database: paging with an order that is not unique then skips and repeats rows.

#include "fake_service.h"
#include "virtual_clock.h"

#include "service/zelvano_session_source.h"

#include <QJsonArray>
#include <QObject>

#include <optional>

namespace testsupport {

// Tables: "contacts", "softphone_praesenz", "softphone_callflows", "softphone_nebenstellen",
// "voice_agents" (seed them with FakeService::seedRows). Database function
// "softphone_praesenz_setzen" writes the extension's row of "softphone_praesenz"; server
// function "softphone-callflow" sets or clears "vertretung_callflow_id" of the extension's
// row in "softphone_nebenstellen". Both refuse (403) an extension whose row in
// "softphone_nebenstellen" has an "owner_id" of another user.
void installFeatureTables(FakeService &service);

// Stands in for the service account: holds one session and renews it through the fake's
// real renewal endpoint.
class FeatureTestAccount : public QObject, public kavoro::ZelvanoSessionSource {
public:
    explicit FeatureTestAccount(kavoro::ZelvanoClient client) : client_(std::move(client)) {}

    const kavoro::ZelvanoClient &client() const override { return client_; }
    void validSession(QObject *context, kavoro::ZelvanoCallback<kavoro::ZelvanoSession> done) override;
    void refreshSession(const kavoro::ZelvanoSession &stale, QObject *context,
                        kavoro::ZelvanoCallback<kavoro::ZelvanoSession> done) override;

    std::optional<kavoro::ZelvanoSession> session;
    // Answers the next request for a session with this failure (the account giving up a
    // request, for instance because it is signing out).
    std::optional<kavoro::ZelvanoFailure> failNextSessionRequest;
    int sessionRequests = 0;

private:
    kavoro::ZelvanoClient client_;
};

// A fake service with the feature tables, a virtual clock (also driving the client's
// time limits) and an account over both.
struct FeatureFixture {
    FeatureFixture();

    // The account now holds a fresh session of that user (valid for an hour).
    kavoro::ZelvanoSession signIn(const QString &userId);

    FakeService service;
    VirtualClock clock;
    FeatureTestAccount account;
};

} // namespace testsupport
