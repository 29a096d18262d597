/*
 * Turns presence and substitution state into the texts, symbol names, flags and rows that the
 * forwarding screen shows. The functions keep no state, and those that depend on the time take it
 * as an argument. One test decides whether an end time has passed; the effective status, the
 * capsule text and the redraw time all go by it, so they change at the same instant.
 */
#include "ui/forwarding/forwarding_model.h"

#include <QLocale>

namespace kavoro {

namespace {

bool vorbei(const std::optional<QDateTime> &bis, const QDateTime &jetzt)
{
    // Strictly earlier: at the exact end the status still holds, one millisecond later it is over.
    // Without an end it never runs out.
    return bis && *bis < jetzt;
}

} // namespace

PraesenzStatus effektiverStatus(const Praesenz &praesenz, const QDateTime &jetzt)
{
    return vorbei(praesenz.bis, jetzt) ? PraesenzStatus::verfuegbar : praesenz.status;
}

std::optional<QString> endeKapselText(const Praesenz &praesenz, const QDateTime &jetzt)
{
    if (!praesenz.bis || vorbei(praesenz.bis, jetzt) || praesenz.status == PraesenzStatus::verfuegbar)
        return std::nullopt;
    // The German locale is fixed, so month names do not follow the system language. The day has no
    // leading zero but the hour has one, as in "3. Mai" and "08:05".
    const QLocale deutsch(QLocale::German, QLocale::Germany);
    const QDateTime lokal = praesenz.bis->toLocalTime();
    return QStringLiteral("bis ") + deutsch.toString(lokal.date(), QStringLiteral("d. MMM yyyy")) +
           QStringLiteral(", ") + deutsch.toString(lokal.time(), QStringLiteral("HH:mm"));
}

std::optional<QDateTime> naechsteNeuzeichnung(const Praesenz &praesenz, const QDateTime &jetzt)
{
    if (!praesenz.bis || vorbei(praesenz.bis, jetzt)) return std::nullopt;
    return praesenz.bis;
}

QString statusTitel(PraesenzStatus status)
{
    switch (status) {
    case PraesenzStatus::verfuegbar: return QStringLiteral("Verfuegbar");
    case PraesenzStatus::beschaeftigt: return QStringLiteral("Beschaeftigt");
    case PraesenzStatus::nichtErreichbar: return QStringLiteral("Nicht erreichbar");
    }
    // Reached only by a value outside the enumerators. Without a default branch a compiler can
    // warn here when a status is added.
    return QString();
}

QString statusSymbol(PraesenzStatus status)
{
    switch (status) {
    case PraesenzStatus::verfuegbar: return QStringLiteral("checkmark.circle.fill");
    case PraesenzStatus::beschaeftigt: return QStringLiteral("minus.circle.fill");
    case PraesenzStatus::nichtErreichbar: return QStringLiteral("moon.fill");
    }
    return QString();
}

QString statusErklaerung(PraesenzStatus effektiv)
{
    switch (effektiv) {
    case PraesenzStatus::verfuegbar: return QStringLiteral("Anrufe klingeln wie gewohnt.");
    case PraesenzStatus::beschaeftigt:
        return QStringLiteral(
            "Anrufe laufen sofort in das Ziel \u201Ebei besetzt\u201C (Rueckfall: KI-Agent oder Mailbox). "
            "Erreicht doch ein Anruf dieses Softphone, wird er mit \u201Ebesetzt\u201C abgewiesen.");
    case PraesenzStatus::nichtErreichbar:
        return QStringLiteral(
            "Anrufe laufen sofort in das Ziel \u201Ebei Nichtmelden\u201C (Rueckfall: KI-Agent oder Mailbox). "
            "Erreicht doch ein Anruf dieses Softphone, wird er mit \u201Ebesetzt\u201C abgewiesen.");
    }
    return QString();
}

KachelAktion kachelAktion(PraesenzStatus kachel, bool nichtStoerenLokal)
{
    // Both conditions must hold: with the local switch on, the tiles for busy and not reachable
    // still give praesenzSetzen.
    return kachel == PraesenzStatus::verfuegbar && nichtStoerenLokal ? KachelAktion::nichtStoerenAus
                                                                     : KachelAktion::praesenzSetzen;
}

QString weiterleitungUntertitel(const std::optional<QString> &nebenstelle, const std::optional<QString> &anzeigename)
{
    if (!nebenstelle) return QStringLiteral("Eingehende Anrufe umleiten");
    // An empty display name counts as none, so the number is shown instead of a bare "Nebenstelle
    // ".
    if (anzeigename && !anzeigename->isEmpty()) return QStringLiteral("Nebenstelle ") + *anzeigename;
    return QStringLiteral("Nebenstelle ") + *nebenstelle;
}

bool neuLadenAktiv(const WeiterleitungStand &stand)
{
    return stand.nebenstelleBekannt && !stand.vertretungLaedt;
}

bool neuLadenDreht(const WeiterleitungStand &stand)
{
    return stand.vertretungLaedt || stand.praesenzLaedt;
}

std::optional<QString> fehlerZeile(const WeiterleitungStand &stand)
{
    if (stand.vertretungFehler) return stand.vertretungFehler;
    return stand.praesenzFehler;
}

QList<VertretungZeileAnsicht> vertretungZeilen(const VertretungStand &stand)
{
    QList<VertretungZeileAnsicht> zeilen;
    if (stand.vertretungen.isEmpty()) return zeilen;

    // An active id that is not in the list marks no flow row, so the first row becomes the active
    // one: with flows A and B and the active id C, "Keine Vertretung" is marked.
    bool aktiveGelistet = false;
    for (const Vertretung &v : stand.vertretungen)
        if (stand.aktiveVertretungId && v.id == *stand.aktiveVertretungId) aktiveGelistet = true;

    VertretungZeileAnsicht keine;
    keine.titel = QStringLiteral("Keine Vertretung");
    keine.untertitel = QStringLiteral("Anrufe klingeln hier");
    keine.aktiv = !aktiveGelistet;
    keine.anklickbar = !keine.aktiv && !stand.schaltet;
    zeilen.append(keine);

    for (const Vertretung &v : stand.vertretungen) {
        VertretungZeileAnsicht zeile;
        zeile.id = v.id;
        zeile.titel = v.name;
        const bool veroeffentlicht = v.istVeroeffentlicht();
        // Only a missing description falls back to the publication state; one that is set but
        // empty stays empty.
        if (v.beschreibung)
            zeile.untertitel = *v.beschreibung;
        else
            zeile.untertitel =
                veroeffentlicht ? QStringLiteral("Veroeffentlicht") : QStringLiteral("Nicht veroeffentlicht");
        zeile.aktiv = stand.aktiveVertretungId && v.id == *stand.aktiveVertretungId;
        // An unpublished flow can be shown as active, at half opacity, but cannot be chosen. While
        // a switch is running no row can be clicked.
        zeile.anklickbar = !zeile.aktiv && veroeffentlicht && !stand.schaltet;
        zeile.deckkraft = veroeffentlicht ? 1.0 : 0.5;
        zeilen.append(zeile);
    }
    return zeilen;
}

VertretungLeerhinweis vertretungLeerhinweis(bool laedt)
{
    if (laedt) return {QStringLiteral("Wird geladen ..."), QString()};
    return {QStringLiteral("Keine Vertretung eingerichtet"),
            QStringLiteral(
                "Im Zelvano-Dashboard kannst du unter Voice Agent einen Ablauf als Vertretung veroeffentlichen.")};
}

} // namespace kavoro
