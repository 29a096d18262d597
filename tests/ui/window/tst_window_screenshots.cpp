// Screenshots of the real main window with real data, for the eye: every state a user meets
// at the window's smallest size, at its default size 1120x780 and large, in the light and
// dark palettes and in a dark palette with a dark accent. Sheets are separate windows and
// are written beside the window.

#include "window_rig.h"

#include "keyring_home.h"
#include "screenshots.h"

#include <QtTest>

using namespace windowtest;

Q_DECLARE_METATYPE(windowtest::Zustand)

class TestWindowScreenshots : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    void states_data()
    {
        QTest::addColumn<Zustand>("zustand");
        for (Zustand z : alleZustaende()) QTest::newRow(qPrintable(zustandName(z))) << z;
    }

    void states()
    {
        QFETCH(Zustand, zustand);
        WindowRig s;
        QVERIFY(herstellen(s, zustand));
        s.window->resize(1, 1);
        const QSize minimum = s.window->size();
        s.rig.advance(std::chrono::seconds(1));
        QTest::qWait(400);
        QVERIFY(kavorotest::saveWindowScreenshots(*s.window, "fenster-" + zustandName(zustand),
                                                  {minimum, QSize(1120, 780), QSize(1680, 1050)}));
        QWidget *blatt = nullptr;
        if (zustand == Zustand::NeuerAnruf) blatt = s.callScreen()->sheet();
        if (zustand == Zustand::Anmeldeblatt) blatt = s.view().signInSheet();
        if (blatt) QVERIFY(kavorotest::saveScreenshots(*blatt, "fenster-" + zustandName(zustand) + "-blatt"));
    }
};

QTEST_MAIN(TestWindowScreenshots)
#include "tst_window_screenshots.moc"
