#pragma once

#include "platform/log_sink.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavoro {

// One entry of the local list of recent calls. The list is kept newest first and is
// stored in "anrufliste.json" in the application-data folder.
struct Anruflisteneintrag {
    enum class Art { Eingehend, Ausgehend, Verpasst, Abgewiesen };

    // The list never holds more entries than this after an insertion, nor does the file.
    static constexpr qsizetype maxEintraege = 200;

    QUuid id;
    Art art = Art::Ausgehend;
    QString nummer;              // the number of the remote URI's user part, unescaped (ActiveCall::userPart)
    std::optional<QString> name; // the contact's name found when the entry was made
    QDateTime zeitpunkt;         // end of the call, or the rejection
    qint64 dauer = 0;            // connected seconds; 0 when never connected

    // The text that names the other party in a row.
    QString anzeige() const;

    static QString artText(Art art);
    static std::optional<Art> artAusText(const QString &text);

    // Where the list is stored; the folder is created (mode 0700) on the way.
    static QString speicherort();

    // Writes the first maxEintraege entries atomically (file 0600). A file that cannot be
    // read back is first kept aside, so no stored list is ever overwritten unseen;
    // failures go to `log`, the list in memory is never touched.
    static void speichern(const QList<Anruflisteneintrag> &liste, const LogSink &log = {});

    // Reads the stored list in file order. No file gives an empty list silently; a file
    // that cannot be read or decoded is renamed with the suffix ".defekt-<time>",
    // the failure is logged, and the list starts empty.
    static QList<Anruflisteneintrag> laden(const LogSink &log = {});

    // Removes the stored list; a missing file or a failure is ignored.
    static void dateiLoeschen();

    bool operator==(const Anruflisteneintrag &other) const = default;
};

} // namespace kavoro
