#include "ui/shell/first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace kavoro {

namespace {

// Sees the first paint of any widget of the window; the frame is complete once the event
// that painted it has been handled (the backing store is flushed to the display in it).
class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(QWidget &window) : QObject(QCoreApplication::instance()), window_(&window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || seen_ || !window_) return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // A paint ahead of the first frame (the window still hidden) shows nothing.
        if (!widget || widget->window() != window_ || !window_->isVisible()) return false;
        seen_ = true;
        QTimer::singleShot(0, this, [this] {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            std::fprintf(stderr, "kavoro-first-frame %lld\n",
                         static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
            std::fflush(stderr);
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> window_;
    bool seen_ = false;
};

} // namespace

void watchFirstFrame(QWidget &window)
{
    if (qEnvironmentVariableIsSet("KAVORO_FIRST_FRAME_PROBE")) new FirstFrameProbe(window);
}

} // namespace kavoro
