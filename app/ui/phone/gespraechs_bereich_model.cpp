/*
 * Decisions for the call area without widgets or state: each function works from its arguments
 * alone, so callers ask afresh instead of keeping an answer.
 */
#include "ui/phone/gespraechs_bereich_model.h"

#include "domain/phone_number.h"

namespace kavoro {

QList<Anruflisteneintrag> letzteAnrufe(const QList<Anruflisteneintrag> &anrufliste)
{
    // Entries are taken from the front, so the list must come newest first; a list of three comes
    // back whole.
    return anrufliste.mid(0, letzteAnrufeAnzahl);
}

Rueckruf rueckrufWeg(const RegistrationState &registration, bool canPlaceCall)
{
    if (registration.kind() == RegistrationState::Case::Registered && canPlaceCall) return Rueckruf::Waehlen;
    return Rueckruf::InsFeld;
}

QString waehlauftragTitel(const Waehlauftrag &auftrag)
{
    if (auftrag.quelle) return QStringLiteral("Waehlauftrag aus ") + *auftrag.quelle;
    return QStringLiteral("Waehlauftrag");
}

bool waehlauftragKannAnrufen(const WaehlauftragVorbelegung &vorbelegung, const RegistrationState &registration,
                             bool hatAnrufe)
{
    return registration.kind() == RegistrationState::Case::Registered && !hatAnrufe &&
           !waehlbareZeichen(vorbelegung.auftrag.zielNummer).isEmpty();
}

bool waehlauftragWartet(const WaehlauftragVorbelegung &vorbelegung, const RegistrationState &registration,
                        bool hatAnrufe)
{
    // Complement of waehlauftragKannAnrufen for automatic jobs: the spinner and an enabled button
    // never go together.
    return vorbelegung.automatisch && !waehlauftragKannAnrufen(vorbelegung, registration, hatAnrufe);
}

} // namespace kavoro
