/*
 * Hands out the held session, renewing it first when it is about to expire, and reports the
 * outcome through the callback.
 */
#include "test_session_source.h"

#include <QTimer>

using namespace kavoro;

namespace testsupport {

TestSessionSource::TestSessionSource(ZelvanoClient client, QObject *parent)
    : QObject(parent), client_(std::move(client))
{
}

void TestSessionSource::validSession(QObject *context, ZelvanoCallback<ZelvanoSession> done)
{
    // Even an answer known at once goes through the event loop, so the callback runs after this
    // call has returned.
    if (!session) {
        QTimer::singleShot(0, context, [done] { done(ZelvanoError::sessionExpired()); });
        return;
    }
    if (session->expiresAt < client_.clock().now().addSecs(60)) {
        refreshSession(*session, context, std::move(done));
        return;
    }
    QTimer::singleShot(0, context, [done, s = *session] { done(s); });
}

void TestSessionSource::refreshSession(const ZelvanoSession &stale, QObject *context,
                                       ZelvanoCallback<ZelvanoSession> done)
{
    ++renewals;
    // The held session wins over the caller's, which may be older.
    client_.refresh(session.value_or(stale), context, [this, done](ZelvanoResult<ZelvanoSession> result) {
        if (result.ok()) {
            session = result.value();
            emit sessionRenewed(session->accessToken);
        } else if (result.failure().isSessionExpired()) {
            // Other failures keep the session, so a later call can try the renewal again.
            session.reset();
        }
        done(std::move(result));
    });
}

} // namespace testsupport
