// The forwarding screen on a signed-in Softphone whose presence and substitution managers
// work against the fake service: setting the presence, switching the substitution, the
// end-time capsule over time, loading when shown, and leaving the screen during a load.

#include "forwarding_rig.h"

#include "ui/components/bereichskopf.h"
#include "ui/components/kapsel.h"
#include "ui/components/leerhinweis.h"
#include "ui/forwarding/forwarding_screen.h"
#include "ui/forwarding/forwarding_model.h"
#include "ui/components/neu_laden_knopf.h"

#include <QLabel>
#include <QtTest>

using namespace kavoro;
using namespace screentest;

namespace {

// These paths are the keys by which the tests stall, fail and count requests at the fake service.
// They have to match the paths the managers request exactly, or a prepared failure would never be
// used.
const QString kRpc = QStringLiteral("/rest/v1/rpc/softphone_praesenz_setzen");
const QString kFunction = QStringLiteral("/functions/v1/softphone-callflow");
const QString kFlows = QStringLiteral("/rest/v1/softphone_callflows");
const QString kPraesenz = QStringLiteral("/rest/v1/softphone_praesenz");

// Finds a tile by its object name, which is "kachel-" followed by the raw status value, for
// example "kachel-beschaeftigt". The result is null when no such tile exists.
Statuskachel *kachel(QWidget &screen, const QString &raw)
{
    return screen.findChild<Statuskachel *>("kachel-" + raw);
}

// Returns the text of the first active tile, or an empty string when none is active, so a
// comparison with a title also fails if the mark is missing altogether.
QString aktiveKachel(QWidget &screen)
{
    for (auto *k : screen.findChildren<Statuskachel *>())
        if (k->aktiv()) return k->text();
    return QString();
}

// Reads the flow id from the service's own table and not from the manager, so a test sees what was
// really stored. Null stands for no substitution.
QJsonValue extensionFlow(testsupport::FakeService &service)
{
    return service.rows("softphone_nebenstellen").at(0).toObject().value("vertretung_callflow_id");
}

} // namespace

// Each test builds its own service rig, so requests, seeded rows and prepared failures do not
// carry over, while the account home is shared by all of them. A usual test seeds, starts the
// phone, opens the screen, acts on it, waits with waitIdle and then compares screen, manager and
// service.
class TestForwardingScreen : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome home_;

