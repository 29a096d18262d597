#pragma once

// The call area's rules: the dial-job card's texts and enabling, the recent calls shown,
// and what a call-back does.

#include "domain/anruflisteneintrag.h"
#include "domain/registration_state.h"
#include "features/waehlauftrag.h"
#include "features/waehlauftrag_vorbelegung.h"

#include <QList>
#include <QString>

namespace kavoro {

// The recent-calls panel shows this many of the newest entries.
inline constexpr qsizetype letzteAnrufeAnzahl = 8;

QList<Anruflisteneintrag> letzteAnrufe(const QList<Anruflisteneintrag> &anrufliste);

enum class Rueckruf { Waehlen, InsFeld };

// Registered with room for another call: dial at once; otherwise the number goes into the
// dial field for the user.
Rueckruf rueckrufWeg(const RegistrationState &registration, bool canPlaceCall);

// "Waehlauftrag aus " and the source, or "Waehlauftrag".
QString waehlauftragTitel(const Waehlauftrag &auftrag);

// "Anrufen" of the card: registered, no call, and a number with a dialable character.
bool waehlauftragKannAnrufen(const WaehlauftragVorbelegung &vorbelegung, const RegistrationState &registration,
                             bool hatAnrufe);

// The spinner of an automatic card that still waits.
bool waehlauftragWartet(const WaehlauftragVorbelegung &vorbelegung, const RegistrationState &registration,
                        bool hatAnrufe);

} // namespace kavoro
