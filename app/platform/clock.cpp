#include "clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace kavoro {

namespace {

class QtTask : public ScheduledTask {
public:
    QtTask(std::chrono::milliseconds delay, std::function<void()> work)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [work = std::move(work)] { work(); });
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

class SystemClock : public Clock {
public:
    SystemClock() { elapsed_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return elapsed_.elapsed(); }
    TaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        return std::make_unique<QtTask>(delay, std::move(work));
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace kavoro
