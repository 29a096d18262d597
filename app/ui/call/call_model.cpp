/*
 * Derives what the call views show from the state of a call: status text, duration, header,
 * buttons, forwarding menus and the steps by which a card shrinks. The functions keep no state of
 * their own, and even the current time is passed in. gespraechKopf and gespraechTasten gather the
 * results into plain structs, with the header relying on the smaller text functions so that its
 * status line and its duration flag follow the same rules as those.
 */
#include "ui/call/call_model.h"

#include "domain/phone_number.h"

#include <algorithm>

namespace kavoro {

QString angezeigteRufnummer(const QString &nummer)
{
    // A number that cannot be normalised becomes an empty string, which gespraechKopf takes as the
    // sign to show the raw user part.
    const QString normalisiert = normalisiereRufnummer(nummer, QStringLiteral("49")).value_or(QString());
    // "+49301234" becomes "+49 301234"; the length check keeps a bare "+49" from gaining a
    // trailing space.
    if (normalisiert.startsWith(QLatin1String("+49")) && normalisiert.size() > 3)
        return QStringLiteral("+49 ") + normalisiert.mid(3);
    return normalisiert;
}

QString gespraechStatusText(const ActiveCall &call, bool hasOtherCall)
{
    // Tested before the switch, because only here does a second call change the text to
    // "Anklopfen".
    if (call.isRingingIncoming())
        return hasOtherCall ? QStringLiteral("Anklopfen") : QStringLiteral("Eingehender Anruf");
    switch (call.state) {
    case CallState::Calling: return QStringLiteral("Waehlen ...");
    case CallState::Incoming: return QStringLiteral("Eingehender Anruf");
    case CallState::Early: return QStringLiteral("Es klingelt ...");
    case CallState::Connecting: return QStringLiteral("Verbinden ...");
    case CallState::Confirmed:
        // The order sets the priority: a transfer hides a hold, and the user's own hold hides that
        // of the other side.
        if (call.transferring) return QStringLiteral("Wird weitergeleitet ...");
        if (call.onHold) return QStringLiteral("Gehalten");
        if (call.remoteHold) return QStringLiteral("Gegenseite haelt");
        return QStringLiteral("Verbunden");
    case CallState::Disconnected: return QStringLiteral("Beendet");
    case CallState::Null:
    case CallState::Unknown: return {};
    }
    return {};
}

bool zeigtGespraechsdauer(const ActiveCall &call)
{
    // A hold by the other side does not hide the duration, unlike the user's own hold. The check
    // of connectedAt also protects the dereference in gespraechsdauer.
    return call.connectedAt && call.state == CallState::Confirmed && !call.onHold && !call.transferring;
}

QString gespraechsdauerText(qint64 sekunden)
{
    // now can lie before connectedAt, for instance after the clock was set back; the display then
    // stays at 0:00.
    if (sekunden < 0) sekunden = 0;
    const qint64 stunden = sekunden / 3600;
    const qint64 minuten = (sekunden / 60) % 60;
    const qint64 rest = sekunden % 60;
    const QChar null(u'0');
    // 3725 s gives "1:02:05" and 65 s gives "1:05": only the parts after the first are padded to
    // two digits.
    if (stunden > 0) return QStringLiteral("%1:%2:%3").arg(stunden).arg(minuten, 2, 10, null).arg(rest, 2, 10, null);
    return QStringLiteral("%1:%2").arg(minuten).arg(rest, 2, 10, null);
}

QString gespraechsdauer(const ActiveCall &call, const QDateTime &now)
{
    if (!zeigtGespraechsdauer(call)) return {};
    return gespraechsdauerText(call.connectedAt->secsTo(now));
}

GespraechKopf gespraechKopf(const ActiveCall &call, const std::optional<Kontakt> &kontakt,
                            const std::optional<QString> &kontaktName, bool hasOtherCall)
{
    GespraechKopf kopf;
    const QString userPart = call.userPart();
    kopf.name = kontaktName.value_or(call.displayName());
    // When the name is the user part itself, the number line stays empty so the number is not
    // shown twice.
    if (kopf.name != userPart) {
        const QString nummer = angezeigteRufnummer(userPart);
        kopf.nummernZeile = nummer.isEmpty() ? userPart : nummer;
    }
    if (kontakt) {
        kopf.firmaZeile = kontakt->firmaZusatz();
        kopf.initialen = kontakt->initialen();
    }
    kopf.avatarSymbol =
        call.incoming ? QStringLiteral("phone.arrow.down.left") : QStringLiteral("phone.arrow.up.right");
    const bool klingelt = call.isRingingIncoming();
    // Ringing takes precedence over a hold; when neither applies, ton keeps its default.
    if (klingelt)
        kopf.ton = GespraechTon::Klingelt;
    else if (call.onHold || call.remoteHold)
        kopf.ton = GespraechTon::Gehalten;
    kopf.klingelAbzeichen = klingelt;
    kopf.zeigtDauer = zeigtGespraechsdauer(call);
    kopf.statusText = gespraechStatusText(call, hasOtherCall);
    return kopf;
}

GespraechTasten gespraechTasten(const GespraechLage &lage)
{
    const ActiveCall &call = lage.call;
    const bool verbunden = call.state == CallState::Confirmed;
    GespraechTasten t;
    t.klingelTasten = call.isRingingIncoming();
    t.agentMenueAktiv = lage.hasAgents;
    // Depends on the other call alone, so it can be set while this call is not ringing;
    // klingelTasten has to be considered separately.
    t.haltenUndAnnehmenSichtbar = lage.hasOtherCall;

    t.stummHervorgehoben = call.muted;
    t.stummSymbol = call.muted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill");
    t.haltenTitel = call.onHold ? QStringLiteral("Fortsetzen") : QStringLiteral("Halten");
    t.haltenSymbol = call.onHold ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
    t.haltenHervorgehoben = call.onHold;
    t.haltenAktiv = verbunden && !call.transferring;
    // Stricter than holding: forwarding is also off while a second call exists.
    t.weiterleitenAktiv = verbunden && !call.transferring && !lage.hasOtherCall;
    t.neuerAnrufAktiv = lage.canPlaceCall;
    t.tastenAktiv = verbunden;
    // The keypad belongs to the in-call controls; a ringing card never shows it.
    t.tastaturSichtbar = lage.showKeypad && !t.klingelTasten;
    // Taken from the resulting visibility and not from showKeypad, so a ringing call leaves the
    // highlight and the back button off too.
    t.tastenHervorgehoben = t.tastaturSichtbar;
    t.zurueckSichtbar = t.tastaturSichtbar;
    return t;
}

QString agentSymbol()
{
    return QStringLiteral("sparkles");
}

QList<WeiterleitenEintrag> agentMenue(const QList<VoiceAgentZiel> &agenten)
{
    QList<WeiterleitenEintrag> eintraege;
    for (const VoiceAgentZiel &agent : agenten)
        eintraege.append({WeiterleitenEintrag::Art::Agent, agent.name, agentSymbol(), agent});
    return eintraege;
}

QList<WeiterleitenEintrag> weiterleitenMenue(const QList<VoiceAgentZiel> &agenten)
{
    QList<WeiterleitenEintrag> eintraege{
        {WeiterleitenEintrag::Art::Rufnummer, QStringLiteral("An Rufnummer ..."), QStringLiteral("number"),
         std::nullopt},
        {WeiterleitenEintrag::Art::Mailbox, QStringLiteral("An Mailbox"), QStringLiteral("recordingtape"),
         std::nullopt},
    };
    // The separator is added only together with agents, so the menu never ends in one.
    if (!agenten.isEmpty()) {
        eintraege.append({WeiterleitenEintrag::Art::Trenner, QString(), QString(), std::nullopt});
        eintraege.append(agentMenue(agenten));
    }
    return eintraege;
}

KartenStufe kartenStufe(int stufe)
{
    // Clamping lets callers pass any integer; a negative step gives the full layout, and one too
    // large gives the tightest.
    stufe = std::clamp(stufe, 0, kKartenStufen - 1);
    KartenStufe k;
    // 1 to 4: the spaces, down to a quarter.
    static constexpr qreal anteile[] = {1.0, 0.75, 0.5, 0.35, 0.25};
    // Steps add up: from 5 on the spaces stay at 0.25 while the later measures come on top. Step 8
    // thus has 0.25 spaces, no avatar and no company line.
    k.abstandAnteil = anteile[std::min(stufe, 4)];
    // 5 to 7: the avatar, smaller, then gone.
    if (stufe >= 5) k.avatarGroesse = 80;
    // The conditions overlap on purpose and the last match wins: step 6 first sets 80, then 56.
    // Their ascending order must be kept.
    if (stufe >= 6) k.avatarGroesse = 56;
    if (stufe >= 7) k.avatarGroesse = 0;
    // 8 and 9: the optional lines.
    if (stufe >= 8) k.firmaZeile = false;
    if (stufe >= 9) k.nummernZeile = false;
    // 10: the name on one line.
    if (stufe >= 10) k.nameZeilen = 1;
    return k;
}

} // namespace kavoro
