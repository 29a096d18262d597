#pragma once

// Which dial-pad key a key press of the application is, and what the phone screen does with
// it. A key is taken only when the phone screen acts on it, so that every other key (and
// Return or Escape that the call screen answers) reaches the window unchanged.

#include <QChar>
#include <QString>
#include <Qt>

namespace kavoro {

// What the filter looks at, in the order it looks.
struct TastenLage {
    bool hauptfensterAktiv = false; // the press is for the active window, and that is "main..."
    bool modalerDialog = false;     // a modal dialog (a sheet) is open
    bool textfeldFokus = false;     // a text field has the keyboard focus
    Qt::KeyboardModifiers modifiers;
    int key = 0;
    QString text; // the key's text as typed (Shift applied)
};

enum class Taste { Keine, Zeichen, Return, Ruecktaste, Escape };

struct TastenWahl {
    Taste taste = Taste::Keine;
    QChar zeichen; // for Zeichen: "0"-"9", "+", "*", "#"

    bool operator==(const TastenWahl &) const = default;
};

// The dial-pad key of a press, or Keine when it is none or must not be touched here.
TastenWahl tasteFiltern(const TastenLage &lage);

// What the phone screen knows when a dial-pad key arrives.
struct TelefonLage {
    bool hatAnrufe = false;
    bool aktiverAnrufVerbunden = false; // Softphone::activeCall is confirmed
    bool registriert = false;
    bool canPlaceCall = false;
    QString waehlfeld;
};

enum class TastenWirkung { Nichts, Anhaengen, Dtmf, Waehlen, ZeichenLoeschen, FeldLeeren };

// Nichts means the key is not taken and passes on to the window.
TastenWirkung tastenWirkung(const TastenWahl &wahl, const TelefonLage &lage);

// `text` without its last character as a reader counts it (one grapheme cluster: an emoji
// with its modifiers, a letter with its combining marks), as Backspace removes it.
QString ohneLetztesZeichen(const QString &text);

} // namespace kavoro
