#include "activity_log.h"

#include "domain/remote_text.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <memory>

namespace kavoro {

namespace {

// One log entry's text: every line cleaned of control and format characters (a tab is a
// space), blank lines dropped, the rest joined on one line so that each entry has its time.
QString entryText(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\x{0085}\\x{2028}\\x{2029}\\v\\f]"));
    QStringList lines;
    for (QString line : text.split(lineBreak)) {
        line.replace(u'\t', u' ');
        line = bereinigterText(line);
        if (!line.isEmpty()) lines.append(line);
    }
    return lines.join(QStringLiteral(" | "));
}

} // namespace

ActivityLog::ActivityLog(Clock &clock, QObject *parent) : QObject(parent), clock_(clock) {}

void ActivityLog::append(const QString &text)
{
    const QString entry = entryText(text);
    if (!lines_.isEmpty() && entry == lastText_) {
        ++repeats_;
        repeatsPending_ = true;
        if (!repeatTask_) {
            repeatTask_ = clock_.schedule(repeatInterval, [this] {
                // The task that runs must not be destroyed from inside itself: it goes once
                // this call has returned.
                std::shared_ptr<ScheduledTask> fired(std::move(repeatTask_));
                QMetaObject::invokeMethod(
                    this, [fired] {}, Qt::QueuedConnection);
                writeRepeats();
            });
        }
        return;
    }
    writeRepeats();
    repeatTask_.reset();
    lastText_ = entry;
    repeats_ = 0;
    repeatsShown_ = false;
    prepend(timeOfDay() + QStringLiteral("  ") + entry, false);
}

void ActivityLog::writeRepeats()
{
    if (!repeatsPending_) return;
    repeatsPending_ = false;
    const QString line =
        timeOfDay() + QStringLiteral("  ") + lastText_ + QStringLiteral(" (%1-mal wiederholt)").arg(repeats_);
    // The count of a text that goes on repeating is renewed in place: however long a
    // message repeats, it never takes more than two entries.
    prepend(line, repeatsShown_);
    repeatsShown_ = true;
}

void ActivityLog::prepend(const QString &entry, bool replaceFirst)
{
    if (replaceFirst && !lines_.isEmpty())
        lines_.first() = entry;
    else
        lines_.prepend(entry);
    if (lines_.size() > maxLines) lines_.resize(maxLines);
    emit changed();
}

QString ActivityLog::timeOfDay() const
{
    // Built by hand: the locale's time formats differ between systems (zone names, AM/PM).
    return clock_.now().toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace kavoro
