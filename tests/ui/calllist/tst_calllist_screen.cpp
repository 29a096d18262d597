// The call list screen on the real phone: the filter, clearing through the confirmation
// (the whole list and its file, whatever the filter), copying a number, calling back, and a
// sign-in of another user leaving nothing of the first user's list.

#include "account_fixture.h"
#include "keyring_home.h"
#include "../../core/signed_in_call_rig.h"

#include "service/zelvano_account.h"
#include "ui/calllist/call_list_screen.h"
#include "ui/components/leerhinweis.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;
using Art = Anruflisteneintrag::Art;

namespace {

QList<Anruflisteneintrag> calls(const QDateTime &now)
{
    return {{QUuid::createUuid(), Art::Eingehend, "030123", QString("Anna"), now.addSecs(-60), 61},
            {QUuid::createUuid(), Art::Ausgehend, "0171555", std::nullopt, now.addSecs(-3600), 12},
            {QUuid::createUuid(), Art::Abgewiesen, "anonymous", std::nullopt, now.addDays(-1), 0},
            {QUuid::createUuid(), Art::Verpasst, "+4989777", std::nullopt, now.addDays(-4), 0}};
}

} // namespace

class TestCalllistScreen : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(home_.start());
    }

    // WHEN the list shows its rows THEN they are the shared call rows between day titles:
    // the row's button, a double click and Return or Space on the current row call back with
    // what can be dialled; a day title calls nothing, nor does an anonymous caller's row.
    void rowsAreCallRows()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        QList<Anruflisteneintrag> liste = calls(rig.clock.now());
        liste[1].nummer = "0171 555-1";
        Anruflisteneintrag::speichern(liste);
        Softphone &phone = buildOnService(rig, fixture);
        CallListScreen screen(phone);
        screen.resize(700, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QSignalSpy dialled(&screen, &CallListScreen::anrufen);
        auto *ansicht = screen.findChild<AnrufZeilenAnsicht *>("anrufliste");
        QVERIFY(ansicht);
        const auto zeile = [&](int row) { return ansicht->visualRect(screen.modell().index(row, 0)); };

        // "Heute", Anna, 0171..., "Gestern", anonymous, older day title, +4989777.
        QCOMPARE(screen.modell().index(2, 0).data(AnrufZeilenModell::DetailRolle).toString(), "Ausgehend \u00B7 12 s");
        QCOMPARE(screen.modell().index(1, 0).data(AnrufZeilenModell::DetailRolle).toString(),
                 "Eingehend \u00B7 +49 30123 \u00B7 1 min 1 s");
        QVERIFY(zeile(0).height() < zeile(1).height());

        QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {},
                          AnrufZeileDelegate::knopfRechteck(zeile(2)).center().toPoint());
        QTest::mouseDClick(ansicht->viewport(), Qt::LeftButton, {}, zeile(1).center());
        QTest::mouseDClick(ansicht->viewport(), Qt::LeftButton, {}, zeile(0).center());
        QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {},
                          AnrufZeileDelegate::knopfRechteck(zeile(4)).center().toPoint());
        ansicht->setFocus();
        ansicht->setCurrentIndex(screen.modell().index(6, 0));
        QTest::keyClick(ansicht, Qt::Key_Return);
        ansicht->setCurrentIndex(screen.modell().index(4, 0));
        QTest::keyClick(ansicht, Qt::Key_Space);
        QCOMPARE(dialled.size(), 3);
        QCOMPARE(dialled.at(0).first().toString(), "01715551");
        QCOMPARE(dialled.at(1).first().toString(), "030123");
        QCOMPARE(dialled.at(2).first().toString(), "+4989777");
    }

    void filterClearCopyAndCall()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(calls(rig.clock.now()));
        Softphone &phone = buildOnService(rig, fixture);
        CallListScreen screen(phone);
        screen.show();
        QSignalSpy dialled(&screen, &CallListScreen::anrufen);

        // Day titles and entries; the declined call counts as missed.
        QCOMPARE(screen.modell().rowCount(), 4 + 3);
        QTest::mouseClick(screen.findChild<QPushButton *>("filterVerpasst"), Qt::LeftButton);
        QCOMPARE(screen.filter(), anrufe::Filter::Verpasst);
        QCOMPARE(screen.modell().rowCount(), 2 + 2);

        // Copy replaces what was there; calling back hands the raw number; an anonymous
        // caller cannot be called back.
        QGuiApplication::clipboard()->setText("vorher");
        screen.nummerKopieren(3);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("+4989777"));
        screen.anrufenZeile(1);
        QVERIFY(dialled.isEmpty());
        screen.anrufenZeile(3);
        QCOMPARE(dialled.size(), 1);
        QCOMPARE(dialled.first().first().toString(), QString("+4989777"));

        // Cancelling the confirmation keeps everything; "Leeren" empties the whole list.
        auto *trash = screen.findChild<QToolButton *>("anruflisteLeeren");
        QVERIFY(trash->isEnabled());
        trash->click();
        auto *box = screen.findChild<QMessageBox *>("leerenBestaetigung");
        QVERIFY(box);
        QTest::mouseClick(box->findChild<QPushButton *>("abbrechen"), Qt::LeftButton);
        QCOMPARE(phone.anrufliste().size(), 4);
        QVERIFY(QFile::exists(Anruflisteneintrag::speicherort()));
        QTRY_VERIFY(!screen.findChild<QMessageBox *>("leerenBestaetigung"));
        trash->click();
        box = screen.findChild<QMessageBox *>("leerenBestaetigung");
        QTest::mouseClick(box->findChild<QPushButton *>("leeren"), Qt::LeftButton);
        QVERIFY(phone.anrufliste().isEmpty());
        QVERIFY(!QFile::exists(Anruflisteneintrag::speicherort()));
        QVERIFY(!trash->isEnabled());
        QCOMPARE(screen.findChild<Leerhinweis *>("leerhinweis")->titel(), QString("Keine verpassten Anrufe"));
    }

    // WHEN midnight passes while the list is shown THEN its day titles follow without any
    // change to the list: "Heute" becomes "Gestern".
    void daySectionsFollowMidnight()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Softphone &phone = buildOnService(rig, fixture);
        rig.clock.setWallClock(QDateTime(QDate(2026, 12, 16), QTime(23, 58), Qt::LocalTime));
        phone.setAnrufliste(calls(rig.clock.now()).mid(0, 2));
        CallListScreen screen(phone);
        screen.show();
        QCOMPARE(screen.modell().index(0, 0).data().toString(), QString("Heute"));
        QCOMPARE(screen.modell().rowCount(), 3);

        rig.clock.advance(std::chrono::minutes(1));
        QCOMPARE(screen.modell().index(0, 0).data().toString(), QString("Heute"));
        rig.clock.advance(std::chrono::minutes(2));
        QCOMPARE(screen.modell().index(0, 0).data().toString(), QString("Gestern"));
        // The row's time text is of the new day as well.
        QCOMPARE(screen.modell().index(1, 0).data(AnrufZeilenModell::ZeitRolle).toString(),
                 AnrufZeilenModell::daten(phone.anrufliste().first(), AnrufZeilenModell::ZeitRolle, rig.clock.now())
                     .toString());
        // And the next night again.
        rig.clock.advance(std::chrono::hours(24));
        QVERIFY(screen.modell().index(0, 0).data().toString() != QString("Gestern"));
    }

    // WHEN assistive technology uses a call row's action THEN it calls back as the row's
    // button does; a click on the row does not (it only hovers), and the action can be used
    // again; a day title and an anonymous caller call nothing.
    void rowActionCallsBack()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(calls(rig.clock.now()));
        Softphone &phone = buildOnService(rig, fixture);
        CallListScreen screen(phone);
        screen.resize(700, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QSignalSpy dialled(&screen, &CallListScreen::anrufen);
        auto *ansicht = screen.findChild<AnrufZeilenAnsicht *>("anrufliste");
        QAccessibleInterface *liste = QAccessible::queryAccessibleInterface(ansicht);
        QVERIFY(liste && liste->tableInterface());
        const auto aktion = [&](int row) {
            QAccessibleInterface *zelle = liste->tableInterface()->cellAt(row, 0);
            QVERIFY(zelle && zelle->actionInterface());
            const QStringList namen = zelle->actionInterface()->actionNames();
            QVERIFY(!namen.isEmpty());
            zelle->actionInterface()->doAction(namen.first());
        };

        QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {},
                          ansicht->visualRect(screen.modell().index(1, 0)).center());
        QVERIFY(dialled.isEmpty());
        aktion(1);
        QCOMPARE(dialled.size(), 1);
        QCOMPARE(dialled.takeFirst().first().toString(), "030123");
        QTRY_VERIFY(!ansicht->selectionModel()->hasSelection());
        aktion(1);
        QCOMPARE(dialled.size(), 1);
        aktion(0);
        aktion(4);
        QTest::qWait(0);
        QCOMPARE(dialled.size(), 1);
        aktion(6);
        QCOMPARE(dialled.takeLast().first().toString(), "+4989777");
    }

    // WHEN another user signs in THEN the screen shows none of the first user's calls.
    void anotherUserSeesNoneOfTheFirstUsersCalls()
    {
        SoftphoneRig rig;
        AccountFixture fixture(rig.keychain);
        QVERIFY(fixture.signInAnna());
        Anruflisteneintrag::speichern(calls(rig.clock.now()));
        Softphone &phone = buildOnService(rig, fixture);
        CallListScreen screen(phone);
        screen.show();
        QCOMPARE(screen.modell().rowCount(), 7);
        QVERIFY(AccountFixture::run([&](auto done) {
            phone.account().signIn(AccountFixture::kBertEmail, AccountFixture::kBertPassword, done);
        }));
        QCOMPARE(phone.account().email(), QString(AccountFixture::kBertEmail));
        QCOMPARE(screen.modell().rowCount(), 0);
        QVERIFY(!QFile::exists(Anruflisteneintrag::speicherort()));
        QCOMPARE(screen.findChild<Leerhinweis *>("leerhinweis")->titel(), QString("Noch keine Anrufe"));
    }
};

QTEST_MAIN(TestCalllistScreen)
#include "tst_calllist_screen.moc"
