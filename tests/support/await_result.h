#pragma once

// Collects the result of a service callback and waits for it (bounded, processing events).

#include "service/zelvano_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

template <class T> class AwaitResult {
public:
    // The callback to hand to the operation; safe to outlive this object.
    std::function<void(kavoro::ZelvanoResult<T>)> callback()
    {
        return [state = state_](kavoro::ZelvanoResult<T> result) {
            state->result.emplace(std::move(result));
            ++state->calls;
        };
    }
    // True once a result arrived within the time.
    bool wait(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!state_->result && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return state_->result.has_value();
    }
    bool arrived() const { return state_->result.has_value(); }
    int calls() const { return state_->calls; }
    const kavoro::ZelvanoResult<T> &result() const { return *state_->result; }
    // The service error of a failed result (nothing for success or another failure).
    std::optional<kavoro::ZelvanoError> error() const
    {
        if (!arrived() || result().ok()) return std::nullopt;
        return result().failure().error();
    }

private:
    struct State {
        std::optional<kavoro::ZelvanoResult<T>> result;
        int calls = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace testsupport

namespace kavoro {

// Readable ZelvanoError in QCOMPARE failures.
inline char *toString(const ZelvanoError &error)
{
    static const char *const kinds[] = {"network", "auth", "server", "sessionExpired"};
    return qstrdup(QStringLiteral("%1(%2, \"%3\")")
                       .arg(QLatin1String(kinds[int(error.kind())]))
                       .arg(error.status())
                       .arg(error.text())
                       .toUtf8()
                       .constData());
}

} // namespace kavoro
