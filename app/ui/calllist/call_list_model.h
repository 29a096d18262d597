#pragma once

// What the call list screen shows: the filter, the day sections and the empty hint, as pure
// functions of the call list and the current time. The widget only renders this.

#include "domain/anruflisteneintrag.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kavoro::anrufe {

enum class Filter { Alle, Verpasst };

// The segment title of a filter: "Alle", "Verpasst".
QString filterTitel(Filter filter);

// The entries the filter lets through, in list order. Rejected calls count as missed.
QList<Anruflisteneintrag> gefiltert(const QList<Anruflisteneintrag> &liste, Filter filter);

// "Heute", "Gestern" or the weekday, day and month (no year), by the local calendar.
QString tagesTitel(const QDateTime &zeitpunkt, const QDateTime &jetzt);

// A run of consecutive entries with the same day title. Runs with the same title arise when
// the times do not descend (a clock set back); `schluessel` tells them apart.
struct Tagesgruppe {
    QString titel;
    QString schluessel;
    QList<Anruflisteneintrag> eintraege;
};

// The moment the day titles change next: the start of the local day after `jetzt`.
QDateTime naechsterTageswechsel(const QDateTime &jetzt);

QList<Tagesgruppe> tagesAbschnitte(const QList<Anruflisteneintrag> &gefiltert, const QDateTime &jetzt);

struct Leerhinweis {
    QString symbol;
    QString titel;
    QString text;
};
Leerhinweis leerhinweis(Filter filter);

// The trash button empties the whole list, whatever the filter.
bool leerenEnabled(const QList<Anruflisteneintrag> &liste);

// Calling back needs a number with something to dial (an anonymous caller has none).
bool kannAnrufen(const Anruflisteneintrag &eintrag);

} // namespace kavoro::anrufe
