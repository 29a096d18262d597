// Behaviour and states of the shared components.
#include "bildvergleich.h"
#include "erscheinung.h"

#include "ui/components/avatar.h"
#include "ui/components/bereichskopf.h"
#include "ui/components/fuell_flaeche.h"
#include "ui/components/kapsel.h"
#include "ui/components/karte.h"
#include "ui/components/leerhinweis.h"
#include "ui/components/rundmenue.h"
#include "ui/components/rundtaste.h"
#include "ui/components/rundtaste_stil.h"
#include "ui/components/schalteranzeige.h"
#include "ui/components/schleier.h"
#include "ui/components/vorzeichnen.h"
#include "ui/components/waehltastatur.h"
#include "ui/components/wortmarke.h"
#include "ui/theme/farbpalette.h"
#include "ui/theme/schrift.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPaintEngine>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QVBoxLayout>

using namespace kavoro;

namespace {

// Notes each paint that covers the whole widget, with its size then.
class Malprotokoll : public QWidget {
public:
    Malprotokoll(const QString &name, QStringList &protokoll, QWidget *parent)
        : QWidget(parent), name_(name), protokoll_(protokoll)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Whole: asked for all of it, on a picture that holds all of it.
        QPainter painter(this);
        const QPaintDevice *ziel = painter.paintEngine()->paintDevice();
        const QSize pixel = size() * devicePixelRatioF();
        if (event->rect().contains(rect()) && ziel->width() >= pixel.width() && ziel->height() >= pixel.height())
            protokoll_ << QStringLiteral("%1 %2x%3").arg(name_).arg(width()).arg(height());
    }

private:
    QString name_;
    QStringList &protokoll_;
};

QImage bild(QWidget &w)
{
    QImage b(w.size(), QImage::Format_ARGB32);
    b.fill(Farbpalette::fenster());
    w.render(&b);
    return b;
}

// `vorne` over `hinten`, as the painter composes them.
QColor ueber(const QColor &vorne, const QColor &hinten)
{
    const float a = vorne.alphaF();
    return QColor::fromRgbF(vorne.redF() * a + hinten.redF() * (1 - a), vorne.greenF() * a + hinten.greenF() * (1 - a),
                            vorne.blueF() * a + hinten.blueF() * (1 - a));
}

bool nah(const QColor &a, const QColor &b, int toleranz = 3)
{
    return qAbs(a.red() - b.red()) <= toleranz && qAbs(a.green() - b.green()) <= toleranz &&
           qAbs(a.blue() - b.blue()) <= toleranz;
}

QString farbText(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// An image of `groesse` logical pixels at `skala` device pixels each, filled with the window colour.
QImage leinwand(const QSize &groesse, qreal skala)
{
    QImage b(groesse * skala, QImage::Format_ARGB32_Premultiplied);
    b.setDevicePixelRatio(skala);
    b.fill(Farbpalette::fenster());
    return b;
}

} // namespace

