#pragma once

// A small stand-in for the service account where a test needs a ZelvanoSessionSource: it
// holds one session and renews it through the client's real renewal call, so renewals go to
// the fake service's auth endpoint. "Now" is the client's clock.

#include "service/zelvano_session_source.h"

#include <QObject>

#include <optional>

namespace testsupport {

class TestSessionSource : public QObject, public kavoro::ZelvanoSessionSource {
    Q_OBJECT
public:
    explicit TestSessionSource(kavoro::ZelvanoClient client, QObject *parent = nullptr);

    const kavoro::ZelvanoClient &client() const override { return client_; }
    void validSession(QObject *context, kavoro::ZelvanoCallback<kavoro::ZelvanoSession> done) override;
    void refreshSession(const kavoro::ZelvanoSession &stale, QObject *context,
                        kavoro::ZelvanoCallback<kavoro::ZelvanoSession> done) override;

    std::optional<kavoro::ZelvanoSession> session;
    int renewals = 0;

signals:
    // After every successful renewal, as the account reports a stored session.
    void sessionRenewed(const QString &accessToken);

private:
    kavoro::ZelvanoClient client_;
};

} // namespace testsupport
