#pragma once

// The call list: one entry per call that has gone, newest first, at most
// Anruflisteneintrag::maxEintraege of them, kept in its file in the data folder.

#include "domain/active_call.h"
#include "domain/anruflisteneintrag.h"
#include "platform/clock.h"
#include "platform/log_sink.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kavoro {

class Anrufliste : public QObject {
    Q_OBJECT
public:
    // The contact's name for a number, if the number belongs to a contact.
    using NameFuerNummer = std::function<std::optional<QString>(const QString &nummer)>;

    Anrufliste(Clock &clock, LogSink log, NameFuerNummer name);

    const QList<Anruflisteneintrag> &eintraege() const { return eintraege_; }
    // From its file; a damaged file is kept aside and logged.
    void laden();
    // Replaces the entries (the call list screen's clearing); writes no file.
    void setEintraege(const QList<Anruflisteneintrag> &liste);
    // The entry for a call that has gone, at the front, named after its contact and timed
    // from its connection to now; the oldest beyond the maximum fall off. Saved at once.
    void hinzufuegen(Anruflisteneintrag::Art art, const ActiveCall &call);
    // Nothing of the entries stays, neither here nor in the file (another user's data).
    void loeschen();

signals:
    void changed();

private:
    Clock &clock_;
    LogSink log_;
    NameFuerNummer name_;
    QList<Anruflisteneintrag> eintraege_;
};

} // namespace kavoro
