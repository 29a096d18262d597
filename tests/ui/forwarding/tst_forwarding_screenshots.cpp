// Screenshots of the forwarding screen in its main states, light and dark, for the eye.

#include "forwarding_rig.h"
#include "screenshots.h"

#include "ui/forwarding/forwarding_screen.h"

#include <QtTest>

using namespace kavoro;
using namespace screentest;

// Each slot brings the screen into one state, gives it the same size of 1120 by 780 and saves it
// under a name of its own. Rows, stalls and clock-based end times are set up before the phone
// starts, so its first load picks them up.
class TestForwardingScreenshots : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    void ohneNebenstelle()
    {
        ScreenServiceRig s;
        // Goes through the inner rig to get a phone without an extension, which s.start() is not
        // used for here.
        s.phone = &s.rig.start(false, false);
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QVERIFY(kavorotest::saveScreenshots(screen, "rufweiterleitung-ohne-nebenstelle"));
    }

    void verfuegbar()
    {
        ScreenServiceRig s;
        seedCallflows(s.service());
        seedPraesenz(s.service(), "verfuegbar");
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QVERIFY(kavorotest::saveScreenshots(screen, "rufweiterleitung-verfuegbar"));
    }

    void beschaeftigtBisUndVertretungAktiv()
    {
        ScreenServiceRig s;
        seedCallflows(s.service());
        // Two hours after the rig's clock, so the end is still ahead and the screen has an end
        // time to show.
        seedPraesenz(s.service(), "beschaeftigt", s.rig.clock.now().addSecs(2 * 3600));
        // The extension's row points at "f-b", one of the ids from seedCallflows; the active flow
        // therefore exists in the list.
        s.service().seedRows("softphone_nebenstellen",
                             QJsonArray{QJsonObject{
                                 {"id", kNebenstelle}, {"vertretung_callflow_id", "f-b"}, {"owner_id", "user-anna"}}});
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QVERIFY(kavorotest::saveScreenshots(screen, "rufweiterleitung-beschaeftigt-vertretung"));
    }

    void laedt()
    {
        ScreenServiceRig s;
        // Keeps the first load of the flows open, so the loading state lasts long enough for the
        // picture.
        s.service().stallNext("/rest/v1/softphone_callflows");
        QVERIFY(s.start(false));
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QTRY_VERIFY(s.phone->vertretung().laedt());
        QVERIFY(kavorotest::saveScreenshots(screen, "rufweiterleitung-laedt"));
        // Lets the held request go before the rig is destroyed at the end of the slot.
        s.service().releaseStalled();
    }

    void fehler()
    {
        ScreenServiceRig s;
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        // Prepared after the start, so the one failure hits the call below. The presence is set
        // directly at the manager, without a click on a tile, and the picture is taken once the
        // failed call is done.
        s.service().failNext("/rest/v1/rpc/softphone_praesenz_setzen", 500, R"({"message":"Dienst nicht erreichbar"})");
        s.phone->praesenz().setPraesenz(PraesenzStatus::beschaeftigt, std::nullopt, std::nullopt);
        QVERIFY(s.waitIdle());
        QVERIFY(kavorotest::saveScreenshots(screen, "rufweiterleitung-fehler"));
    }
};

QTEST_MAIN(TestForwardingScreenshots)
#include "tst_forwarding_screenshots.moc"
