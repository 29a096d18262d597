#pragma once

// A Clock that only moves when the test says so. advance() fires every task that
// falls due, in order of due time, with now() set to each task's due time.

#include "platform/clock.h"

#include <QTimeZone>

#include <map>

namespace testsupport {

class VirtualClock : public kavoro::Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc()));
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 monotonicMs() const override { return elapsedMs_; }
    kavoro::TaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Moves time forward, firing due tasks (also those scheduled while advancing).
    void advance(std::chrono::milliseconds by);
    // Sets the wall clock without firing anything (a jump of the system time).
    void setWallClock(const QDateTime &now) { start_ = now.addMSecs(-elapsedMs_); }
    int pendingTasks() const { return int(tasks_.size()); }
    // Milliseconds until the next pending task, or -1.
    qint64 nextDueInMs() const;

private:
    friend class VirtualTask;
    struct Entry {
        std::function<void()> work;
    };
    void cancel(quint64 id);

    QDateTime start_;
    qint64 elapsedMs_ = 0;
    quint64 nextId_ = 1;
    std::multimap<std::pair<qint64, quint64>, Entry> tasks_;
    std::shared_ptr<VirtualClock *> self_;
};

} // namespace testsupport
