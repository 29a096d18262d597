/*
 * Rules without state of their own: the functions work from their arguments and return a value, so
 * they can be run without a window. Waehlfeld passes incoming text through waehlfeldText before it
 * stores it, and Waehlspalte asks kannWaehlen both to enable the call button and again before it
 * dials. The list from anruferAuswahl fills the picker and is also what auswahlNachWechsel checks
 * the current choice against.
 */
#include "ui/phone/waehlspalte_model.h"

#include "domain/phone_number.h"

namespace kavoro {

QString anrufTasteTitel(const RegistrationState &registration)
{
    if (registration.kind() == RegistrationState::Case::Registered) return QStringLiteral("Anrufen");
    return registration.statusText();
}

bool kannWaehlen(const QString &nummer, const RegistrationState &registration, bool canPlaceCall)
{
    return !waehlbareZeichen(nummer).isEmpty() && registration.kind() == RegistrationState::Case::Registered &&
           canPlaceCall;
}

QList<AnruferAuswahlEintrag> anruferAuswahl(SipSettingsSource quelle,
                                            const std::optional<AusgehendeRufnummernAngebot> &angebot)
{
    if (quelle != SipSettingsSource::Zelvano) return {};
    const QList<AusgehendeRufnummer> wahlen = AusgehendeRufnummer::auswahl(angebot);
    if (wahlen.size() < 2) return {};
    QList<AnruferAuswahlEintrag> eintraege;
    // The entries keep the order of wahlen; Waehlspalte copies them in this order and finds the
    // chosen one again by its index in the picker.
    for (const AusgehendeRufnummer &wahl : wahlen) {
        switch (wahl.art()) {
        case AusgehendeRufnummer::Art::Standard:
            eintraege.append({wahl, AusgehendeRufnummer::standardBeschriftung(angebot)});
            break;
        case AusgehendeRufnummer::Art::Rufnummer: eintraege.append({wahl, wahl.rufnummer()}); break;
        case AusgehendeRufnummer::Art::Anonym:
            eintraege.append({wahl, QStringLiteral("Anonym (Rufnummer unterdruecken)")});
            break;
        }
    }
    return eintraege;
}

std::optional<AusgehendeRufnummer> auswahlNachWechsel(const AusgehendeRufnummer &aktuell,
                                                      const QList<AnruferAuswahlEintrag> &eintraege)
{
    if (eintraege.isEmpty()) return std::nullopt;
    // A number is the same choice while the service keeps its identifier, as when dialling.
    for (const AnruferAuswahlEintrag &eintrag : eintraege) {
        // Standard and Anonym match by kind alone, a number also needs the same identifier. With
        // number A selected and a list of standard, number B and anonymous, nothing matches and
        // the standard choice is returned.
        if (eintrag.wahl.art() != aktuell.art()) continue;
        if (aktuell.art() != AusgehendeRufnummer::Art::Rufnummer ||
            eintrag.wahl.phoneNumberId() == aktuell.phoneNumberId())
            return std::nullopt;
    }
    return AusgehendeRufnummer::standard();
}

QString kontaktZeile(const QString &nummer, const std::optional<QString> &kontaktName)
{
    if (!nummer.isEmpty() && kontaktName) return *kontaktName;
    return QStringLiteral(" ");
}

QString waehlfeldText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Whole code points, not UTF-16 units: a format character beyond U+FFFF would otherwise be
    // seen as two surrogates, whose category is neither of the two dropped here.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category kategorie = QChar::category(c);
        if (kategorie == QChar::Other_Control || kategorie == QChar::Other_Format) continue;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString nummernZusammenhalten(const QString &text)
{
    QString out = text;
    const auto nummernZeichen = [](QChar c) { return c.isDigit() || c == u'+' || c == u'(' || c == u')'; };
    // Starts at 1 and ends before the last character, so both neighbours exist; a text shorter
    // than three characters comes back unchanged.
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        if (out.at(i) != u' ') continue;
        const QChar vor = out.at(i - 1);
        const QChar nach = out.at(i + 1);
        // In "+49 (30) 12" both spaces are replaced: 9 and ( surround the first, ) and 1 the
        // second. In "Anna 030" the space follows a letter and stays a place to wrap. One
        // character replaces one, so the indices stay valid.
        if ((vor.isDigit() || vor == u'+' || vor == u')') && (nach.isDigit() || nach == u'(') && nummernZeichen(vor))
            out[i] = QChar(0x00A0);
    }
    return out;
}

} // namespace kavoro
