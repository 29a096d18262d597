// Renders every shared component in its main states, light and dark, into build/screenshots/.
#include "screenshots.h"

#include "ui/components/avatar.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/kapsel.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/components/rundmenue.h"
#include "ui/components/rundtaste.h"
#include "ui/components/schalteranzeige.h"
#include "ui/components/spinner.h"
#include "ui/components/waehltastatur.h"
#include "ui/components/wortmarke.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kavoro;

namespace {

// A window-coloured sheet that lays its children out in a row or a column.
QWidget *blatt(Qt::Orientation richtung, int abstand = 16)
{
    // The sheet has no parent, so the caller owns it; the tests here take it into a unique_ptr
    // straight away. Filling the background makes Qt paint the palette's window colour behind the
    // children.
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    // The two layout classes have no common type the conditional could settle on, so both branches
    // are cast to their shared base. Handing w to the constructor also installs the layout on it,
    // which is why the tests can reach it later through w->layout().
    QBoxLayout *l = richtung == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(w))
                                               : static_cast<QBoxLayout *>(new QVBoxLayout(w));
    // A 20 pixel margin on all sides keeps the components off the edge of the picture; only the
    // gap between them can be chosen by the caller.
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(abstand);
    return w;
}

} // namespace

// QtTest runs each private slot as a test of its own. A slot builds a sheet, adds components to
// its layout, which makes them children of the sheet, and passes it to saveScreenshots under a
// file name of its own. The sheet's unique_ptr deletes the sheet and with it the added components,
// also when QVERIFY returns early.
class ComponentsScreenshots : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. It fixes the default locale, so text formatted through a
    // default QLocale does not depend on the machine the pictures are made on.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void wortmarke()
    {
        // The sheet is the only object held by a smart pointer. The plain new calls below it do
        // not leak, because addWidget gives each widget to the sheet as a child.
        std::unique_ptr<QWidget> w(blatt(Qt::Vertical));
        w->layout()->addWidget(new Wortmarke(34));
        w->layout()->addWidget(new Wortmarke(20));
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-wortmarke"));
    }

    void karte()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal));
        auto *karte = new Karte(24);
        auto *text = new QLabel("Inhalt einer Karte");
        text->setFont(schrift(Textstil::body));
        karte->setInhalt(text);
        w->layout()->addWidget(karte);
        auto *klein = new Karte(20);
        // The second card holds a component instead of a plain label, so the picture shows a
        // capsule nested in a card beside a card with text.
        klein->setInhalt(new Kapsel("Verbunden", Farbpalette::gruen(), "checkmark.circle.fill"));
        w->layout()->addWidget(klein);
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-karte"));
    }

    void kapsel()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal, 8));
        w->layout()->addWidget(new Kapsel("Registriert", Farbpalette::gruen(), "antenna.radiowaves.left.and.right"));
        // Leaving out the symbol name gives the capsule without an icon. This one and "Offline"
        // cover that case, the other three pass a symbol.
        w->layout()->addWidget(new Kapsel("Verbinde", Farbpalette::orange()));
        w->layout()->addWidget(new Kapsel("Spam", Farbpalette::rot(), "hand.raised.fill"));
        w->layout()->addWidget(new Kapsel("Nicht stoeren", Farbpalette::lila(), "moon.fill"));
        w->layout()->addWidget(new Kapsel("Offline", Farbpalette::systemGrau()));
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-kapsel"));
    }

    void leerhinweis()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal));
        w->layout()->addWidget(new Leerhinweis("clock", "Keine Anrufe"));
        // The first hint has only a symbol and a title, this one adds the optional text, which is
        // long enough to need several lines.
        w->layout()->addWidget(new Leerhinweis(
            "person.2", "Keine Kontakte",
            QString("Sobald im Telefonbuch Kontakte angelegt sind, erscheinen sie hier. Ein langer Text bricht "
                    "innerhalb von 360 Punkten um und bleibt zentriert.")));
        // A fixed size gives the wrapping a known width: 900 less two margins of 20 and one gap of
        // 16 leaves 844 pixels for the two hints together.
        w->resize(900, 300);
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-leerhinweis"));
    }

    void bereichskopf()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Vertical, 24));
        w->layout()->addWidget(new Bereichskopf("Telefonbuch", QString("128 Kontakte"), new QPushButton("Neu laden")));
        // The three headers cover a subtitle with a button, an explicitly passed null subtitle,
        // and a subtitle argument that is left out.
        w->layout()->addWidget(new Bereichskopf("Anrufe", QString()));
        w->layout()->addWidget(new Bereichskopf("Einstellungen"));
        // Only the width is fixed. The height comes from the size hint, so this has to run after
        // the last header was added.
        w->resize(560, w->sizeHint().height());
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-bereichskopf"));
    }

    void schalteranzeige()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal));
        w->layout()->addWidget(new Schalteranzeige(false));
        // On: the translucent track over the coloured control it sits in.
        auto *traeger = new QWidget;
        // A plain child widget does not paint a background of its own. Without this flag the
        // window colour set in the palette below would not show.
        traeger->setAutoFillBackground(true);
        // palette() hands out the current palette, so a copy is changed and then set again;
        // changing the copy alone would have no effect on the widget.
        QPalette p = traeger->palette();
        p.setColor(QPalette::Window, Farbpalette::lila());
        traeger->setPalette(p);
        auto *l = new QHBoxLayout(traeger);
        // The margins leave a coloured rim of 8 pixels at the sides and 6 above and below the
        // switch.
        l->setContentsMargins(8, 6, 8, 6);
        l->addWidget(new Schalteranzeige(true));
        w->layout()->addWidget(traeger);
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-schalteranzeige"));
    }

    void rundtaste()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal, 12));
        // The first four buttons go through every combination of the two flags: true and false,
        // false and true, both false, both true. All six buttons use 64 as the size, so they can
        // be compared directly.
        w->layout()->addWidget(new Rundtaste("Anrufen", "phone.fill", Farbpalette::gruen(), true, false, 64));
        w->layout()->addWidget(new Rundtaste("Stumm", "mic.slash.fill", Farbpalette::rot(), false, true, 64));
        w->layout()->addWidget(new Rundtaste("Halten", "pause.fill", Farbpalette::rot(), false, false, 64));
        w->layout()->addWidget(new Rundtaste("Auflegen", "phone.down.fill", Farbpalette::rot(), true, true, 64));
        auto *aus = new Rundtaste("Weiterleiten", "arrow.turn.up.right", Farbpalette::gruen(), false, false, 64);
        // Disabled with both flags false, so it can be held against the "Halten" button, which has
        // the same flags and is enabled.
        aus->setEnabled(false);
        w->layout()->addWidget(aus);
        auto *lang = new Rundtaste("Eine sehr lange Beschriftung", "number", Farbpalette::gruen(), false, false, 64);
        // The cap of 90 is what makes the long label a special case; without it the layout could
        // give the button as much width as it asks for.
        lang->setMaximumWidth(90);
        w->layout()->addWidget(lang);
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-rundtaste"));
    }

    void rundmenue()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal, 12));
        w->layout()->addWidget(new Rundmenue("Audio", "speaker.wave.2.fill", Farbpalette::gruen(), false, 64));
        // Same arguments as the one before except for the flag, so any difference between the two
        // in the picture comes from that flag.
        w->layout()->addWidget(new Rundmenue("Audio", "speaker.wave.2.fill", Farbpalette::gruen(), true, 64));
        auto *aus = new Rundmenue("Audio", "speaker.wave.2.fill", Farbpalette::gruen(), false, 64);
        aus->setEnabled(false);
        w->layout()->addWidget(aus);
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-rundmenue"));
    }

    void waehltastatur()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal));
        w->layout()->addWidget(new Waehltastatur(76));
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-waehltastatur"));
    }

    void avatar()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal, 12));
        // Two names of two words and one of a single word, which also starts with a letter outside
        // ASCII.
        for (const QString &name : {QString("Anna Berg"), QString("Otto Ziegler"), QString("Öztürk")}) {
            // Takes the first letter of the first and of the second word: "Anna Berg" gives "AB".
            // For "Öztürk" there is no second word, section returns an empty string and the result
            // is just "Ö". A third word would be ignored.
            const QString initialen = name.section(' ', 0, 0).left(1) + name.section(' ', 1, 1).left(1);
            w->layout()->addWidget(new Avatar(initialen, "person.fill", 56, avatarFarbe(name)));
        }
        // No initials at all, as opposed to the next avatar, which passes a string that is empty.
        // The index 4 needs a list of at least five colours.
        w->layout()->addWidget(new Avatar(std::nullopt, "person.fill", 56, avatarFarben()[4]));
        w->layout()->addWidget(new Avatar(QString(), "sparkles", 36, Farbpalette::lila()));
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-avatar"));
    }

    void spinner()
    {
        std::unique_ptr<QWidget> w(blatt(Qt::Horizontal));
        w->layout()->addWidget(new Spinner(16));
        w->layout()->addWidget(new Spinner(32));
        QVERIFY(kavorotest::saveScreenshots(*w, "komponente-spinner"));
    }
};

// Supplies main with an application object, which must exist before a widget is created. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(ComponentsScreenshots)
#include "tst_components_screenshots.moc"
