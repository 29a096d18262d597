#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

class QPalette;

namespace kavoro {

// The shared colours of every screen. Light or dark follows the desktop palette (the
// lightness of QPalette::Window), read from the application palette each time a colour is
// asked for, so a widget that takes its colours from here in paintEvent() follows a palette
// change by itself: Qt repaints every widget when the application palette changes.
//
// Colours that follow the appearance:
//   fenster()        window background (QPalette::Window)
//   flaeche()        control background, the surface of every card (QPalette::Base)
//   primaer()        primary foreground (QPalette::WindowText)
//   sekundaer()      primary at 50 %, the secondary text and symbol style
//   tertiaer()       primary at 26 %, the tertiary style
//   fuellung()       primary at 7 %, the faint fill under keypad keys and hovered rows
//   tastenflaeche()  primary at 12 %, the face of a plain round button
//   akzent()         the desktop accent (QPalette::Highlight)
//   material()       window background tinted 4 % towards primary, for material backgrounds
// Fixed colours: gruen, rot, orange, lila (state colours), markeWeinrot, markeGold (only the
// word mark), systemGrau (#8E8E93, e.g. an unregistered line).
class Farbpalette : public QObject {
    Q_OBJECT

public:
    // The one instance; created on first use, lives until the process ends.
    static Farbpalette &instance();

    // True when the application palette is dark (the window background is darker than mid grey).
    static bool istDunkel();
    static bool istDunkel(const QPalette &palette);

    static QColor fenster();
    static QColor flaeche();
    static QColor primaer();
    // The primary colour with the given opacity (0..1), e.g. primaer(0.06) for a card border.
    static QColor primaer(qreal opacity);
    static QColor sekundaer();
    static QColor tertiaer();
    static QColor fuellung();
    static QColor tastenflaeche();
    static QColor akzent();
    // The accent where it is a foreground (symbols, letters, links, outlines) on `hintergrund`:
    // the desktop's accent, or its hue lightened or darkened until it is readable there
    // (lesbareFarbe with 4.5:1, or 3:1 for a symbol or outline of 20 px and more). Filled
    // accent surfaces keep akzent().
    static QColor akzentVorne(const QColor &hintergrund, bool gross = false);
    // On the surface of a card (flaeche()).
    static QColor akzentVorne(bool gross = false);
    // The platform's translucent "material" backgrounds (e.g. the sidebar's regular material):
    // on Linux a flat, opaque tint of the window background, 4 % towards the primary colour.
    static QColor material();

    static QColor gruen();
    static QColor rot();
    static QColor orange();
    static QColor lila();
    static QColor markeWeinrot();
    static QColor markeGold();
    static QColor systemGrau();

    // `farbe` with its alpha replaced by `opacity` (0..1).
    static QColor mitDeckkraft(const QColor &farbe, qreal opacity);

signals:
    // The application palette changed (e.g. the desktop switched between light and dark).
    // Widgets repaint by themselves; this is for code that caches something derived from colours.
    void geaendert();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Farbpalette();
};

// The contrast ratio of two opaque colours as the web's accessibility guidelines define it:
// (L1 + 0.05) / (L2 + 0.05) of their relative luminances, the lighter over the darker, 1..21.
// A translucent colour counts as drawn over the other one.
double kontrastVerhaeltnis(const QColor &vorne, const QColor &hintergrund);

// The smallest change of `farbe` that keeps its hue and saturation and reaches `mindestens`
// contrast against `hintergrund`: the colour itself when it already does, else its lightness
// moved away from the background's (towards white on a dark background, towards black on a
// light one; the other way when only that one can reach the ratio). When no lightness
// reaches it, the one with the highest contrast.
QColor lesbareFarbe(const QColor &farbe, const QColor &hintergrund, double mindestens);

// The minimum contrasts of the accent as a foreground.
constexpr double kKontrastText = 4.5;
constexpr double kKontrastGross = 3.0;
// From this size on a symbol counts as large.
constexpr int kGrossesSymbolPx = 20;

// The name-based hash of the avatar colour: over the Unicode scalars of `name`,
// h = (h * 31 + scalar) & (2^31 - 1), starting at 0. Stable across launches and machines.
std::uint32_t namensHash(const QString &name);

// The six avatar colours, index 0 to 5.
const std::array<QColor, 6> &avatarFarben();

// The avatar colour for a name: avatarFarben()[namensHash(name) % 6].
QColor avatarFarbe(const QString &name);

} // namespace kavoro
