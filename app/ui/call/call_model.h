#pragma once

// What the call screen shows, as plain functions of the state it reads: the header of the
// call card (name, number line, company, avatar, status line), the enabled and visible
// flags of the ringing and in-call controls, and the forwarding and agent menus. The
// widget renders these and forwards clicks to the Softphone.

#include "domain/active_call.h"
#include "features/kontakt.h"
#include "features/vertretung.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

// The colour a call is drawn in: green while it rings, orange while either side holds it,
// otherwise the accent colour.
enum class GespraechTon { Klingelt, Gehalten, Akzent };

// A number as it is shown beside a name: normalised with the country code "49", with one
// space after "+49"; empty when the number does not normalise.
QString angezeigteRufnummer(const QString &nummer);

// The call screen's status line of a call; "Anklopfen" for a ringing call while another
// call exists.
QString gespraechStatusText(const ActiveCall &call, bool hasOtherCall);

// Whether the status line is the running timer rather than a text: a connected call that
// is neither held here nor being transferred.
bool zeigtGespraechsdauer(const ActiveCall &call);

// The running timer: "M:SS", from one hour on "H:MM:SS". Negative spans count as 0.
QString gespraechsdauerText(qint64 sekunden);

// The timer text of a call at `now`; empty when the call shows a status text instead.
QString gespraechsdauer(const ActiveCall &call, const QDateTime &now);

struct GespraechKopf {
    QString name;
    std::optional<QString> nummernZeile;
    std::optional<QString> firmaZeile;
    std::optional<QString> initialen;
    QString avatarSymbol;
    GespraechTon ton = GespraechTon::Akzent;
    bool klingelAbzeichen = false;
    bool zeigtDauer = false;
    // The status text; shown when `zeigtDauer` is false, green while the call rings.
    QString statusText;
};

// The card's header for `call`. `kontakt` and `kontaktName` are the contact book's answers
// for the call's user part.
GespraechKopf gespraechKopf(const ActiveCall &call, const std::optional<Kontakt> &kontakt,
                            const std::optional<QString> &kontaktName, bool hasOtherCall);

// What the screen reads to decide its controls.
struct GespraechLage {
    ActiveCall call;
    bool hasOtherCall = false;
    bool canPlaceCall = false;
    bool hasAgents = false;
    bool showKeypad = false;
};

struct GespraechTasten {
    // Ringing controls in place of the in-call controls.
    bool klingelTasten = false;

    // Ringing controls
    bool agentMenueAktiv = false;
    bool haltenUndAnnehmenSichtbar = false;

    // In-call controls
    bool stummAktiv = true;
    bool stummHervorgehoben = false;
    QString stummSymbol;
    QString haltenTitel;
    QString haltenSymbol;
    bool haltenAktiv = false;
    bool haltenHervorgehoben = false;
    bool weiterleitenAktiv = false;
    bool neuerAnrufAktiv = false;
    bool tastenAktiv = false;
    bool tastenHervorgehoben = false;
    // The keypad stands in place of the two upper rows, with "Zurueck" beside "Auflegen".
    bool tastaturSichtbar = false;
    bool zurueckSichtbar = false;
};

GespraechTasten gespraechTasten(const GespraechLage &lage);

// One item of the forwarding menu or the agent menu.
// How far the call card gives way when its full sizes do not fit its height: the first stage is
// the card as drawn with room to spare; each further stage gives up a little more, in the order
// a user accepts: first the spaces, then the avatar, then the optional lines (company, then
// number), at last the name's second line. Controls and their captions never give way.
struct KartenStufe {
    qreal abstandAnteil = 1.0; // of every space between the card's parts
    int avatarGroesse = 112;   // 0: no avatar
    bool firmaZeile = true;
    bool nummernZeile = true;
    int nameZeilen = 2;

    bool operator==(const KartenStufe &) const = default;
};
inline constexpr int kKartenStufen = 11;
// Steps 0 .. kKartenStufen - 1; beyond the last, the last.
KartenStufe kartenStufe(int stufe);

struct WeiterleitenEintrag {
    enum class Art { Rufnummer, Mailbox, Trenner, Agent };
    Art art = Art::Trenner;
    QString titel;
    QString symbol;
    std::optional<VoiceAgentZiel> agent;

    bool operator==(const WeiterleitenEintrag &other) const = default;
};

// The voice agents' symbol on the agent menu button and on every agent item.
QString agentSymbol();

// One item per agent, in list order.
QList<WeiterleitenEintrag> agentMenue(const QList<VoiceAgentZiel> &agenten);
// "An Rufnummer ...", "An Mailbox", and only with agents a divider and the agents.
QList<WeiterleitenEintrag> weiterleitenMenue(const QList<VoiceAgentZiel> &agenten);

} // namespace kavoro
