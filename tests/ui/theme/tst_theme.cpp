// Palette, avatar colour, type scale and symbol drawing.
#include "erscheinung.h"

#include "ui/components/avatar.h"
#include "ui/components/wortmarke.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"
#include "ui/theme/symbole.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace kavoro;
// Checks the theme's colours, fonts and symbols, partly by comparing values and partly by
// rendering into images and looking at the pixels. Farbpalette takes its appearance-dependent
// colours from the application palette, which is shared by the whole process; tests that change it
// rely on cleanup to restore the light appearance. Rendered colours are compared with a small
// tolerance, because blending and conversion to 8 bits round. Tests that inspect pixels also count
// them, so that an empty picture cannot pass.
Q_DECLARE_METATYPE(kavoro::Textstil)

namespace {

// Compares channel by channel, alpha included, so one channel that is off is enough to fail. With
// the default tolerance 200 and 202 match, 200 and 203 do not.
bool nah(const QColor &a, const QColor &b, int toleranz = 2)
{
    return qAbs(a.red() - b.red()) <= toleranz && qAbs(a.green() - b.green()) <= toleranz &&
           qAbs(a.blue() - b.blue()) <= toleranz && qAbs(a.alpha() - b.alpha()) <= toleranz;
}

// Draws a symbol over the full square of an otherwise transparent picture, so the alpha of a pixel
// tells how far the symbol covers it.
QImage symbolBild(const QString &name, const QColor &farbe, int seite = 64)
{
    QImage bild(seite, seite, QImage::Format_ARGB32);
    // A new QImage has undefined contents; without this fill, leftovers would count as drawn
    // pixels.
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    zeichneSymbol(p, name, QRectF(0, 0, seite, seite), farbe);
    return bild;
}

} // namespace