class Components : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kavorotest::setzeErscheinung(false); }
    void cleanup() { kavorotest::setzeErscheinung(false); }

    void rundtasteAussehen_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::addColumn<bool>("gefuellt");
        QTest::addColumn<bool>("aktiv");
        QTest::addColumn<int>("aussehen");
        for (const bool dunkel : {false, true}) {
            const char *e = dunkel ? "dunkel" : "hell";
            QTest::addRow("%s filled beats highlighted", e)
                << dunkel << true << true << int(Rundtaste::Aussehen::gefuellt);
            QTest::addRow("%s filled", e) << dunkel << true << false << int(Rundtaste::Aussehen::gefuellt);
            QTest::addRow("%s highlighted", e) << dunkel << false << true << int(Rundtaste::Aussehen::hervorgehoben);
            QTest::addRow("%s plain", e) << dunkel << false << false << int(Rundtaste::Aussehen::schlicht);
        }
    }

    // The face painted at the top of the circle and the look chosen, first match wins.
    void rundtasteAussehen()
    {
        QFETCH(bool, dunkel);
        QFETCH(bool, gefuellt);
        QFETCH(bool, aktiv);
        QFETCH(int, aussehen);
        kavorotest::setzeErscheinung(dunkel);
        const QColor farbe = Farbpalette::rot();
        Rundtaste taste("Auflegen", "phone.down.fill", farbe, gefuellt, aktiv, 60);
        taste.resize(taste.sizeHint());
        QCOMPARE(int(taste.aussehen()), aussehen);

        const QColor erwartetFlaeche = aussehen == int(Rundtaste::Aussehen::gefuellt) ? farbe
                                       : aussehen == int(Rundtaste::Aussehen::hervorgehoben)
                                           ? Farbpalette::primaer(0.85)
                                           : Farbpalette::tastenflaeche();
        const QColor erwartetSymbol = aussehen == int(Rundtaste::Aussehen::gefuellt)        ? QColor(Qt::white)
                                      : aussehen == int(Rundtaste::Aussehen::hervorgehoben) ? Farbpalette::fenster()
                                                                                            : Farbpalette::primaer();
        const Rundtaste::Farben f = Rundtaste::farbenFuer(gefuellt, aktiv, farbe);
        QCOMPARE(f.flaeche, erwartetFlaeche);
        QCOMPARE(f.symbol, erwartetSymbol);

        const QImage b = bild(taste);
        const QPointF mitte = taste.kreis().center();
        const QColor flaeche = b.pixelColor(QPoint(int(mitte.x()), 6));
        QVERIFY2(nah(flaeche, ueber(erwartetFlaeche, Farbpalette::fenster())), qPrintable(farbText(flaeche)));
        // Somewhere in the middle the symbol shows in its colour.
        bool symbolGefunden = false;
        const QColor symbol = ueber(erwartetSymbol, ueber(erwartetFlaeche, Farbpalette::fenster()));
        for (int y = int(mitte.y()) - 10; y <= int(mitte.y()) + 10 && !symbolGefunden; ++y)
            for (int x = int(mitte.x()) - 10; x <= int(mitte.x()) + 10 && !symbolGefunden; ++x)
                symbolGefunden = nah(b.pixelColor(x, y), symbol, 2);
        QVERIFY(symbolGefunden);
    }

    void rundtasteAktion_data()
    {
        QTest::addColumn<bool>("selbstAus");
        QTest::addColumn<bool>("elternAus");
        QTest::addColumn<bool>("perKuerzel");
        QTest::addColumn<int>("aufrufe");
        QTest::newRow("click") << false << false << false << 1;
        QTest::newRow("shortcut") << false << false << true << 1;
        QTest::newRow("disabled click") << true << false << false << 0;
        QTest::newRow("disabled shortcut") << true << false << true << 0;
        QTest::newRow("parent disabled click") << false << true << false << 0;
        QTest::newRow("parent disabled shortcut") << false << true << true << 0;
    }

    void rundtasteAktion()
    {
        QFETCH(bool, selbstAus);
        QFETCH(bool, elternAus);
        QFETCH(bool, perKuerzel);
        QFETCH(int, aufrufe);
        QWidget fenster;
        auto *layout = new QVBoxLayout(&fenster);
        auto *taste = new Rundtaste("Auflegen", "phone.down.fill", Farbpalette::rot(), true, false, 60,
                                    QKeySequence(Qt::CTRL | Qt::Key_D));
        layout->addWidget(taste);
        QSignalSpy geklickt(taste, &QAbstractButton::clicked);
        taste->setEnabled(!selbstAus);
        fenster.setEnabled(!elternAus);
        fenster.show();
        fenster.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fenster));
        QCOMPARE(taste->isEnabled(), !selbstAus && !elternAus);
        if (perKuerzel)
            QTest::keyClick(fenster.windowHandle(), Qt::Key_D, Qt::ControlModifier);
        else
            QTest::mouseClick(taste, Qt::LeftButton, {}, taste->kreis().center().toPoint());
        QCOMPARE(geklickt.count(), aufrufe);
    }

    void rundtasteTrifftNurDenKreis_data()
    {
        QTest::addColumn<QString>("stelle");
        QTest::addColumn<int>("aufrufe");
        QTest::newRow("centre") << "mitte" << 1;
        QTest::newRow("inside near the edge") << "rand" << 1;
        QTest::newRow("corner of the square") << "ecke" << 0;
        QTest::newRow("caption") << "beschriftung" << 0;
    }

    void rundtasteTrifftNurDenKreis()
    {
        QFETCH(QString, stelle);
        QFETCH(int, aufrufe);
        Rundtaste taste("Anrufen", "phone.fill", Farbpalette::gruen(), true, false, 60);
        taste.resize(taste.sizeHint());
        taste.show();
        QVERIFY(QTest::qWaitForWindowExposed(&taste));
        const QRectF k = taste.kreis();
        const QPoint punkt = stelle == "mitte"  ? k.center().toPoint()
                             : stelle == "rand" ? QPoint(int(k.center().x()), int(k.top()) + 2)
                             : stelle == "ecke" ? QPoint(int(k.left()) + 2, int(k.top()) + 2)
                                                : QPoint(int(k.center().x()), int(k.bottom()) + 14);
        QSignalSpy geklickt(&taste, &QAbstractButton::clicked);
        QTest::mouseClick(&taste, Qt::LeftButton, {}, punkt);
        QCOMPARE(geklickt.count(), aufrufe);
    }

    void rundtasteDeaktiviert()
    {
        Rundtaste an("Halten", "pause.fill", Farbpalette::rot(), false, false, 60);
        Rundtaste aus("Halten", "pause.fill", Farbpalette::rot(), false, false, 60);
        aus.setEnabled(false);
        for (auto *t : {&an, &aus}) t->resize(t->sizeHint());
        const QImage bildAn = bild(an);
        const QImage bildAus = bild(aus);
        const QPoint oben(int(an.kreis().center().x()), 6);
        const QColor flaeche = ueber(Farbpalette::tastenflaeche(), Farbpalette::fenster());
        QVERIFY(nah(bildAn.pixelColor(oben), flaeche));
        QVERIFY2(nah(bildAus.pixelColor(oben), ueber(Farbpalette::mitDeckkraft(flaeche, 0.45), Farbpalette::fenster())),
                 qPrintable(farbText(bildAus.pixelColor(oben))));
        QCOMPARE(an.accessibleName(), QString("Halten"));
    }

    // A long caption stays on one line: the button grows no taller and is elided to the width.
    void rundtasteLangeBeschriftung()
    {
        Rundtaste kurz("Stumm", "mic.fill", Farbpalette::rot(), false, false, 60);
        Rundtaste lang("Eine sehr lange Beschriftung unter der Taste", "mic.fill", Farbpalette::rot(), false, false,
                       60);
        QCOMPARE(lang.sizeHint().height(), kurz.sizeHint().height());
        QVERIFY(lang.sizeHint().width() > kurz.sizeHint().width());
        QCOMPARE(lang.minimumSizeHint().width(), 76);
        QCOMPARE(kurz.sizeHint().width(), 76);
    }

    void gedrueckterZustand_data()
    {
        QTest::addColumn<bool>("tastaturTaste");
        QTest::newRow("round button") << false;
        QTest::newRow("keypad key") << true;
    }

    // WHEN a round button or a key is held down THEN it shrinks to 0.94 and darkens; released
    // it returns. Dragged out while held, it returns too.
    void gedrueckterZustand()
    {
        QFETCH(bool, tastaturTaste);
        Rundtaste rund("Anrufen", "phone.fill", Farbpalette::gruen(), true, false, 60);
        Waehltastatur tastatur(60);
        QWidget &fenster = tastaturTaste ? static_cast<QWidget &>(tastatur) : rund;
        fenster.resize(fenster.sizeHint());
        fenster.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fenster));
        QAbstractButton *knopf = tastaturTaste ? static_cast<QAbstractButton *>(tastatur.tasteFuer("5")) : &rund;
        const RundtasteStil &stil = tastaturTaste ? tastatur.tasteFuer("5")->stil() : rund.stil();
        const QPoint mitte = tastaturTaste ? knopf->rect().center() : rund.kreis().center().toPoint();

        QCOMPARE(stil.skalierung(), 1.0);
        QTest::mousePress(knopf, Qt::LeftButton, {}, mitte);
        QTRY_COMPARE(stil.fortschritt(), 1.0);
        QCOMPARE(stil.skalierung(), RundtasteStil::gedruecktSkalierung);
        const QColor dunkler = stil.abdunkeln(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        QVERIFY(qAbs(dunkler.redF() - 0.42) < 0.01);
        QTest::mouseRelease(knopf, Qt::LeftButton, {}, mitte);
        QTRY_COMPARE(stil.fortschritt(), 0.0);
        QCOMPARE(stil.skalierung(), 1.0);

        QTest::mousePress(knopf, Qt::LeftButton, {}, mitte);
        QTRY_COMPARE(stil.fortschritt(), 1.0);
        QTest::mouseMove(knopf, QPoint(1, 1));
        QTRY_COMPARE(stil.fortschritt(), 0.0);
        QTest::mouseRelease(knopf, Qt::LeftButton, {}, QPoint(1, 1));
    }

    void rundmenue_data()
    {
        QTest::addColumn<bool>("aktiviert");
        QTest::addColumn<bool>("imKreis");
        QTest::addColumn<bool>("offen");
        QTest::newRow("click opens") << true << true << true;
        QTest::newRow("disabled stays closed") << false << true << false;
        QTest::newRow("caption stays closed") << true << false << false;
    }

    // The menu opens on a click on the circle, with the items built for this opening.
    void rundmenue()
    {
        QFETCH(bool, aktiviert);
        QFETCH(bool, imKreis);
        QFETCH(bool, offen);
        Rundmenue menue("Audio", "speaker.wave.2.fill", Farbpalette::gruen(), false, 60);
        int gewaehlt = 0;
        int aufbauten = 0;
        menue.setInhalt([&](QMenu &m) {
            ++aufbauten;
            m.addAction("Lautsprecher", [&gewaehlt] { ++gewaehlt; });
            m.addAction("Kopfhoerer");
        });
        menue.setEnabled(aktiviert);
        menue.resize(menue.sizeHint());
        menue.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menue));
        QCOMPARE(menue.accessibleName(), QString("Audio"));
        const QRectF k = menue.kreis();
        QTest::mouseClick(&menue, Qt::LeftButton, {},
                          imKreis ? k.center().toPoint() : QPoint(int(k.center().x()), int(k.bottom()) + 14));
        QCOMPARE(menue.menu()->isVisible(), offen);
        if (!offen) return;
        QCOMPARE(aufbauten, 1);
        QCOMPARE(menue.menu()->actions().size(), 2);
        menue.menu()->actions().first()->trigger();
        QCOMPARE(gewaehlt, 1);
        menue.menu()->close();
        // A second opening builds the items anew rather than adding to the old ones.
        QTest::mouseClick(&menue, Qt::LeftButton, {}, k.center().toPoint());
        QCOMPARE(aufbauten, 2);
        QCOMPARE(menue.menu()->actions().size(), 2);
        menue.menu()->close();
    }

    void waehltastatur_data()
    {
        QTest::addColumn<QString>("ziffer");
        QTest::addColumn<QString>("buchstaben");
        for (const auto &reihe : Waehltastatur::standardReihen())
            for (const auto &taste : reihe) QTest::newRow(qPrintable(taste.ziffer)) << taste.ziffer << taste.buchstaben;
    }

    // Every key is found by "Taste <digit>" and reports its digit only ("0", not "+").
    void waehltastatur()
    {
        QFETCH(QString, ziffer);
        QFETCH(QString, buchstaben);
        static const QHash<QString, QString> erwartet = {
            {"1", ""},     {"2", "ABC"}, {"3", "DEF"},  {"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"},
            {"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}, {"*", ""},    {"0", "+"},   {"#", ""},
        };
        QCOMPARE(buchstaben, erwartet.value(ziffer));
        Waehltastatur tastatur(76);
        tastatur.resize(tastatur.sizeHint());
        tastatur.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tastatur));
        QSignalSpy gedrueckt(&tastatur, &Waehltastatur::tasteGedrueckt);
        const QString name = "Taste " + ziffer;
        auto *taste = tastatur.findChild<QAbstractButton *>(name);
        QVERIFY(taste);
        QCOMPARE(taste->accessibleName(), name);
        QAccessibleInterface *zugang = QAccessible::queryAccessibleInterface(taste);
        QVERIFY(zugang);
        QCOMPARE(zugang->text(QAccessible::Name), name);
        QTest::mouseClick(taste, Qt::LeftButton, {}, taste->rect().center());
        QCOMPARE(gedrueckt.count(), 1);
        QCOMPARE(gedrueckt.first().first().toString(), ziffer);
        // The corner of the key's square lies outside its circle.
        QTest::mouseClick(taste, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(gedrueckt.count(), 1);
    }

    void waehltastaturMasse()
    {
        Waehltastatur tastatur(76);
        QCOMPARE(tastatur.sizeHint(), QSize(272, 346));
        tastatur.resize(tastatur.sizeHint());
        tastatur.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tastatur));
        QCOMPARE(tastatur.tasteFuer("1")->geometry(), QRect(0, 0, 76, 76));
        QCOMPARE(tastatur.tasteFuer("#")->geometry(), QRect(196, 270, 76, 76));
        QCOMPARE(tastatur.tasteFuer("5")->geometry(), QRect(98, 90, 76, 76));
    }

    // The resting key's disc is copied, not drawn: its edge lies where a drawn disc's does and
    // is just as smooth, at odd sizes, off whole pixels, at twice the scale, light and dark.
    void waehltastaturScheibe_data()
    {
        QTest::addColumn<qreal>("groesse");
        QTest::addColumn<QSize>("flaeche");
        QTest::addColumn<qreal>("skala");
        QTest::addColumn<bool>("dunkel");
        for (const bool dunkel : {false, true}) {
            const char *art = dunkel ? "dunkel" : "hell";
            QTest::addRow("76 %s", art) << 76.0 << QSize(76, 76) << 1.0 << dunkel;
            QTest::addRow("64.5 in 71x70 %s", art) << 64.5 << QSize(71, 70) << 1.0 << dunkel;
            QTest::addRow("58.3 in 60x61 doppelt %s", art) << 58.3 << QSize(60, 61) << 2.0 << dunkel;
        }
    }

    void waehltastaturScheibe()
    {
        QFETCH(qreal, groesse);
        QFETCH(QSize, flaeche);
        QFETCH(qreal, skala);
        QFETCH(bool, dunkel);
        kavorotest::setzeErscheinung(dunkel);
        WaehltastaturTaste taste(WaehlTaste{QStringLiteral("5"), QStringLiteral("JKL")}, groesse);
        taste.resize(flaeche);
        QImage gezeigt = leinwand(flaeche, skala);
        taste.render(&gezeigt);
        QImage erwartet = leinwand(flaeche, skala);
        QRectF k(0, 0, groesse, groesse);
        k.moveCenter(QRectF(QPointF(0, 0), QSizeF(flaeche)).center());
        {
            QPainter p(&erwartet);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Farbpalette::fuellung());
            p.drawEllipse(k);
        }
        // Around the edge, in device pixels, away from the digit and letters in the middle.
        const QPointF mitte = k.center() * skala;
        const qreal radius = groesse / 2.0 * skala;
        int verglichen = 0;
        for (int y = 0; y < gezeigt.height(); ++y) {
            for (int x = 0; x < gezeigt.width(); ++x) {
                const qreal abstand = QLineF(mitte, QPointF(x + 0.5, y + 0.5)).length();
                if (qAbs(abstand - radius) > 3 * skala) continue;
                ++verglichen;
                const QColor a = gezeigt.pixelColor(x, y), b = erwartet.pixelColor(x, y);
                QVERIFY2(
                    nah(a, b, 2),
                    qPrintable(QStringLiteral("(%1,%2): %3 statt %4").arg(x).arg(y).arg(farbText(a), farbText(b))));
            }
        }
        QVERIFY(verglichen > 100);
    }

    void avatar_data()
    {
        QTest::addColumn<bool>("vorhanden");
        QTest::addColumn<QString>("initialen");
        QTest::addColumn<bool>("symbol");
        QTest::newRow("absent") << false << QString() << true;
        QTest::newRow("empty") << true << QString() << true;
        QTest::newRow("initials") << true << QString("AB") << false;
    }

    // Absent or empty initials show the symbol; given ones are drawn instead of it.
    void avatar()
    {
        QFETCH(bool, vorhanden);
        QFETCH(QString, initialen);
        QFETCH(bool, symbol);
        const QColor farbe = avatarFarbe("Anna Berg");
        Avatar avatar(vorhanden ? std::optional<QString>(initialen) : std::nullopt, "person.fill", 56, farbe);
        avatar.resize(avatar.sizeHint());
        QCOMPARE(avatar.zeigtSymbol(), symbol);
        Avatar mitSymbol(std::nullopt, "person.fill", 56, farbe);
        mitSymbol.resize(mitSymbol.sizeHint());
        QCOMPARE(bild(avatar) == bild(mitSymbol), symbol);
        // The gradient runs from 85 % at the top left to 55 % at the bottom right.
        const QImage b = bild(avatar);
        QVERIFY(nah(b.pixelColor(16, 16), ueber(Farbpalette::mitDeckkraft(farbe, 0.775), Farbpalette::fenster()), 8));
        QVERIFY(nah(b.pixelColor(40, 40), ueber(Farbpalette::mitDeckkraft(farbe, 0.625), Farbpalette::fenster()), 8));
    }

    void kapsel()
    {
        Kapsel nurText("Spam", Farbpalette::rot());
        Kapsel mitSymbol("Spam", Farbpalette::rot(), "hand.raised.fill");
        QCOMPARE(nurText.accessibleName(), QString("Spam"));
        const QFontMetricsF fm(schrift(Textstil::caption, QFont::DemiBold));
        // Without a symbol there is no leading gap: just the padding of 9 on either side.
        QCOMPARE(nurText.sizeHint().width(), qCeil(fm.horizontalAdvance("Spam") + 18));
        QCOMPARE(mitSymbol.sizeHint().width() - nurText.sizeHint().width(), 10 + 5);
        nurText.resize(nurText.sizeHint());
        const QImage b = bild(nurText);
        QVERIFY(nah(b.pixelColor(4, b.height() / 2),
                    ueber(Farbpalette::mitDeckkraft(Farbpalette::rot(), 0.16), Farbpalette::fenster())));
    }

    void leerhinweis()
    {
        Leerhinweis ohneText("clock", "Keine Anrufe");
        Leerhinweis mitText("clock", "Keine Anrufe",
                            QString(200, QChar('x')).replace(QRegularExpression("(x{9})"), "\\1 "));
        QCOMPARE(ohneText.accessibleName(), QString("Keine Anrufe"));
        QVERIFY(mitText.sizeHint().height() > ohneText.sizeHint().height() + 30);
        // A long text wraps within 360.
        QVERIFY(mitText.sizeHint().width() <= 360 + 2 * int(Leerhinweis::rand));
    }

    void bereichskopf()
    {
        Bereichskopf ohne("Anrufe");
        Bereichskopf leer("Anrufe", QString());
        Bereichskopf mit("Anrufe", QString("3 verpasst"));
        QCOMPARE(ohne.accessibleName(), QString("Anrufe"));
        // An empty but present subtitle still reserves its line.
        QCOMPARE(leer.sizeHint().height(), mit.sizeHint().height());
        QVERIFY(ohne.sizeHint().height() < leer.sizeHint().height());

        auto *knopf = new QPushButton("Neu laden");
        Bereichskopf kopf("Telefonbuch", QString("128 Kontakte"), knopf);
        kopf.resize(600, kopf.sizeHint().height());
        kopf.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kopf));
        QCOMPARE(knopf->parentWidget(), &kopf);
        QCOMPARE(knopf->geometry().right(), kopf.width() - 1);
    }

    void schalteranzeige()
    {
        Schalteranzeige anzeige(true);
        QCOMPARE(anzeige.knopfPosition(), 1.0);
        QCOMPARE(anzeige.sizeHint(), QSize(38, 22));
        anzeige.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anzeige));
        anzeige.setAn(false);
        QTRY_COMPARE(anzeige.knopfPosition(), 0.0);
        // Screen readers skip it: the enclosing control carries label and state.
        QAccessibleInterface *zugang = QAccessible::queryAccessibleInterface(&anzeige);
        QVERIFY(zugang);
        QVERIFY(zugang->state().invisible);
        // The knob sits 2 inside the track at the leading end: white at x 3..19.
        const QImage b = bild(anzeige);
        QCOMPARE(b.pixelColor(11, 11), QColor(Qt::white));
        QVERIFY(b.pixelColor(29, 11) != QColor(Qt::white));
    }

    void karte()
    {
        Karte karte(24);
        auto *inhalt = new QWidget;
        inhalt->setMinimumSize(100, 40);
        karte.setInhalt(inhalt);
        karte.resize(karte.sizeHint());
        karte.show();
        QVERIFY(QTest::qWaitForWindowExposed(&karte));
        const QMargins rand = Karte::schattenRand();
        QCOMPARE(inhalt->geometry().topLeft(), QPoint(rand.left() + 24, rand.top() + 24));
        const QRectF flaeche = karte.flaechenRechteck();
        const QImage b = bild(karte);
        QVERIFY(nah(b.pixelColor(flaeche.center().toPoint()), Farbpalette::flaeche()));
    }

    // Cards and fills are copied from a picture painted once; the copy must show the pixels
    // of painting the surface directly, at every size, in both appearances and at a doubled
    // device scale, also on a painter that is not on whole pixels (which paints directly).
    void kopierteFlaechen_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::addColumn<qreal>("skala");
        QTest::addColumn<QRectF>("flaeche");
        for (const bool dunkel : {false, true}) {
            for (const qreal skala : {1.0, 2.0}) {
                const char *e = dunkel ? "dunkel" : "hell";
                QTest::addRow("%s x%g dial column", e, skala) << dunkel << skala << QRectF(8, 4, 320, 420);
                QTest::addRow("%s x%g wide and low", e, skala) << dunkel << skala << QRectF(8, 4, 600, 70);
                QTest::addRow("%s x%g just large enough to cut", e, skala) << dunkel << skala << QRectF(8, 4, 44, 48);
                QTest::addRow("%s x%g smaller than the corners", e, skala) << dunkel << skala << QRectF(8, 4, 30, 20);
                QTest::addRow("%s x%g off the pixel grid", e, skala) << dunkel << skala << QRectF(8.3, 4.6, 200, 120);
            }
        }
    }

    void kopierteFlaechen()
    {
        QFETCH(bool, dunkel);
        QFETCH(qreal, skala);
        QFETCH(QRectF, flaeche);
        kavorotest::setzeErscheinung(dunkel);
        const QSize groesse(qCeil(flaeche.right()) + 9, qCeil(flaeche.bottom()) + 13);

        QImage direkt = leinwand(groesse, skala);
        {
            QPainter p(&direkt);
            Karte::zeichneDirekt(p, flaeche);
        }
        // Twice: the first paint makes the picture, the second only copies it.
        for (int mal = 0; mal < 2; ++mal) {
            QImage kopiert = leinwand(groesse, skala);
            {
                QPainter p(&kopiert);
                Karte::zeichne(p, flaeche);
            }
            const QString abweichung = kavorotest::ersteAbweichung(kopiert, direkt, 2);
            QVERIFY2(abweichung.isEmpty(), qPrintable(QStringLiteral("Karte, mal %1: %2").arg(mal).arg(abweichung)));
        }

        // The fill under search fields and number rows, with its own radius.
        for (const qreal radius : {10.0, 14.0}) {
            FuellFlaeche fuell(radius);
            fuell.resize(flaeche.size().toSize());
            QImage erwartet = leinwand(fuell.size(), skala);
            {
                QPainter p(&erwartet);
                FuellFlaeche::zeichneDirekt(p, QRectF(fuell.rect()), radius, Farbpalette::fuellung());
            }
            QImage gezeigt = leinwand(fuell.size(), skala);
            fuell.render(&gezeigt);
            const QString abweichung = kavorotest::ersteAbweichung(gezeigt, erwartet, 2);
            QVERIFY2(abweichung.isEmpty(),
                     qPrintable(QStringLiteral("FuellFlaeche %1: %2").arg(radius).arg(abweichung)));
        }
    }

    // The picture follows the palette: after a switch the card shows the new surface colour.
    void kopierteKarteFolgtPalette()
    {
        const QRectF flaeche(8, 4, 200, 120);
        const QSize groesse(216, 140);
        for (const bool dunkel : {false, true, false}) {
            kavorotest::setzeErscheinung(dunkel);
            QImage b = leinwand(groesse, 1);
            {
                QPainter p(&b);
                Karte::zeichne(p, flaeche);
            }
            QVERIFY(nah(b.pixelColor(flaeche.center().toPoint()), Farbpalette::flaeche(), 0));
        }
    }

    // A widget under the veil shows as it does under an opacity effect of the same strength,
    // in both appearances, also after it has moved and grown; clicks reach the widget. (A
    // widget fully shown has no veil.)
    void schleierWieDeckkraft_data()
    {
        QTest::addColumn<bool>("dunkel");
        QTest::addColumn<qreal>("deckkraft");
        for (const bool dunkel : {false, true})
            for (const qreal deckkraft : {0.0, 0.1, 0.5, 0.83, 0.97})
                QTest::addRow("%s %g", dunkel ? "dunkel" : "hell", deckkraft) << dunkel << deckkraft;
    }

    void schleierWieDeckkraft()
    {
        QFETCH(bool, dunkel);
        QFETCH(qreal, deckkraft);
        kavorotest::setzeErscheinung(dunkel);
        QWidget flaeche;
        flaeche.resize(360, 220);
        // A card with text and a coloured, half transparent spot: shadow, surface, glyphs and
        // a colour of its own all fade.
        auto *karte = new Karte(16, &flaeche);
        auto *inhalt = new QWidget;
        auto *zeilen = new QVBoxLayout(inhalt);
        auto *text = new QLabel(QStringLiteral("Anna Adler"));
        zeilen->addWidget(text);
        auto *fleck = new QWidget;
        fleck->setFixedSize(60, 20);
        fleck->setAutoFillBackground(true);
        QPalette farbe = fleck->palette();
        farbe.setColor(QPalette::Window, QColor(200, 30, 60, 160));
        fleck->setPalette(farbe);
        zeilen->addWidget(fleck);
        karte->setInhalt(inhalt);
        karte->setGeometry(10, 10, 220, 150);
        flaeche.show();
        QVERIFY(QTest::qWaitForWindowExposed(&flaeche));

        auto *schleier = new Schleier(*karte);
        schleier->setDeckkraft(deckkraft);
        const auto vergleiche = [&](const char *wo) {
            const QImage gezeigt = bild(flaeche);
            schleier->setVisible(false);
            auto *effekt = new QGraphicsOpacityEffect;
            effekt->setOpacity(deckkraft);
            karte->setGraphicsEffect(effekt);
            const QImage erwartet = bild(flaeche);
            karte->setGraphicsEffect(nullptr);
            schleier->setVisible(true);
            const QString abweichung = kavorotest::ersteAbweichung(gezeigt, erwartet, 2);
            QVERIFY2(abweichung.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(wo, abweichung)));
        };
        vergleiche("an Ort");
        karte->setGeometry(70, 40, 260, 170);
        vergleiche("verschoben");
        QCOMPARE(schleier->geometry(), karte->geometry());
        QVERIFY(flaeche.childAt(karte->geometry().center()) != schleier);
        QVERIFY(karte->isAncestorOf(flaeche.childAt(text->mapTo(&flaeche, text->rect().center()))));
        // Hidden with the widget, shown with it.
        karte->hide();
        QVERIFY(!schleier->isVisible());
        karte->show();
        QVERIFY(schleier->isVisible());
    }

    // WHEN a step is put into the next turn THEN calls posted meanwhile run before it (a
    // posted step would run first), and nothing runs once its context is gone.
    void naechsterDurchlauf()
    {
        QStringList reihenfolge;
        QObject kontext;
        auto *weg = new QObject;
        imNaechstenDurchlauf(&kontext, [&] { reihenfolge << "schritt"; });
        imNaechstenDurchlauf(weg, [&] { reihenfolge << "weg"; });
        QMetaObject::invokeMethod(
            &kontext, [&] { reihenfolge << "gepostet"; }, Qt::QueuedConnection);
        delete weg;
        QTRY_COMPARE(reihenfolge, (QStringList{"gepostet", "schritt"}));
        QTest::qWait(20);
        QCOMPARE(reihenfolge, (QStringList{"gepostet", "schritt"}));
    }

    // WHEN fonts are loaded ahead THEN each takes a turn of its own and the follow-up comes in
    // the turn after the last, once, after the call has returned (a step started alongside
    // counts the turns); nothing runs once the context is gone.
    void schriftenVorab_data()
    {
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<bool>("kontextWeg");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("three") << 3 << false;
        QTest::newRow("context gone") << 3 << true;
    }

    void schriftenVorab()
    {
        QFETCH(int, anzahl);
        QFETCH(bool, kontextWeg);
        const QList<QFont> alle{schrift(Textstil::body), schrift(Textstil::headline), schrift(34)};
        auto kontext = std::make_unique<QObject>();
        QObject zaehlerKontext;
        int durchlaeufe = 0;
        int danach = 0;
        int durchlaeufeBisDanach = -1;
        std::function<void()> zaehle = [&] {
            ++durchlaeufe;
            // Gone halfway through the fonts.
            if (kontextWeg && durchlaeufe == 2) kontext.reset();
            if (durchlaeufe < 20) imNaechstenDurchlauf(&zaehlerKontext, zaehle);
        };
        imNaechstenDurchlauf(&zaehlerKontext, zaehle);
        ladeSchriftenVorab(kontext.get(), alle.mid(0, anzahl), [&] {
            ++danach;
            durchlaeufeBisDanach = durchlaeufe;
        });
        QCOMPARE(danach, 0);
        QTRY_COMPARE(durchlaeufe, 20);
        QCOMPARE(danach, kontextWeg ? 0 : 1);
        if (!kontextWeg) QCOMPARE(durchlaeufeBisDanach, anzahl + 1);
    }

    // WHEN widgets that have not shown yet are painted ahead THEN each is painted whole once,
    // in the order given and laid out for the size given (one hidden on its own as if shown,
    // and hidden still afterwards), after the call has returned; one gone meanwhile is left
    // out, and a frame that shows before its turn ends the run. The follow-up runs once
    // either way.
    void vorabGezeichnet_data()
    {
        QTest::addColumn<bool>("zeigen");
        QTest::addColumn<QStringList>("erwartet");
        // "c" is hidden on its own: it is painted at the place the layout gives it when shown.
        QTest::newRow("hidden") << false << QStringList{"b 120x200", "c 60x200", "a 180x200"};
        QTest::newRow("shown before its turn") << true << QStringList{};
    }

    void vorabGezeichnet()
    {
        QFETCH(bool, zeigen);
        QFETCH(QStringList, erwartet);
        QStringList protokoll;
        QWidget rahmen;
        auto *zeile = new QHBoxLayout(&rahmen);
        zeile->setContentsMargins(0, 0, 0, 0);
        zeile->setSpacing(0);
        auto *a = new Malprotokoll(QStringLiteral("a"), protokoll, &rahmen);
        auto *b = new Malprotokoll(QStringLiteral("b"), protokoll, &rahmen);
        auto *weg = new Malprotokoll(QStringLiteral("weg"), protokoll, &rahmen);
        auto *c = new Malprotokoll(QStringLiteral("c"), protokoll, &rahmen);
        b->setFixedWidth(120);
        c->setFixedWidth(60);
        c->hide();
        zeile->addWidget(a, 1);
        zeile->addWidget(b);
        zeile->addWidget(weg);
        zeile->addWidget(c);
        int danach = 0;
        QStringList bisDanach;
        zeichneVorab(&rahmen, QSize(300, 200), {b, weg, c, a}, [&] {
            ++danach;
            bisDanach = protokoll;
        });
        QVERIFY(protokoll.isEmpty());
        delete weg;
        if (zeigen) {
            rahmen.show();
            QVERIFY(QTest::qWaitForWindowExposed(&rahmen));
            protokoll.clear();
        }
        QTRY_COMPARE(danach, 1);
        QCOMPARE(bisDanach, erwartet);
        QTest::qWait(50);
        QCOMPARE(danach, 1);
        QCOMPARE(protokoll, erwartet);
        QCOMPARE(rahmen.isVisible(), zeigen);
        QVERIFY(c->isHidden());
    }

    // WHEN a window's picture is touched ahead of its first frame THEN the window exists at
    // the display, stays hidden, and the follow-up runs once; a window shown meanwhile is left
    // as it is and the follow-up still runs.
    void fensterbildBeruehrt_data()
    {
        QTest::addColumn<bool>("zeigen");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown meanwhile") << true;
    }

    void fensterbildBeruehrt()
    {
        QFETCH(bool, zeigen);
        QWidget fenster;
        fenster.resize(320, 240);
        int danach = 0;
        beruehreFensterbild(fenster, [&] {
            ++danach;
            QCOMPARE(fenster.isVisible(), zeigen);
        });
        QVERIFY(!fenster.testAttribute(Qt::WA_WState_Created));
        if (zeigen) fenster.show();
        QTRY_COMPARE(danach, 1);
        QVERIFY(fenster.testAttribute(Qt::WA_WState_Created));
        QVERIFY(fenster.backingStore());
        QTest::qWait(50);
        QCOMPARE(danach, 1);
        QCOMPARE(fenster.isVisible(), zeigen);
    }

    void wortmarke()
    {
        Wortmarke marke(34);
        QCOMPARE(marke.accessibleName(), QString("Zelvano"));
        QCOMPARE(Wortmarke::ersterTeil() + Wortmarke::zweiterTeil(), QString("Zelvano"));
        QCOMPARE(Wortmarke::ersterTeilFarbe(), Farbpalette::markeWeinrot());
        kavorotest::setzeErscheinung(true);
        QCOMPARE(Wortmarke::ersterTeilFarbe(), QColor(Qt::white));
    }
};

QTEST_MAIN(Components)
#include "tst_components.moc"
