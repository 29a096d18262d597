#pragma once

// The activity log the screens show: the time of day, two spaces, the text, newest first.
// Every component's log ends here.

#include "platform/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kavoro {

class ActivityLog : public QObject {
    Q_OBJECT

public:
    // The log keeps this many lines, newest first.
    static constexpr qsizetype maxLines = 200;
    // How often the count of a text that goes on repeating is renewed.
    static constexpr std::chrono::seconds repeatInterval{5};

    // Times its entries and counts repeats on `clock`, which outlives the log.
    explicit ActivityLog(Clock &clock, QObject *parent = nullptr);

    QStringList lines() const { return lines_; }

    // A text of several lines is one entry, its lines joined by " | "; control and format
    // characters are removed. A text that repeats the one before unchanged is not written
    // again but counted: one entry "<text> (N-mal wiederholt)" tells how often, renewed
    // every repeatInterval while the repeats go on and once more when they stop.
    void append(const QString &text);

signals:
    void changed();

private:
    void writeRepeats();
    void prepend(const QString &entry, bool replaceFirst);
    QString timeOfDay() const;

    Clock &clock_;
    QStringList lines_;
    // The repeat count of the newest text.
    QString lastText_;
    int repeats_ = 0;             // repeats of lastText_ since it was written
    bool repeatsShown_ = false;   // the first line is the count of lastText_
    bool repeatsPending_ = false; // repeats counted that no line shows yet
    TaskHandle repeatTask_;
};

} // namespace kavoro
