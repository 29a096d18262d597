/*
 * Supplies the interface's colours. Window, surface, text and accent are read from the application
 * palette at each call, and weaker tones are the text colour at lower opacity, so they follow a
 * switch between light and dark; signal and brand colours are fixed. The singleton watches the
 * application object and emits geaendert() when the palette changes, which tells users of stored
 * colours to fetch them again. Free functions below measure contrast, shift a colour until it is
 * readable and pick an avatar colour from a name.
 */
#include "ui/theme/farbpalette.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace kavoro {

namespace {

QPalette aktuellePalette()
{
    return QGuiApplication::palette();
}

QColor srgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

Farbpalette::Farbpalette()
{
    // The application object outlives every widget; watching it catches palette changes
    // of the desktop as well as QApplication::setPalette().
    if (auto *app = QCoreApplication::instance()) app->installEventFilter(this);
}

// Created on first use. That has to happen after the application object exists, since the
// constructor otherwise finds nothing to watch and geaendert() is never emitted.
Farbpalette &Farbpalette::instance()
{
    static Farbpalette palette;
    return palette;
}

bool Farbpalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) emit geaendert();
    // The base class returns false, so the application still gets the event after the signal.
    return QObject::eventFilter(watched, event);
}

bool Farbpalette::istDunkel(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

bool Farbpalette::istDunkel()
{
    return istDunkel(aktuellePalette());
}

QColor Farbpalette::fenster()
{
    return aktuellePalette().color(QPalette::Active, QPalette::Window);
}

QColor Farbpalette::flaeche()
{
    return aktuellePalette().color(QPalette::Active, QPalette::Base);
}

QColor Farbpalette::primaer()
{
    QColor c = aktuellePalette().color(QPalette::Active, QPalette::WindowText);
    // Some styles use a translucent text colour. The opacity variants set their own alpha and need
    // an opaque start.
    c.setAlphaF(1.0f);
    return c;
}

QColor Farbpalette::primaer(qreal opacity)
{
    return mitDeckkraft(primaer(), opacity);
}

QColor Farbpalette::sekundaer()
{
    return primaer(0.5);
}

QColor Farbpalette::tertiaer()
{
    return primaer(0.26);
}

QColor Farbpalette::fuellung()
{
    return primaer(0.07);
}

QColor Farbpalette::tastenflaeche()
{
    return primaer(0.12);
}

QColor Farbpalette::akzent()
{
    return aktuellePalette().color(QPalette::Active, QPalette::Highlight);
}

QColor Farbpalette::akzentVorne(const QColor &hintergrund, bool gross)
{
    return lesbareFarbe(akzent(), hintergrund, gross ? kKontrastGross : kKontrastText);
}

QColor Farbpalette::akzentVorne(bool gross)
{
    return akzentVorne(flaeche(), gross);
}

QColor Farbpalette::material()
{
    const QColor w = fenster().toRgb();
    const QColor t = primaer().toRgb();
    // Moves the window colour 4 % towards the text colour: white with black text gives 0.96 per
    // channel, black with white text 0.04. It thus darkens in light mode and lightens in dark
    // mode.
    constexpr float anteil = 0.04f;
    return QColor::fromRgbF(w.redF() + (t.redF() - w.redF()) * anteil, w.greenF() + (t.greenF() - w.greenF()) * anteil,
                            w.blueF() + (t.blueF() - w.blueF()) * anteil);
}

QColor Farbpalette::gruen()
{
    static const QColor c = srgb(0.2, 0.78, 0.35);
    return c;
}

QColor Farbpalette::rot()
{
    static const QColor c = srgb(1.0, 0.27, 0.23);
    return c;
}

QColor Farbpalette::orange()
{
    static const QColor c = srgb(1.0, 0.62, 0.04);
    return c;
}

QColor Farbpalette::lila()
{
    static const QColor c = srgb(0.69, 0.32, 0.87);
    return c;
}

QColor Farbpalette::markeWeinrot()
{
    static const QColor c(110, 30, 48);
    return c;
}

QColor Farbpalette::markeGold()
{
    static const QColor c(245, 176, 32);
    return c;
}

QColor Farbpalette::systemGrau()
{
    static const QColor c(0x8E, 0x8E, 0x93);
    return c;
}

// Replaces the alpha instead of multiplying it: 0.5 on a half-transparent colour stays 0.5. Values
// outside 0 to 1 are clamped.
QColor Farbpalette::mitDeckkraft(const QColor &farbe, qreal opacity)
{
    QColor c = farbe;
    c.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return c;
}

namespace {

// Undoes the sRGB curve, since luminance must be summed from linear light: 0.5 becomes about 0.21.
double kanal(float c)
{
    return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// `vorne` drawn over the opaque `unten`.
QColor ueber(const QColor &vorne, const QColor &unten)
{
    const QColor v = vorne.toRgb();
    const QColor u = unten.toRgb();
    const float a = v.alphaF();
    return QColor::fromRgbF(v.redF() * a + u.redF() * (1 - a), v.greenF() * a + u.greenF() * (1 - a),
                            v.blueF() * a + u.blueF() * (1 - a));
}

double luminanz(const QColor &farbe)
{
    const QColor c = farbe.toRgb();
    return 0.2126 * kanal(c.redF()) + 0.7152 * kanal(c.greenF()) + 0.0722 * kanal(c.blueF());
}

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black and white.
double verhaeltnis(double l1, double l2)
{
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

} // namespace

// A translucent foreground is first blended with the background, because that is the colour seen.
// The background's own alpha is ignored.
double kontrastVerhaeltnis(const QColor &vorne, const QColor &hintergrund)
{
    QColor grund = hintergrund.toRgb();
    grund.setAlphaF(1.0f);
    return verhaeltnis(luminanz(ueber(vorne, grund)), luminanz(grund));
}

// Keeps hue, saturation and alpha and changes only the lightness. An invalid or already readable
// colour comes back unchanged.
QColor lesbareFarbe(const QColor &farbe, const QColor &hintergrund, double mindestens)
{
    if (!farbe.isValid() || !hintergrund.isValid()) return farbe;
    if (kontrastVerhaeltnis(farbe, hintergrund) >= mindestens) return farbe;
    const QColor hsl = farbe.toHsl();
    // A grey has no hue and gives -1 here, which fromHslF() accepts.
    const float h = hsl.hslHueF();
    const float sat = hsl.hslSaturationF();
    const float alpha = farbe.alphaF();
    const auto mit = [&](float l) { return QColor::fromHslF(h, sat, std::clamp(l, 0.0f, 1.0f), alpha).toRgb(); };
    QColor grund = hintergrund.toRgb();
    grund.setAlphaF(1.0f);
    const double lg = luminanz(grund);
    // Away from the background's lightness (white and black contrast equally at a luminance
    // of about 0.18); the other way only when white or black there cannot reach the ratio.
    const double mitWeiss = verhaeltnis(1.0, lg);
    const double mitSchwarz = verhaeltnis(0.0, lg);
    bool heller = lg < 0.18;
    if (heller && mitWeiss < mindestens && mitSchwarz > mitWeiss) heller = false;
    if (!heller && mitSchwarz < mindestens && mitWeiss > mitSchwarz) heller = true;
    QColor beste = farbe;
    double besterKontrast = kontrastVerhaeltnis(farbe, grund);
    const float start = hsl.lightnessF();
    // 200 steps of 0.005 span the whole lightness range. The first hit is returned, which keeps
    // the colour close to the original; if none reaches the ratio, the best one found is used.
    for (int schritt = 1; schritt <= 200; ++schritt) {
        const float l = heller ? start + schritt * 0.005f : start - schritt * 0.005f;
        const QColor kandidat = mit(l);
        const double k = kontrastVerhaeltnis(kandidat, grund);
        if (k >= mindestens) return kandidat;
        if (k > besterKontrast) {
            beste = kandidat;
            besterKontrast = k;
        }
        if (l <= 0.0f || l >= 1.0f) break;
    }
    return beste;
}

std::uint32_t namensHash(const QString &name)
{
    std::uint32_t h = 0;
    // Works on whole code points, and the mask keeps 31 bits, so overflow merely wraps. "Ab" gives
    // 65 * 31 + 98 = 2113, and 2113 % 6 picks colour 1; an empty name gives 0.
    for (const char32_t scalar : name.toUcs4()) h = (h * 31u + std::uint32_t(scalar)) & 0x7FFFFFFFu;
    return h;
}

// The order is part of the result: moving or adding entries gives existing names other colours,
// and avatarFarbe() repeats the length 6 in its modulo.
const std::array<QColor, 6> &avatarFarben()
{
    static const std::array<QColor, 6> farben = {
        srgb(0.35, 0.55, 0.95), srgb(0.95, 0.45, 0.35), srgb(0.2, 0.7, 0.6),
        srgb(0.85, 0.55, 0.2),  srgb(0.6, 0.45, 0.9),   srgb(0.9, 0.4, 0.65),
    };
    return farben;
}

QColor avatarFarbe(const QString &name)
{
    return avatarFarben()[namensHash(name) % 6];
}

} // namespace kavoro