private slots:
    // If this check fails, QtTest skips the remaining tests, since none of them can work without
    // the account home.
    void initTestCase() { QVERIFY(home_.start()); }

    void ohneNebenstelle()
    {
        ScreenServiceRig s;
        // Starts the phone through the inner rig instead of s.start(), because this test needs the
        // state without an extension. The screen is then expected to show the hint card in place
        // of its content and to lock the reload button.
        s.phone = &s.rig.start(false, false);
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QVERIFY(screen.findChild<QWidget *>("hinweisKarte")->isVisible());
        QVERIFY(!screen.findChild<QWidget *>("inhalt")->isVisible());
        QVERIFY(!screen.findChild<NeuLadenKnopf *>("aktualisierenKnopf")->isEnabled());
        QCOMPARE(*screen.findChild<Bereichskopf *>("kopf")->untertitel(), "Eingehende Anrufe umleiten");
    }

    // WHEN a status tile is clicked THEN the presence is set at the service, and the tile turns
    // active once the manager has the answer. With local do-not-disturb on, "Verfuegbar" only
    // switches it off; "Beschaeftigt" sets the presence and leaves the switch on.
    void kachelSetztPraesenz_data()
    {
        // The first column is the local switch before the click, the last one the switch after it.
        // Only the combination of a switch that is on and a click on "verfuegbar" changes it.
        QTest::addColumn<bool>("nichtStoeren");
        QTest::addColumn<QString>("kachelRaw");
        QTest::addColumn<QString>("gesendet");
        QTest::addColumn<bool>("nichtStoerenDanach");

        // clang-format off
        QTest::newRow("busy") << false << "beschaeftigt" << "beschaeftigt" << false;
        QTest::newRow("busy with do-not-disturb on") << true << "beschaeftigt" << "beschaeftigt" << true;
        QTest::newRow("available again") << false << "verfuegbar" << "verfuegbar" << false;
        // Here the click only turns the local switch off, yet "verfuegbar" is still expected at
        // the service exactly as in the row above.
        QTest::newRow("available with do-not-disturb on") << true << "verfuegbar" << "verfuegbar" << false;
        // clang-format on
    }

    void kachelSetztPraesenz()
    {
        QFETCH(bool, nichtStoeren);
        QFETCH(QString, kachelRaw);
        QFETCH(QString, gesendet);
        QFETCH(bool, nichtStoerenDanach);

        ScreenServiceRig s;
        seedCallflows(s.service());
        QVERIFY(s.start());
        if (nichtStoeren) {
            s.phone->setNichtStoeren(true);
            // Turning the switch on sets the presence to nichtErreichbar by itself. Waiting for
            // that and then for idle keeps this traffic out of the requests counted after the
            // click.
            QTRY_COMPARE(s.phone->praesenz().praesenz().status, PraesenzStatus::nichtErreichbar);
            QVERIFY(s.waitIdle());
        }
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QCOMPARE(*screen.findChild<Bereichskopf *>("kopf")->untertitel(), "Nebenstelle 21");
        // From here on only requests caused by the click are counted, so the expected count below
        // can be exactly 1.
        s.service().clearRequests();

        QTest::mouseClick(kachel(screen, kachelRaw), Qt::LeftButton);
        QVERIFY(s.waitIdle());
        QTRY_COMPARE(s.service().requestCount(kRpc), 1);
        QCOMPARE(s.service().lastRequest(kRpc).json().value("_status").toString(), gesendet);
        // Compares the stored row as well as the request body, so the test shows that the value
        // was sent and also that the service took it over.
        QCOMPARE(s.service().rows("softphone_praesenz").at(0).toObject().value("status").toString(), gesendet);
        QCOMPARE(s.phone->nichtStoerenLokal(), nichtStoerenDanach);
        // The expected title is derived from the raw value that was sent, so the active tile must
        // agree with what the service holds.
        QCOMPARE(aktiveKachel(screen), statusTitel(*praesenzStatusFromRawValue(gesendet)));
        QVERIFY(!screen.findChild<QWidget *>("fehlerZeile")->isVisible());
    }

    // While a set runs the tiles cannot be pressed, the reload button spins but can.
    void kachelnGesperrtWaehrendSetzen()
    {
        ScreenServiceRig s;
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.show();
        // The stall has to be in place before the click; otherwise the answer could arrive before
        // the state in between is checked.
        s.service().stallNext(kRpc);
        QTest::mouseClick(kachel(screen, "nicht_erreichbar"), Qt::LeftButton);
        // Checked without waiting: the manager has to report loading as soon as the click handler
        // returns.
        QVERIFY(s.phone->praesenz().laedt());
        for (auto *k : screen.findChildren<Statuskachel *>()) QVERIFY(!k->isEnabled());
        auto *knopf = screen.findChild<NeuLadenKnopf *>("aktualisierenKnopf");
        QVERIFY(knopf->dreht());
        QVERIFY(knopf->isEnabled());
        // The old tile keeps its mark while the answer is outstanding; the screen does not show
        // the new status in advance.
        QCOMPARE(aktiveKachel(screen), "Verfuegbar");
        // The request reaches the service only through the event loop, so this waits until it is
        // really held there before it is released.
        QTRY_COMPARE(s.service().stalledCount(), 1);
        s.service().releaseStalledWithAnswers();
        QVERIFY(s.waitIdle());
        QCOMPARE(aktiveKachel(screen), "Nicht erreichbar");
        for (auto *k : screen.findChildren<Statuskachel *>()) QVERIFY(k->isEnabled());
    }

    // WHEN a flow is chosen THEN it is marked only once the service confirmed it, the
    // extension's substitution at the service is that flow; "Keine Vertretung" removes it.
    void vertretungUmschalten()
    {
        ScreenServiceRig s;
        seedCallflows(s.service());
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        auto *keine = screen.findChild<QAbstractButton *>("keineVertretung");
        auto *buero = screen.findChild<QAbstractButton *>("vertretung-f-b");
        auto *abend = screen.findChild<QAbstractButton *>("vertretung-f-a");
        // findChild returns null for an unknown object name. Checking all three here gives a
        // failed test instead of a crash in the lines below.
        QVERIFY(keine && buero && abend);
        QVERIFY(keine->isChecked());
        // The entry that is already in force cannot be clicked again. "Abendansage" is locked for
        // another reason: it was seeded as unpublished.
        QVERIFY(!keine->isEnabled());
        QVERIFY(!abend->isEnabled());

        s.service().stallNext(kFunction);
        QTest::mouseClick(buero, Qt::LeftButton);
        QVERIFY(s.phone->vertretung().schaltet());
        // While the switch is under way both marks stay as they were, because the screen follows
        // the manager's confirmed value and not the click.
        QVERIFY(!buero->isChecked());
        QVERIFY(keine->isChecked());
        QVERIFY(screen.findChild<QWidget *>("schaltetSpinner")->isVisible());
        for (auto *z : screen.findChildren<VertretungZeile *>()) QVERIFY(!z->isEnabled());
        QTRY_COMPARE(s.service().stalledCount(), 1);
        s.service().releaseStalledWithAnswers();
        QVERIFY(s.waitIdle());
        // After the answer the marks have swapped, and "Keine Vertretung" can be pressed again
        // because it is no longer the active entry.
        QVERIFY(buero->isChecked());
        QVERIFY(!keine->isChecked());
        QVERIFY(keine->isEnabled());
        QCOMPARE(extensionFlow(s.service()).toString(), "f-b");
        QCOMPARE(s.service().lastRequest(kFunction).json().value("callflow_id").toString(), "f-b");

        // The way back uses the same function path but another action, "vertretung_entfernen", and
        // leaves null in the extension's row.
        QTest::mouseClick(keine, Qt::LeftButton);
        QVERIFY(s.waitIdle());
        QVERIFY(keine->isChecked());
        QVERIFY(extensionFlow(s.service()).isNull());
        QCOMPARE(s.service().lastRequest(kFunction).json().value("aktion").toString(), "vertretung_entfernen");
    }

    // WHEN a shown end time passes THEN the screen shows "Verfuegbar" and no capsule, without
    // anything else changing.
    void endeZeitLaeuftAb()
    {
        ScreenServiceRig s;
        // The end is 1800 seconds after the rig's own clock, not the system time, so the test can
        // let it pass without waiting.
        seedPraesenz(s.service(), "beschaeftigt", s.rig.clock.now().addSecs(1800));
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.show();
        auto *kapsel = screen.findChild<Kapsel *>("endeKapsel");
        QVERIFY(kapsel->isVisible());
        QVERIFY(kapsel->text().startsWith("bis "));
        QCOMPARE(aktiveKachel(screen), "Beschaeftigt");

        // One second past the end, since a presence still counts at the exact end time. The checks
        // follow directly, so the screen has to redraw while the clock is being advanced. No
        // answer from the service is involved.
        s.rig.clock.advance(std::chrono::seconds(1801));
        QVERIFY(!kapsel->isVisible());
        QCOMPARE(aktiveKachel(screen), "Verfuegbar");
        QCOMPARE(screen.findChild<QLabel *>("erklaerung")->text(), "Anrufe klingeln wie gewohnt.");
    }

    // WHEN the screen is shown THEN it loads only what was never loaded: nothing when both
    // are loaded, only the presence when only its first load failed.
    void laedtNurNieGeladenes()
    {
        ScreenServiceRig s;
        seedCallflows(s.service());
        // Makes the first presence load during start fail while the flows load normally. The two
        // checks after the start confirm this starting point: no update time for the presence, one
        // for the substitutions.
        s.service().failNext(kPraesenz, 500, "{}");
        QVERIFY(s.start());
        QVERIFY(!s.phone->praesenz().aktualisiertAm());
        QVERIFY(s.phone->vertretung().aktualisiertAm());
        s.service().clearRequests();

        {
            // The inner block destroys the first screen before the counts are read. The second
            // screen further down then starts with both managers loaded and must send nothing.
            ForwardingScreen screen(*s.phone);
            screen.show();
            QVERIFY(s.waitIdle());
            QVERIFY(s.phone->praesenz().aktualisiertAm());
        }
        QCOMPARE(s.service().requestCount(kFlows), 0);
        QCOMPARE(s.service().requestCount(kPraesenz), 1);

        s.service().clearRequests();
        ForwardingScreen screen(*s.phone);
        screen.show();
        QVERIFY(s.waitIdle());
        QCOMPARE(s.service().requestCount(kFlows), 0);
        QCOMPARE(s.service().requestCount(kPraesenz), 0);

        // The reload button always loads both, the substitutions first.
        QTest::mouseClick(screen.findChild<NeuLadenKnopf *>("aktualisierenKnopf"), Qt::LeftButton);
        QVERIFY(s.waitIdle());
        // The presence comes second, so its request may still be on its way after the idle wait.
        // Once it has arrived, the request for the flows must already have been counted.
        QTRY_COMPARE(s.service().requestCount(kPraesenz), 1);
        QCOMPARE(s.service().requestCount(kFlows), 1);
        QVERIFY(s.service().requests(kFlows).first().rawQuery.size() > 0);
    }

    // WHEN the user leaves the screen while the loads it started run THEN they finish, and no
    // error shows or is logged.
    void verlassenWaehrendLadenIstKeinFehler()
    {
        ScreenServiceRig s;
        seedCallflows(s.service());
        // Both first loads have to fail during the start, because a screen only loads what has no
        // update time yet. Without that, opening it would start nothing to be interrupted.
        s.service().failNext(kFlows, 500, "{}");
        s.service().failNext(kPraesenz, 500, "{}");
        QVERIFY(s.start());
        QVERIFY(!s.phone->vertretung().aktualisiertAm());
        QVERIFY(!s.phone->praesenz().aktualisiertAm());
        // The failures during the start may already have been logged. Only the difference to this
        // number says whether leaving the screen added an entry.
        const int fehlerVorher = s.phone->log().filter("fehlgeschlagen").size();

        // Holds the flows request back, so the load is certain to be running when the screen goes
        // away at the end of the block.
        s.service().stallNext(kFlows);
        {
            ForwardingScreen screen(*s.phone);
            screen.show();
            QVERIFY(s.phone->vertretung().laedt());
            // Leaves the block only once the request sits at the service. The screen is then
            // destroyed in the middle of the load, which the managers in the phone must survive.
            QTRY_COMPARE(s.service().stalledCount(), 1);
        }
        s.service().releaseStalledWithAnswers();
        QVERIFY(s.waitIdle());
        // The presence load is still expected to follow although the screen that asked for it is
        // gone. The second idle wait lets it end completely before the errors are checked.
        QTRY_VERIFY(s.phone->praesenz().aktualisiertAm().has_value());
        QVERIFY(s.waitIdle());
        QVERIFY(s.phone->vertretung().aktualisiertAm());
        QVERIFY(!s.phone->vertretung().fehler());
        QVERIFY(!s.phone->praesenz().fehler());
        QCOMPARE(s.phone->log().filter("fehlgeschlagen").size(), fehlerVorher);
        // All three seeded flows have arrived, so the load was really finished and not dropped
        // silently.
        QCOMPARE(s.phone->vertretung().vertretungen().size(), 3);
    }

    // The substitution's error wins over the presence's.
    void fehlerZeile()
    {
        ScreenServiceRig s;
        seedCallflows(s.service());
        QVERIFY(s.start());
        ForwardingScreen screen(*s.phone);
        screen.show();
        auto *zeile = screen.findChild<QWidget *>("fehlerZeile");
        auto *text = screen.findChild<QLabel *>("fehlerText");
        QVERIFY(!zeile->isVisible());

        // Step one fails only the presence, so its error is the one shown. The expected text is
        // taken from the manager and not written out here.
        s.service().failNext(kRpc, 500, R"({"message":"kaputt"})");
        QTest::mouseClick(kachel(screen, "beschaeftigt"), Qt::LeftButton);
        QVERIFY(s.waitIdle());
        QVERIFY(zeile->isVisible());
        QCOMPARE(text->text(), *s.phone->praesenz().fehler());

        s.service().failNext(kFunction, 500, R"({"error":"nein"})");
        QTest::mouseClick(screen.findChild<QAbstractButton *>("vertretung-f-b"), Qt::LeftButton);
        QVERIFY(s.waitIdle());
        // The presence error has to be still set at this point; otherwise the next line would not
        // show that the substitution's error takes precedence.
        QVERIFY(s.phone->praesenz().fehler());
        QCOMPARE(text->text(), *s.phone->vertretung().fehler());

        // No failure is prepared this time, so the same click succeeds and the substitution's
        // error goes away. The presence error, which was only covered, shows again.
        QTest::mouseClick(screen.findChild<QAbstractButton *>("vertretung-f-b"), Qt::LeftButton);
        QVERIFY(s.waitIdle());
        QCOMPARE(text->text(), *s.phone->praesenz().fehler());
    }
};

QTEST_MAIN(TestForwardingScreen)
#include "tst_forwarding_screen.moc"
