/*
 * Each change to the entries is compared with the stored list first, so changed is emitted only
 * for a real difference, and hinzufuegen writes the file after that signal has gone out.
 */
#include "core/anrufliste.h"

#include <QUuid>

namespace kavoro {

Anrufliste::Anrufliste(Clock &clock, LogSink log, NameFuerNummer name)
    : clock_(clock), log_(std::move(log)), name_(std::move(name))
{
}

void Anrufliste::laden()
{
    setEintraege(Anruflisteneintrag::laden(log_));
}

void Anrufliste::setEintraege(const QList<Anruflisteneintrag> &liste)
{
    if (eintraege_ == liste) return;
    eintraege_ = liste;
    emit changed();
}

void Anrufliste::hinzufuegen(Anruflisteneintrag::Art art, const ActiveCall &call)
{
    const QDateTime now = clock_.now();
    Anruflisteneintrag eintrag;
    eintrag.id = QUuid::createUuid();
    eintrag.art = art;
    eintrag.nummer = call.userPart();
    // An empty name function is allowed and leaves the entry without a name.
    eintrag.name = name_ ? name_(eintrag.nummer) : std::nullopt;
    eintrag.zeitpunkt = now;
    // Integer division drops the part second: 61999 ms gives 61. A call that never connected gets
    // 0.
    eintrag.dauer = call.connectedAt ? call.connectedAt->msecsTo(now) / 1000 : 0;

    QList<Anruflisteneintrag> liste = eintraege_;
    liste.prepend(eintrag);
    if (liste.size() > Anruflisteneintrag::maxEintraege) liste.resize(Anruflisteneintrag::maxEintraege);
    setEintraege(liste);
    Anruflisteneintrag::speichern(eintraege_, log_);
}

void Anrufliste::loeschen()
{
    setEintraege({});
    Anruflisteneintrag::dateiLoeschen();
}

} // namespace kavoro