class Theme : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each row, also after a failed one, so a dark or special palette does
    // not leak into the next.
    void cleanup() { kavorotest::setzeErscheinung(false); }

    void namensHash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("hash");
        QTest::addColumn<int>("index");
        QTest::newRow("empty") << QString() << 0u << 0;
        // The values fit a hash that multiplies by 31 and adds the next character: 97 * 961 + 98 *
        // 31 + 99 = 96354. The index is the remainder on division by the six colours, here 0; for
        // 214 it is 4.
        QTest::newRow("abc") << QString("abc") << 96354u << 0;
        QTest::newRow("umlaut") << QString::fromUtf8("Ö") << 214u << 4;
        // One scalar above the BMP counts once, not as its two UTF-16 halves.
        QTest::newRow("emoji") << QString::fromUtf8("😀") << 128512u << 4;
        // Long enough to overflow 31 bits many times over.
        QTest::newRow("long") << QString::fromUtf8("Zelvano Softphone – Müller 😀") << 283561496u << 2;
    }

    void namensHash()
    {
        QFETCH(QString, name);
        QFETCH(quint32, hash);
        QFETCH(int, index);
        // The namespace is needed because the slot of the same name hides the free function inside
        // this class.
        QCOMPARE(kavoro::namensHash(name), hash);
        // The top bit stays clear, so the value also fits a signed 32-bit integer without turning
        // negative.
        QVERIFY(kavoro::namensHash(name) < (1u << 31));
        QCOMPARE(avatarFarbe(name), kavoro::avatarFarben()[index]);
    }

    void avatarFarben_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QColor>("farbe");
        const auto f = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
        // The order matters as much as the colours, since the hash picks by position: swapping two
        // entries would give people other avatar colours.
        QTest::newRow("0") << 0 << f(0.35, 0.55, 0.95);
        QTest::newRow("1") << 1 << f(0.95, 0.45, 0.35);
        QTest::newRow("2") << 2 << f(0.2, 0.7, 0.6);
        QTest::newRow("3") << 3 << f(0.85, 0.55, 0.2);
        QTest::newRow("4") << 4 << f(0.6, 0.45, 0.9);
        QTest::newRow("5") << 5 << f(0.9, 0.4, 0.65);
    }

    void avatarFarben()
    {
        QFETCH(int, index);
        QFETCH(QColor, farbe);
        // A step of 1 covers the conversion to 8 bits, where 0.35 becomes 89.25 and has to be
        // rounded.
        QVERIFY(nah(kavoro::avatarFarben()[index], farbe, 1));
    }

    void palette_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::newRow("hell") << false;
        QTest::newRow("dunkel") << true;
    }

    // The appearance-dependent colours come from the desktop palette; the fixed ones never change.
    void palette()
    {
        QFETCH(bool, dunkel);
        // The expected palette is fetched separately from the one being applied, so the colours
        // are compared with their source and not with themselves.
        const QPalette desktop = dunkel ? kavorotest::dunklePalette() : kavorotest::hellePalette();
        kavorotest::setzeErscheinung(dunkel);
        QCOMPARE(Farbpalette::istDunkel(), dunkel);
        QCOMPARE(Farbpalette::fenster(), desktop.color(QPalette::Window));
        QCOMPARE(Farbpalette::flaeche(), desktop.color(QPalette::Base));
        QCOMPARE(Farbpalette::akzent(), desktop.color(QPalette::Highlight));
        // The material is opaque and lies just off the window background, towards the text.
        const QColor material = Farbpalette::material();
        QCOMPARE(material.alpha(), 255);
        const int schritt = material.lightness() - desktop.color(QPalette::Window).lightness();
        // A step of 0 fails in both appearances, so the material must differ from the window. It
        // may be up to 15 of 255 lightness levels lighter in the dark and up to 15 darker in the
        // light.
        QVERIFY2(dunkel ? (schritt > 0 && schritt < 16) : (schritt < 0 && schritt > -16),
                 qPrintable(QString::number(schritt)));
        const QColor text = desktop.color(QPalette::WindowText);
        QCOMPARE(Farbpalette::primaer().rgb(), text.rgb());
        // These colours are the text colour at a lower opacity. They therefore turn light or dark
        // together with the text and need no second set of values.
        const struct {
            QColor farbe;
            double deckkraft;
        } abgeleitet[] = {
            {Farbpalette::primaer(), 1.0},   {Farbpalette::sekundaer(), 0.5},      {Farbpalette::tertiaer(), 0.26},
            {Farbpalette::fuellung(), 0.07}, {Farbpalette::tastenflaeche(), 0.12},
        };
        for (const auto &a : abgeleitet) {
            // QColor::rgb() reports an opaque value whatever the alpha is, so this compares the
            // colour alone and the opacity is checked separately.
            QCOMPARE(a.farbe.rgb(), text.rgb());
            // The margin is wider than one 8-bit step (1/255 is about 0.004), but far smaller than
            // the gaps between the opacities in the table.
            QVERIFY2(qAbs(a.farbe.alphaF() - a.deckkraft) < 0.005, qPrintable(QString::number(a.farbe.alphaF())));
        }
        // From here on the expectations do not use "dunkel": both rows must give the same fixed
        // colours.
        QVERIFY(nah(Farbpalette::gruen(), QColor::fromRgbF(0.2f, 0.78f, 0.35f), 1));
        QVERIFY(nah(Farbpalette::rot(), QColor::fromRgbF(1.0f, 0.27f, 0.23f), 1));
        QVERIFY(nah(Farbpalette::orange(), QColor::fromRgbF(1.0f, 0.62f, 0.04f), 1));
        QVERIFY(nah(Farbpalette::lila(), QColor::fromRgbF(0.69f, 0.32f, 0.87f), 1));
        QCOMPARE(Farbpalette::markeWeinrot(), QColor(110, 30, 48));
        QCOMPARE(Farbpalette::markeGold(), QColor(245, 176, 32));
        QCOMPARE(Farbpalette::systemGrau(), QColor(0x8E, 0x8E, 0x93));
    }

    // WHEN the desktop switches to dark while the word mark is shown THEN its first run turns
    // white; the second run stays gold.
    // WHEN the desktop's accent is too dark or too light for where it is drawn as a
    // foreground THEN the same hue is lightened or darkened until it reaches 4.5:1 (3:1 for
    // large symbols); a readable accent is left as it is.
    void lesbarerAkzent_data()
    {
        QTest::addColumn<QColor>("akzent");
        QTest::addColumn<QColor>("grund");
        // "unveraendert" demands that the accent comes back untouched at the text ratio. "heller"
        // gives the direction of the change and is looked at just where the accent misses the
        // ratio asked for.
        QTest::addColumn<bool>("unveraendert");
        QTest::addColumn<bool>("heller");
        // Light palettes.
        QTest::newRow("blue on white") << QColor(0x00, 0x7A, 0xFF) << QColor(Qt::white) << false << false;
        // The same dark blue has about 6.9:1 on white but only about 2.1:1 on #2b2929, so it is
        // kept here and lightened in the dark row further down.
        QTest::newRow("dark blue on white") << QColor(0x12, 0x60, 0x8A) << QColor(Qt::white) << true << false;
        QTest::newRow("light yellow on white") << QColor(0xFF, 0xE0, 0x66) << QColor(Qt::white) << false << false;
        QTest::newRow("light cyan on light grey")
            << QColor(0x7F, 0xDB, 0xFF) << QColor(0xEC, 0xEC, 0xEC) << false << false;
        // Dark palettes.
        QTest::newRow("dark blue on #2b2929") << QColor(0x12, 0x60, 0x8A) << QColor(0x2B, 0x29, 0x29) << false << true;
        QTest::newRow("dark red on #1e1e1e") << QColor(0x8B, 0x00, 0x00) << QColor(0x1E, 0x1E, 0x1E) << false << true;
        QTest::newRow("bright blue on #1e1e1e")
            << QColor(0x0A, 0x84, 0xFF) << QColor(0x1E, 0x1E, 0x1E) << false << true;
        QTest::newRow("light green on black") << QColor(0x9C, 0xFF, 0x9C) << QColor(Qt::black) << true << false;
        // A mid grey background: only black can reach the ratio there.
        QTest::newRow("blue on mid grey") << QColor(0x00, 0x7A, 0xFF) << QColor(0x77, 0x77, 0x77) << false << false;
    }

    void lesbarerAkzent()
    {
        QFETCH(QColor, akzent);
        QFETCH(QColor, grund);
        QFETCH(bool, unveraendert);
        QFETCH(bool, heller);
        // Both ratios run on the same row, because an accent may be good enough for large symbols
        // and still too weak for text.
        for (const double mindestens : {kKontrastText, kKontrastGross}) {
            const QColor lesbar = lesbareFarbe(akzent, grund, mindestens);
            QVERIFY2(kontrastVerhaeltnis(lesbar, grund) >= mindestens,
                     qPrintable(QStringLiteral("%1 on %2: %3")
                                    .arg(lesbar.name(), grund.name())
                                    .arg(kontrastVerhaeltnis(lesbar, grund))));
            // An accent that is readable already must come back exactly as it was; the checks on
            // the size of the change do not apply to it.
            if (kontrastVerhaeltnis(akzent, grund) >= mindestens) {
                QCOMPARE(lesbar, akzent);
                continue;
            }
            // The same hue, moved in lightness only as far as needed.
            if (akzent.hslSaturation() > 0 && lesbar.hslSaturation() > 0)
                QVERIFY(qAbs(lesbar.toHsl().hslHueF() - akzent.toHsl().hslHueF()) < 0.02);
            QCOMPARE(lesbar.lightnessF() > akzent.lightnessF(), heller);
            // Goes 0.02 in lightness back towards the accent, where the ratio must be missed
            // again. If a lightened colour ends at 0.60, then 0.58 must be too dark; this keeps
            // the function from simply jumping to white or black.
            const QColor eineStufeWeniger = QColor::fromHslF(akzent.toHsl().hslHueF(), akzent.toHsl().hslSaturationF(),
                                                             lesbar.lightnessF() + (heller ? -0.02f : 0.02f));
            QVERIFY(kontrastVerhaeltnis(eineStufeWeniger, grund) < mindestens);
        }
        if (unveraendert) QCOMPARE(lesbareFarbe(akzent, grund, kKontrastText), akzent);
    }

    // WHEN the application palette is given THEN every foreground use of its accent is
    // readable on the card surface and on the window: links and rings at 4.5:1, large
    // symbols at 3:1; avatars on the accent get a ring where their colour would melt into it.
    void akzentVorneInPaletten_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << kavorotest::hellePalette();
        QTest::newRow("dark") << kavorotest::dunklePalette();
        QTest::newRow("dark, dark accent") << kavorotest::dunklePaletteDunklerAkzent();
        // A pale accent on light surfaces has to be darkened to be readable as a foreground.
        QPalette hellerAkzent = kavorotest::hellePalette();
        hellerAkzent.setColor(QPalette::Highlight, QColor(0xA0, 0xD8, 0xFF));
        QTest::newRow("light accent on white") << hellerAkzent;
        QPalette gelb = kavorotest::dunklePalette();
        // The opposite case: this accent is so dark that it nearly vanishes on dark surfaces and
        // has to be lightened.
        gelb.setColor(QPalette::Highlight, QColor(0x30, 0x30, 0x10));
        QTest::newRow("dark, nearly black accent") << gelb;
    }

    void akzentVorneInPaletten()
    {
        QFETCH(QPalette, palette);
        // Sets the palette on the application directly, without the appearance helper, because the
        // special accents exist only in these rows.
        QApplication::setPalette(palette);
        for (const QColor &grund : {Farbpalette::flaeche(), Farbpalette::fenster()}) {
            QVERIFY(kontrastVerhaeltnis(Farbpalette::akzentVorne(grund), grund) >= 4.5);
            // The second argument asks for the large-symbol variant, which has to reach just 3:1.
            QVERIFY(kontrastVerhaeltnis(Farbpalette::akzentVorne(grund, true), grund) >= 3.0);
        }
        // Called without a background, the accent must be readable on the card surface.
        QVERIFY(kontrastVerhaeltnis(Farbpalette::akzentVorne(), Farbpalette::flaeche()) >= 4.5);
        for (const QColor &farbe : kavoro::avatarFarben()) {
            // Each avatar colour must stand out from the accent in one of two ways. If a ring is
            // returned, the ring itself needs 3:1; if not, the colour at 70 % opacity has to reach
            // 3:1 without help.
            const auto ring = Avatar::avatarRing(farbe, Farbpalette::akzent());
            if (ring)
                QVERIFY(kontrastVerhaeltnis(*ring, Farbpalette::akzent()) >= 3.0);
            else
                QVERIFY(kontrastVerhaeltnis(Farbpalette::mitDeckkraft(farbe, 0.7), Farbpalette::akzent()) >= 3.0);
        }
        // Off the accent no ring is drawn.
        QCOMPARE(Avatar::avatarRing(Farbpalette::akzent(), QColor()), std::nullopt);
    }

    void wortmarkeFolgtDerErscheinung()
    {
        // The spy has to exist before the appearance changes, or the signal would be missed.
        QSignalSpy geaendert(&Farbpalette::instance(), &Farbpalette::geaendert);
        Wortmarke marke(40);
        // The mark is in no layout that would size it, so it takes its own preferred size.
        marke.resize(marke.sizeHint());
        marke.show();
        // Renders the mark as it looks now and returns the distinct colours near its left and
        // right ends. It is called before and after the switch, on the same widget.
        const auto farbenIm = [&marke] {
            QImage bild(marke.size(), QImage::Format_ARGB32);
            bild.fill(Farbpalette::fenster());
            marke.render(&bild);
            // Left third: the first run "Zel"; right third: inside "vano".
            QSet<QRgb> links, rechts;
            for (int y = 0; y < bild.height(); ++y) {
                // At a width of 200 this takes columns 0 to 49 and the next loop 150 to 199; the
                // middle half is not looked at. The mask drops the alpha byte, so colours compare
                // by RGB alone.
                for (int x = 0; x < bild.width() / 4; ++x) links.insert(bild.pixel(x, y) & 0xFFFFFF);
                for (int x = bild.width() * 3 / 4; x < bild.width(); ++x) rechts.insert(bild.pixel(x, y) & 0xFFFFFF);
            }
            return std::make_pair(links, rechts);
        };
        const QRgb weinrot = Farbpalette::markeWeinrot().rgb() & 0xFFFFFF;
        const QRgb gold = Farbpalette::markeGold().rgb() & 0xFFFFFF;
        const QRgb weiss = 0xFFFFFF;

        auto [hellLinks, hellRechts] = farbenIm();
        QVERIFY(hellLinks.contains(weinrot));
        // The background is in the set as well, so this relies on a light window colour that is
        // not pure white.
        QVERIFY(!hellLinks.contains(weiss));
        QVERIFY(hellRechts.contains(gold));

        kavorotest::setzeErscheinung(true);
        // At least one signal is required, not exactly one, as a single switch may report more
        // than one change.
        QVERIFY(geaendert.count() >= 1);
        // The widget is not rebuilt in between: an existing mark must take on the new colours by
        // itself.
        auto [dunkelLinks, dunkelRechts] = farbenIm();
        QVERIFY(dunkelLinks.contains(weiss));
        QVERIFY(!dunkelLinks.contains(weinrot));
        QVERIFY(dunkelRechts.contains(gold));
        QCOMPARE(marke.accessibleName(), QString("Zelvano"));
    }

    void textstile_data()
    {
        QTest::addColumn<Textstil>("stil");
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("gewicht");
        QTest::newRow("largeTitle") << Textstil::largeTitle << 26 << int(QFont::Normal);
        QTest::newRow("title") << Textstil::title << 22 << int(QFont::Normal);
        QTest::newRow("title2") << Textstil::title2 << 17 << int(QFont::Normal);
        QTest::newRow("title3") << Textstil::title3 << 15 << int(QFont::Normal);
        // Headline and body share 13 pixels and differ in weight alone.
        QTest::newRow("headline") << Textstil::headline << 13 << int(QFont::Bold);
        QTest::newRow("body") << Textstil::body << 13 << int(QFont::Normal);
        QTest::newRow("callout") << Textstil::callout << 12 << int(QFont::Normal);
        QTest::newRow("subheadline") << Textstil::subheadline << 11 << int(QFont::Normal);
        // The three smallest styles all stop at 10 pixels.
        QTest::newRow("footnote") << Textstil::footnote << 10 << int(QFont::Normal);
        QTest::newRow("caption") << Textstil::caption << 10 << int(QFont::Normal);
        QTest::newRow("caption2") << Textstil::caption2 << 10 << int(QFont::Normal);
    }

    void textstile()
    {
        QFETCH(Textstil, stil);
        QFETCH(int, pixel);
        QFETCH(int, gewicht);
        const QFont f = schrift(stil);
        QCOMPARE(f.pixelSize(), pixel);
        QCOMPARE(int(f.weight()), gewicht);
        // QFontInfo names the font that is really used, not the one asked for. The check fails
        // where "Noto Sans" cannot be found and another font steps in.
        QCOMPARE(QFontInfo(f).family(), QString("Noto Sans"));
        // Asking for another weight must not change the size of the style.
        QCOMPARE(schrift(stil, QFont::DemiBold).pixelSize(), pixel);
    }

    void symbole_data()
    {
        QTest::addColumn<QString>("name");
        // Every name the screens use, with the file drawn for it.
        const char *tabelle[][2] = {
            {"phone.fill", "telephone-fill"},
            {"phone.down.fill", "telephone-fill"},
            {"phone.down", "telephone"},
            {"phone.arrow.down.left", "telephone-inbound-fill"},
            {"phone.arrow.up.right", "telephone-outbound-fill"},
            {"phone.circle.fill", "telephone-fill"},
            {"bell.fill", "bell-fill"},
            {"recordingtape", "voicemail"},
            {"sparkles", "stars"},
            {"pause.fill", "pause-fill"},
            {"play.fill", "play-fill"},
            {"mic.fill", "mic-fill"},
            {"mic.slash.fill", "mic-mute-fill"},
            {"speaker.wave.2.fill", "volume-up-fill"},
            {"arrow.turn.up.right", "arrow-90deg-right"},
            {"number", "hash"},
            {"plus", "plus-lg"},
            {"circle.grid.3x3.fill", "grid-3x3-gap-fill"},
            {"chevron.down", "chevron-down"},
            {"arrow.left.arrow.right", "arrow-left-right"},
            {"person.2.wave.2", "people-fill"},
            {"clock", "clock"},
            {"clock.fill", "clock-fill"},
            {"clock.badge.exclamationmark", "clock-history"},
            {"person.2.fill", "people-fill"},
            {"person.2", "people"},
            {"person.fill", "person-fill"},
            {"person.crop.circle", "person-circle"},
            {"person.badge.key", "person-lock"},
            {"arrow.triangle.branch", "signpost-split-fill"},
            {"gearshape.fill", "gear-fill"},
            {"exclamationmark.triangle.fill", "exclamation-triangle-fill"},
            {"exclamationmark.triangle", "exclamation-triangle"},
            {"xmark", "x-lg"},
            {"xmark.circle.fill", "x-circle-fill"},
            {"delete.left.fill", "backspace-fill"},
            {"moon.fill", "moon-fill"},
            {"moon", "moon"},
            {"antenna.radiowaves.left.and.right", "broadcast"},
            {"arrow.clockwise", "arrow-clockwise"},
            {"rectangle.portrait.and.arrow.right", "box-arrow-right"},
            {"trash", "trash"},
            {"magnifyingglass", "search"},
            {"hand.raised.fill", "shield-fill-exclamation"},
            {"checkmark.circle.fill", "check-circle-fill"},
            {"minus.circle.fill", "dash-circle-fill"},
            {"circle", "circle"},
            {"doc.on.doc", "files"},
        };
        QTest::addColumn<QString>("datei");
        // The symbol name doubles as the row name, so a failure names the symbol. Several names
        // share a file: "phone.fill", "phone.down.fill" and "phone.circle.fill" all use
        // telephone-fill and differ only in how it is drawn.
        for (const auto &z : tabelle) QTest::newRow(z[0]) << QString(z[0]) << QString(z[1]);
    }

    // Each symbol is built in and drawn in exactly the asked colour: every fully covered pixel
    // has it (phone.circle.fill: the circle has it, the handset on it is white).
    void symbole()
    {
        QFETCH(QString, name);
        QFETCH(QString, datei);
        QVERIFY(symbolBekannt(name));
        QCOMPARE(symbolDatei(name), QString(":/ui/icons/%1.svg").arg(datei));
        // A path starting with ":/" lies in the resources built into the program, so this fails if
        // the icon was not compiled in.
        QVERIFY(QFile::exists(symbolDatei(name)));
        // The dark colour is deliberately not pure black for this check: an icon left black would
        // be 20 away from it and miss the tolerance of 2.
        for (const QColor farbe : {QColor(255, 69, 58), QColor(52, 199, 89), QColor(20, 20, 20)}) {
            const QImage bild = symbolBild(name, farbe);
            int gedeckt = 0;
            for (int y = 0; y < bild.height(); ++y)
                for (int x = 0; x < bild.width(); ++x) {
                    const QColor c = bild.pixelColor(x, y);
                    // Edge pixels are covered in part and lose precision when colour and alpha are
                    // separated, so they are left out.
                    if (c.alpha() < 255) continue;
                    // The white handset and its smoothed edge fill the middle half of the circle.
                    if (name == "phone.circle.fill" && QRect(16, 16, 32, 32).contains(x, y)) continue;
                    ++gedeckt;
                    QVERIFY2(nah(c, farbe), qPrintable(QString("%1 at %2,%3").arg(c.name()).arg(x).arg(y)));
                }
            // Without a minimum an empty picture would pass, since no pixel in it could have the
            // wrong colour.
            QVERIFY2(gedeckt > 20, qPrintable(QString::number(gedeckt)));
            if (name == "phone.circle.fill") {
                // Counts white in the same middle square, 16 to 47 in both directions, that was
                // skipped above. This proves that the handset is there and the circle is not just
                // filled.
                int weiss = 0;
                for (int y = 16; y < 48; ++y)
                    for (int x = 16; x < 48; ++x) weiss += bild.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
                QVERIFY2(weiss > 20, qPrintable(QString::number(weiss)));
            }
        }
    }

    // Symbols are copied from a picture rendered once per colour, size and position within the
    // pixel; the copy must show what rendering the file there shows, also off the pixel grid,
    // at a doubled device scale, translucent and on a translucent painter (a disabled button).
    void symbolKopien_data() { symbole_data(); }

    void symbolKopien()
    {
        QFETCH(QString, name);
        // One way of placing a symbol: its rectangle in logical units, the device scale, a colour
        // that may be translucent, and the opacity of the painter.
        struct Lage {
            QRectF rect;
            qreal skala;
            QColor farbe;
            qreal deckkraft;
        };
        const Lage lagen[] = {
            {QRectF(4, 4, 24, 24), 1, QColor(255, 69, 58), 1},
            {QRectF(3.3, 7.6, 22.5, 22.5), 1, QColor(20, 20, 20), 1},
            {QRectF(5, 2.5, 17, 17), 2, QColor(52, 199, 89), 1},
            {QRectF(4, 4, 28, 20), 1, QColor::fromRgbF(0, 0, 1, 0.5f), 1},
            {QRectF(6, 6, 24, 24), 1, QColor(255, 255, 255), 0.4},
        };
        for (const Lage &lage : lagen) {
            QImage bilder[2];
            for (int i = 0; i < 2; ++i) {
                // The picture grows with the scale, 80 x 80 pixels at 2, so the logical area stays
                // 40 x 40 and the rectangles fit in at either scale.
                bilder[i] = QImage(QSize(40, 40) * lage.skala, QImage::Format_ARGB32_Premultiplied);
                bilder[i].setDevicePixelRatio(lage.skala);
                // An opaque, coloured ground makes translucent symbols blend with something, so a
                // wrong opacity shows up as a wrong colour.
                bilder[i].fill(QColor(90, 90, 120));
                // The painter lives inside the loop body and has finished before the pixels are
                // read.
                QPainter p(&bilder[i]);
                p.setOpacity(lage.deckkraft);
                // The first picture is the reference, rendered straight from the file, the second
                // takes the normal way through the copy. Everything else is identical, so a
                // difference can come from the copy alone.
                if (i == 0)
                    zeichneSymbolDirekt(p, name, lage.rect, lage.farbe);
                else
                    zeichneSymbol(p, name, lage.rect, lage.farbe);
            }
            for (int y = 0; y < bilder[0].height(); ++y)
                for (int x = 0; x < bilder[0].width(); ++x) {
                    const QColor direkt = bilder[0].pixelColor(x, y);
                    const QColor kopiert = bilder[1].pixelColor(x, y);
                    // Covers the ground as well, so a copy that is shifted or spills over its
                    // rectangle is noticed too.
                    QVERIFY2(nah(kopiert, direkt),
                             qPrintable(QString("%1 at %2,%3 (%4,%5 x%6): %7 instead of %8")
                                            .arg(name)
                                            .arg(x)
                                            .arg(y)
                                            .arg(lage.rect.x())
                                            .arg(lage.rect.y())
                                            .arg(lage.skala)
                                            .arg(kopiert.name(QColor::HexArgb), direkt.name(QColor::HexArgb))));
                }
        }
    }

    void symbolMitDeckkraft()
    {
        const QImage bild = symbolBild("circle.grid.3x3.fill", QColor::fromRgbF(0, 0, 1, 0.5f));
        int halb = 0;
        for (int y = 0; y < bild.height(); ++y)
            for (int x = 0; x < bild.width(); ++x) {
                const QColor c = bild.pixelColor(x, y);
                // Half opacity is 127.5 of 255. If parts of the symbol were painted on top of each
                // other, alpha would climb to about 191 there; 129 leaves room for rounding only.
                QVERIFY(c.alpha() <= 129);
                // Counts the fully covered pixels, whose alpha lies from 126 to 129, to make sure
                // that something was drawn at all.
                if (c.alpha() >= 126) ++halb;
            }
        QVERIFY(halb > 20);
    }

    // The hang-up receiver is the handset turned by 135 degrees, not the handset itself.
    void auflegenIstGedreht()
    {
        const QImage hoerer = symbolBild("phone.fill", Qt::black);
        const QImage aufgelegt = symbolBild("phone.down.fill", Qt::black);
        QVERIFY(hoerer != aufgelegt);
        QTransform drehung;
        // Read from right to left: the centre moves to the origin, the picture turns and moves
        // back. The point (42, 32), 10 to the right of the centre, ends near (24.9, 39.1); y
        // points down, so the turn is clockwise.
        drehung.translate(32, 32).rotate(135).translate(-32, -32);
        int gleich = 0, gesamt = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Starts from the fully covered pixels of the handset, as the smoothed edge would
                // not match reliably after a turn.
                if (hoerer.pixelColor(x, y).alpha() < 255) continue;
                const QPoint q = drehung.map(QPointF(x + 0.5, y + 0.5)).toPoint();
                // Points near a corner can leave the picture: (0, 0) turns to about (77, 32). They
                // are left out of the total and do not count as misses.
                if (!QRect(0, 0, 64, 64).contains(q)) continue;
                ++gesamt;
                if (aufgelegt.pixelColor(q).alpha() > 128) ++gleich;
            }
        // Nine of ten must match, which leaves room for rounding along the edge. With no pixels at
        // all this reads 0 > 0 and fails, so an empty handset does not pass.
        QVERIFY2(gleich > gesamt * 9 / 10, qPrintable(QString("%1/%2").arg(gleich).arg(gesamt)));
    }

    void unbekanntesSymbolZeichnetNichts()
    {
        // Must come before the calls below. It keeps the expected warning out of the log and also
        // requires it: the test fails if no such warning appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unbekannter Name"));
        QVERIFY(!symbolBekannt("phone.fill.nonexistent"));
        QVERIFY(symbolDatei("phone.fill.nonexistent").isEmpty());
        const QImage bild = symbolBild("phone.fill.nonexistent", Qt::red);
        // Same size and format as the drawn picture, so the comparison comes down to whether a
        // pixel was touched.
        QImage leer(bild.size(), bild.format());
        leer.fill(Qt::transparent);
        QCOMPARE(bild, leer);
    }
};

// Widgets, fonts and the application palette need a full QApplication, which this macro creates.
QTEST_MAIN(Theme)
#include "tst_theme.moc"
