/*
 * Gives each area its key, its German title and its symbol name, and finds an area again from its
 * key. The way back walks the list of areas and compares keys, so no second table has to be kept
 * in step. A value outside the enumeration yields an empty string.
 */
#include "ui/shell/bereich.h"

namespace kavoro {

// An area left out here would still have a key but could not be found from it.
QList<Bereich> alleBereiche()
{
    return {Bereich::telefon, Bereich::anrufe, Bereich::telefonbuch, Bereich::rufweiterleitung, Bereich::einstellungen};
}

QString rawValue(Bereich bereich)
{
    switch (bereich) {
    case Bereich::telefon: return QStringLiteral("telefon");
    case Bereich::anrufe: return QStringLiteral("anrufe");
    case Bereich::telefonbuch: return QStringLiteral("telefonbuch");
    case Bereich::rufweiterleitung: return QStringLiteral("rufweiterleitung");
    case Bereich::einstellungen: return QStringLiteral("einstellungen");
    }
    return {};
}

// The match is exact, including case: "anrufe" is found at the second comparison, while the title
// "Anrufe" fails all five and gives nullopt.
std::optional<Bereich> bereichFromRawValue(const QString &text)
{
    for (Bereich bereich : alleBereiche()) {
        if (rawValue(bereich) == text) return bereich;
    }
    return std::nullopt;
}

QString titel(Bereich bereich)
{
    switch (bereich) {
    case Bereich::telefon: return QStringLiteral("Telefon");
    case Bereich::anrufe: return QStringLiteral("Anrufe");
    case Bereich::telefonbuch: return QStringLiteral("Telefonbuch");
    case Bereich::rufweiterleitung: return QStringLiteral("Rufweiterleitung");
    case Bereich::einstellungen: return QStringLiteral("Einstellungen");
    }
    return {};
}

QString symbol(Bereich bereich)
{
    switch (bereich) {
    case Bereich::telefon: return QStringLiteral("phone.fill");
    case Bereich::anrufe: return QStringLiteral("clock.fill");
    case Bereich::telefonbuch: return QStringLiteral("person.2.fill");
    case Bereich::rufweiterleitung: return QStringLiteral("arrow.triangle.branch");
    case Bereich::einstellungen: return QStringLiteral("gearshape.fill");
    }
    return {};
}

} // namespace kavoro
