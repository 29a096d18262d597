#pragma once

// The five areas of the main window, in the order of the sidebar rows and of the menu.

#include <QList>
#include <QString>

#include <optional>

namespace kavoro {

enum class Bereich { telefon, anrufe, telefonbuch, rufweiterleitung, einstellungen };

// All areas in their order.
QList<Bereich> alleBereiche();
// "telefon", "anrufe", ... (the case names).
QString rawValue(Bereich bereich);
// The area whose raw value equals `text` exactly; nothing for any other text.
std::optional<Bereich> bereichFromRawValue(const QString &text);
// "Telefon", "Anrufe", "Telefonbuch", "Rufweiterleitung", "Einstellungen".
QString titel(Bereich bereich);
// The symbol name drawn in the sidebar row ("phone.fill", ...).
QString symbol(Bereich bereich);

} // namespace kavoro
