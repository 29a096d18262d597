// Screenshots of the phone book in its main states, light and dark, for the eye.

#include "../screen_service_rig.h"
#include "screenshots.h"

#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/phonebook/phone_book_screen.h"

#include <QtTest>

using namespace kavoro;
using namespace screentest;

namespace {

// Renders PhoneBookScreen in five states (a selected contact, a spam contact, a search without
// hits, a running load, a failed load) and hands each to saveScreenshots under its own name. Every
// picture slot builds its own rig and prepares the fake service before start(), so the phone's
// first load already meets the wanted answer. The screen is created after that and shown at a
// fixed size. No check looks at what a picture shows, only that it was saved.
const QString kContacts = QStringLiteral("/rest/v1/contacts");

// The names are spread so that the list has enough sections for the jump bar: #, A, B, G, M, O, Z
// and a second A, because "Ärztehaus" sorts after Z but still folds to A. k4 is the spam contact
// and k5 has no number.
QJsonArray buch()
{
    return QJsonArray{
        kontaktZeile("k1", "Hans", "Meier", "Meier GmbH",
                     {nummer("030 1234567", "", true), nummer("0171 5550123", "mobil")}),
        kontaktZeile("k2", "Ada", "Adler", QJsonValue::Null, {nummer("+49 89 111222", "Buero")}),
        kontaktZeile("k3", QJsonValue::Null, QJsonValue::Null, QString::fromUtf8("Ärztehaus am Markt"),
                     {nummer("0221 998877", "", true)}),
        kontaktZeile("k4", QJsonValue::Null, QJsonValue::Null, "Gewinnspiel AG", {nummer("0900 666", "", true)}, true),
        kontaktZeile("k5", "Kim", "Ohne", QJsonValue::Null, {}),
        kontaktZeile("k6", QString::fromUtf8("Étienne"), "Bernard", QJsonValue::Null,
                     {nummer("+33 1 4020 5050", "", true)}),
        kontaktZeile("k7", "Zoe", "Zander", "Zander & Co", {nummer("040 123", "", true)}),
        kontaktZeile("k8", QJsonValue::Null, QJsonValue::Null, "0800 Service", {nummer("0800 1234567", "", true)}),
        kontaktZeile("k9", "Olga", "Ott", QJsonValue::Null, {nummer("0351 44556", "", true)}),
        kontaktZeile("k10", "Ben", "Berg", QJsonValue::Null, {nummer("0511 778899", "", true)}),
        kontaktZeile("k11", "Mia", "Maurer", QJsonValue::Null, {nummer("0711 121212", "", true)}),
    };
}

} // namespace

class TestPhoneBookScreenshots : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    void geladenMitAuswahl()
    {
        ScreenServiceRig s;
        s.service().seedRows("contacts", buch());
        QVERIFY(s.start());
        PhoneBookScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        screen.setAuswahl("k1");
        QVERIFY(kavorotest::saveScreenshots(screen, "telefonbuch-geladen"));
        screen.setAuswahl("k4");
        QVERIFY(kavorotest::saveScreenshots(screen, "telefonbuch-spam"));
    }

    void sucheOhneTreffer()
    {
        ScreenServiceRig s;
        s.service().seedRows("contacts", buch());
        QVERIFY(s.start());
        PhoneBookScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        screen.setSuche("Xaver");
        QVERIFY(kavorotest::saveScreenshots(screen, "telefonbuch-keine-treffer"));
    }

    void laedt()
    {
        ScreenServiceRig s;
        // Queued before start(), so the very first contacts request hangs and the book is still
        // empty while it loads.
        s.service().stallNext(kContacts);
        QVERIFY(s.start(false));
        PhoneBookScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QTRY_VERIFY(s.phone->kontakte().laeuftLaden());
        QVERIFY(kavorotest::saveScreenshots(screen, "telefonbuch-laedt"));
        // Released only after the picture is taken, since an answer would end the loading state.
        s.service().releaseStalled();
    }

    void fehler()
    {
        ScreenServiceRig s;
        s.service().failNext(kContacts, 500, "{}", 10);
        QVERIFY(s.start());
        PhoneBookScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        // Showing the screen can start another load, so the picture waits until the error state
        // has settled.
        QVERIFY(s.waitIdle());
        QVERIFY(kavorotest::saveScreenshots(screen, "telefonbuch-fehler"));
    }
};

QTEST_MAIN(TestPhoneBookScreenshots)
#include "tst_phonebook_screenshots.moc"
