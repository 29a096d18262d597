#pragma once

// The forwarding screen's texts and rules as plain functions over values: the effective
// presence, the end-time capsule, the tiles and their click, the header, the reload button,
// the error line, and the rows of the substitution card.

#include "features/praesenz.h"
#include "features/vertretung.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

// An end time that has passed counts as available; otherwise the stored status.
PraesenzStatus effektiverStatus(const Praesenz &praesenz, const QDateTime &jetzt);
// "bis " and the end, while an end is set, has not passed and the status is not available.
std::optional<QString> endeKapselText(const Praesenz &praesenz, const QDateTime &jetzt);
// When the screen has to be drawn again because the end time passes: the end time while it
// lies ahead, nothing otherwise.
std::optional<QDateTime> naechsteNeuzeichnung(const Praesenz &praesenz, const QDateTime &jetzt);

// "Verfuegbar", "Beschaeftigt", "Nicht erreichbar".
QString statusTitel(PraesenzStatus status);
// The symbol name of a status ("checkmark.circle.fill", "minus.circle.fill", "moon.fill").
QString statusSymbol(PraesenzStatus status);
// What the effective status means for incoming calls.
QString statusErklaerung(PraesenzStatus effektiv);

// What a click on a status tile does.
enum class KachelAktion {
    // Only the local do-not-disturb switch goes off; the Softphone then sets the presence.
    nichtStoerenAus,
    // The presence is set to the tile's status, without end and reason.
    praesenzSetzen,
};
KachelAktion kachelAktion(PraesenzStatus kachel, bool nichtStoerenLokal);

// "Eingehende Anrufe umleiten" without extension, else "Nebenstelle " and its name or number.
QString weiterleitungUntertitel(const std::optional<QString> &nebenstelle, const std::optional<QString> &anzeigename);

// What the reload button and the error line read of both managers.
struct WeiterleitungStand {
    // The substitution manager knows an extension.
    bool nebenstelleBekannt = false;
    bool vertretungLaedt = false;
    bool praesenzLaedt = false;
    std::optional<QString> vertretungFehler;
    std::optional<QString> praesenzFehler;
};
// Disabled without extension or while the substitutions load; a presence load does not block it.
bool neuLadenAktiv(const WeiterleitungStand &stand);
// The spinner while either manager loads.
bool neuLadenDreht(const WeiterleitungStand &stand);
// The substitution error, else the presence error.
std::optional<QString> fehlerZeile(const WeiterleitungStand &stand);

// One choice of the substitution card.
struct VertretungZeileAnsicht {
    // Empty for "Keine Vertretung".
    QString id;
    QString titel;
    QString untertitel;
    bool aktiv = false;
    bool anklickbar = false;
    // 1.0, or 0.5 for a flow that is not published.
    qreal deckkraft = 1.0;

    bool keineVertretung() const { return id.isEmpty(); }
    bool operator==(const VertretungZeileAnsicht &other) const = default;
};

struct VertretungStand {
    QList<Vertretung> vertretungen;
    std::optional<QString> aktiveVertretungId;
    bool laedt = false;
    bool schaltet = false;
};

// "Keine Vertretung" first, then one row per flow; no rows at all for an empty list.
QList<VertretungZeileAnsicht> vertretungZeilen(const VertretungStand &stand);

struct VertretungLeerhinweis {
    QString titel;
    // Empty: no text line.
    QString text;
};
// The hint in place of the rows while the list is empty.
VertretungLeerhinweis vertretungLeerhinweis(bool laedt);

} // namespace kavoro
