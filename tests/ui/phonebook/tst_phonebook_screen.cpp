// The phone book screen on a signed-in Softphone whose contact book loads from the fake
// service: loading, search, selection, the jump bar, calling and copying numbers, and when
// the screen asks the book to load.

#include "../screen_service_rig.h"

#include "ui/components/bereichskopf.h"
#include "ui/components/leerhinweis.h"
#include "ui/phonebook/kontakt_detail.h"
#include "ui/phonebook/kontakt_liste.h"
#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/components/neu_laden_knopf.h"
#include "ui/phonebook/phone_book_screen.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace kavoro;
using namespace screentest;

namespace {

const QString kContacts = QStringLiteral("/rest/v1/contacts");

QJsonArray kleinesBuch()
{
    return QJsonArray{
        kontaktZeile("k-mei", "Hans", "Meier", "Meier GmbH",
                     {nummer("030 1234567", "", true), nummer("0171 555", "mobil")}),
        kontaktZeile("k-ada", "Ada", "Adler", QJsonValue::Null, {nummer("+49 89 111", "Buero")}),
        kontaktZeile("k-spam", QJsonValue::Null, QJsonValue::Null, "Gewinnspiel AG", {nummer("0900 666", "", true)},
                     true),
        kontaktZeile("k-ohne", "Kim", "Ohne", QJsonValue::Null, {}),
    };
}

// `abschnitte` sections (A, B, C, ...) of `jeAbschnitt` contacts each.
QJsonArray buchMitAbschnitten(int abschnitte, int jeAbschnitt)
{
    QJsonArray rows;
    for (int a = 0; a < abschnitte; ++a)
        for (int i = 0; i < jeAbschnitt; ++i)
            rows.append(kontaktZeile(QStringLiteral("k-%1-%2").arg(a).arg(i), QStringLiteral("Vorname%1").arg(i),
                                     QString(QChar('A' + a)) + QStringLiteral("name%1").arg(i, 2, 10, QChar('0')),
                                     QJsonValue::Null,
                                     {nummer(QStringLiteral("030%1%2").arg(a).arg(i, 3, 10, QChar('0')), "", true)}));
    return rows;
}

QPoint mitteDerZeile(const PhoneBookScreen &screen, const QString &id)
{
    const int row = screen.listenModell().zeileVon(id);
    return screen.liste().visualRect(screen.listenModell().index(row)).center();
}

QString detailName(const PhoneBookScreen &screen)
{
    auto *label = screen.findChild<QLabel *>("detailName");
    return label && label->isVisible() ? label->text() : QString();
}

// Anna's phone with `kontakte` in her book, loaded, and the screen shown over it.
struct OffenesBuch {
    explicit OffenesBuch(const QJsonArray &kontakte) { rig.service().seedRows("contacts", kontakte); }

    bool oeffnen()
    {
        if (!rig.start()) return false;
        screen = std::make_unique<PhoneBookScreen>(*rig.phone);
        screen->resize(1120, 780);
        screen->show();
        return true;
    }

    ScreenServiceRig rig;
    std::unique_ptr<PhoneBookScreen> screen;
};

} // namespace

class TestPhoneBookScreen : public QObject {
    Q_OBJECT

    testsupport::AccountTestHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN the book has loaded THEN the header counts it and the list shows it; typing narrows
    // the list, and a search without match shows "Keine Treffer".
    void buchLaedtUndSucheEngtEin()
    {
        OffenesBuch buch(kleinesBuch());
        QVERIFY(buch.oeffnen());
        PhoneBookScreen &screen = *buch.screen;

        auto *kopf = screen.findChild<Bereichskopf *>("kopf");
        QVERIFY(kopf->untertitel()->startsWith(QString::fromUtf8("4 Kontakte · Stand ")));
        QCOMPARE(screen.listenModell().trefferAnzahl(), 4);
        QVERIFY(screen.liste().isVisible());

        auto *feld = screen.findChild<QLineEdit *>("suchText");
        QTest::keyClicks(feld, "mei");
        QCOMPARE(screen.suche(), "mei");
        QCOMPARE(screen.listenModell().trefferAnzahl(), 1);
        QVERIFY(screen.findChild<QAbstractButton *>("sucheLoeschen")->isVisible());

        feld->clear();
        QTest::keyClicks(feld, "0171");
        QCOMPARE(screen.listenModell().trefferAnzahl(), 1);
        QCOMPARE(screen.listenModell().index(1).data(KontaktListeModell::IdRolle).toString(), "k-mei");

        feld->clear();
        QTest::keyClicks(feld, "xyz");
        auto *hinweis = screen.findChild<Leerhinweis *>("listenHinweis");
        QVERIFY(hinweis->isVisible());
        QCOMPARE(hinweis->titel(), "Keine Treffer");
        QVERIFY(!hinweis->text());

        QTest::mouseClick(screen.findChild<QAbstractButton *>("sucheLoeschen"), Qt::LeftButton);
        QCOMPARE(screen.suche(), "");
        QCOMPARE(screen.listenModell().trefferAnzahl(), 4);
        QVERIFY(screen.liste().isVisible());
    }

    // WHEN a contact is selected and a search then hides its row THEN it stays selected and
    // its detail stays; clearing the search shows its row selected again.
    void auswahlUeberlebtDieSuche()
    {
        OffenesBuch buch(kleinesBuch());
        QVERIFY(buch.oeffnen());
        PhoneBookScreen &screen = *buch.screen;
        QVERIFY(screen.findChild<QWidget *>("detailHinweis")->isVisible());

        QTest::mouseClick(screen.liste().viewport(), Qt::LeftButton, {}, mitteDerZeile(screen, "k-mei"));
        QCOMPARE(screen.auswahl(), std::optional<QString>("k-mei"));
        QCOMPARE(detailName(screen), "Hans Meier");
        QCOMPARE(screen.findChild<QLabel *>("detailFirma")->text(), "Meier GmbH");
        QCOMPARE(screen.findChildren<NummernZeile *>().size(), 2);

        QTest::keyClicks(screen.findChild<QLineEdit *>("suchText"), "Adler");
        QCOMPARE(screen.listenModell().zeileVon("k-mei"), -1);
        QCOMPARE(screen.auswahl(), std::optional<QString>("k-mei"));
        QCOMPARE(detailName(screen), "Hans Meier");

        screen.setSuche(QString());
        const int row = screen.listenModell().zeileVon("k-mei");
        QVERIFY(screen.listenModell().index(row).data(KontaktListeModell::AusgewaehltRolle).toBool());
    }

    // The spam contact is marked in the detail; a contact without numbers says so.
    void detailSpamUndOhneNummer()
    {
        OffenesBuch buch(kleinesBuch());
        QVERIFY(buch.oeffnen());
        PhoneBookScreen &screen = *buch.screen;

        screen.setAuswahl("k-spam");
        QVERIFY(screen.findChild<QWidget *>("spamKapsel"));
        QVERIFY(!screen.findChild<QLabel *>("detailFirma"));
        screen.setAuswahl("k-ohne");
        QTRY_VERIFY(!screen.findChild<QWidget *>("spamKapsel"));
        QCOMPARE(screen.findChild<QLabel *>("keineRufnummer")->text(),
                 "Fuer diesen Kontakt ist keine Rufnummer hinterlegt.");
    }

    // WHEN the book has four sections THEN there is no jump bar; with five there is one key per
    // section, and a key scrolls its section's header to the top.
    void sprungleiste_data()
    {
        QTest::addColumn<int>("abschnitte");
        QTest::addColumn<bool>("leiste");
        QTest::newRow("four sections") << 4 << false;
        QTest::newRow("five sections") << 5 << true;
    }

    void sprungleiste()
    {
        QFETCH(int, abschnitte);
        QFETCH(bool, leiste);
        OffenesBuch buch(buchMitAbschnitten(abschnitte, 12));
        QVERIFY(buch.oeffnen());
        PhoneBookScreen &screen = *buch.screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        QCOMPARE(screen.listenModell().abschnitte().size(), abschnitte);
        QCOMPARE(screen.liste().sprungleiste() != nullptr, leiste);
        if (!leiste) return;
        const QList<QAbstractButton *> tasten =
            screen.liste().sprungleiste()->findChildren<QAbstractButton *>("sprungTaste");
        QStringList keys;
        for (auto *t : tasten) keys << t->text();
        QCOMPARE(keys, (QStringList{"A", "B", "C", "D", "E"}));
        QVERIFY(screen.liste().sprungleiste()->isVisible());

        QTest::mouseClick(tasten.at(3), Qt::LeftButton);
        const QModelIndex kopfD = screen.listenModell().index(screen.listenModell().abschnitte().at(3).kopfZeile);
        QTRY_COMPARE(screen.liste().visualRect(kopfD).top(), 0);
        QCOMPARE(screen.liste().angehefteterAbschnitt(), 3);

        // Any character typed hides the bar, spaces too.
        QTest::keyClicks(screen.findChild<QLineEdit *>("suchText"), " ");
        QCOMPARE(screen.listenModell().trefferAnzahl(), abschnitte * 12);
        QVERIFY(!screen.liste().sprungleiste());
    }

    // WHEN assistive technology reads the phone book THEN it finds every letter of the jump
    // bar as a button, and pressing one scrolls like a click; a row's action chooses the
    // contact, and the detail shows it.
    void zugangZuLeisteUndZeilen()
    {
        OffenesBuch buch(buchMitAbschnitten(5, 12));
        QVERIFY(buch.oeffnen());
        PhoneBookScreen &screen = *buch.screen;
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(screen.liste().sprungleiste());

        // Every showing element of the screen's accessibility tree, by name, as a screen reader walks it.
        QHash<QString, QAccessibleInterface *> knoepfe;
        std::function<void(QAccessibleInterface *, int)> gehe = [&](QAccessibleInterface *a, int tiefe) {
            if (!a || tiefe > 40) return;
            if (a->role() == QAccessible::Button && !a->state().invisible)
                knoepfe.insert(a->text(QAccessible::Name), a);
            for (int i = 0; i < a->childCount(); ++i) gehe(a->child(i), tiefe + 1);
        };
        gehe(QAccessible::queryAccessibleInterface(&screen), 0);
        for (const QString buchstabe : {"A", "B", "C", "D", "E"})
            QVERIFY2(knoepfe.contains(buchstabe), qPrintable(QStringList(knoepfe.keys()).join(',')));
        // The letters stand over the list's trailing edge, inside the visible list.
        const QRect liste(screen.liste().mapTo(&screen, QPoint(0, 0)), screen.liste().size());
        const QRect d = knoepfe.value("D")->rect();
        QVERIFY(QRect(screen.mapToGlobal(liste.topLeft()), liste.size()).contains(d));
        knoepfe.value("D")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        const QModelIndex kopfD = screen.listenModell().index(screen.listenModell().abschnitte().at(3).kopfZeile);
        QTRY_COMPARE(screen.liste().visualRect(kopfD).top(), 0);

        // The row's action.
        QAccessibleInterface *tabelle = QAccessible::queryAccessibleInterface(&screen.liste());
        QVERIFY(tabelle && tabelle->tableInterface());
        const int zeile = screen.listenModell().zeileVon("k-2-3");
        QAccessibleInterface *zelle = tabelle->tableInterface()->cellAt(zeile, 0);
        QVERIFY(zelle && zelle->actionInterface());
        QVERIFY(!zelle->actionInterface()->actionNames().isEmpty());
        zelle->actionInterface()->doAction(zelle->actionInterface()->actionNames().first());
        QCOMPARE(screen.auswahl(), std::optional<QString>("k-2-3"));
        QTRY_COMPARE(detailName(screen), QString("Vorname3 Cname03"));
    }

    // Double click, the context menu and the detail's buttons all pass the number as the book
    // stores it, never its display form.
    void anrufenMitGespeicherterNummer()
    {
        OffenesBuch buch(kleinesBuch());
        QVERIFY(buch.oeffnen());
        PhoneBookScreen &screen = *buch.screen;
        QSignalSpy anrufe(&screen, &PhoneBookScreen::anrufen);

        QTest::mouseDClick(screen.liste().viewport(), Qt::LeftButton, {}, mitteDerZeile(screen, "k-mei"));
        QCOMPARE(anrufe.size(), 1);
        QCOMPARE(anrufe.takeFirst().at(0).toString(), "030 1234567");
        QCOMPARE(screen.auswahl(), std::optional<QString>("k-mei"));

        // Without numbers a double click calls nothing.
        QTest::mouseDClick(screen.liste().viewport(), Qt::LeftButton, {}, mitteDerZeile(screen, "k-ohne"));
        QCOMPARE(anrufe.size(), 0);
        QVERIFY(!screen.kontaktMenue("k-ohne"));

        const auto menu = screen.kontaktMenue("k-mei");
        QVERIFY(menu);
        QStringList items;
        for (QAction *a : menu->actions()) items << a->text();
        QCOMPARE(items, (QStringList{"Anrufen: +49 301234567", "Anrufen: +49 171555"}));
        menu->actions().at(1)->trigger();
        QCOMPARE(anrufe.takeFirst().at(0).toString(), "0171 555");

        screen.setAuswahl("k-mei");
        const QList<NummernZeile *> zeilen = screen.findChildren<NummernZeile *>();
        QCOMPARE(zeilen.size(), 2);
        QCOMPARE(zeilen.at(0)->findChild<QLabel *>("nummernLabel")->text(), "Hauptnummer");
        QCOMPARE(zeilen.at(0)->findChild<QLabel *>("nummernText")->text(), "+49 301234567");
        QCOMPARE(zeilen.at(1)->findChild<QLabel *>("nummernLabel")->text(), "mobil");
        QTest::mouseClick(zeilen.at(1)->findChild<QAbstractButton *>("anrufenTaste"), Qt::LeftButton);
        QCOMPARE(anrufe.takeFirst().at(0).toString(), "0171 555");
        QGuiApplication::clipboard()->setText("vorher");
        QTest::mouseClick(zeilen.at(0)->findChild<QAbstractButton *>("kopierenTaste"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), "030 1234567");
        QVERIFY(anrufe.isEmpty());
    }

    // WHEN the screen is shown THEN it loads only a book that is stale; the reload button
    // always loads, and shows the spinner and cannot be pressed while the load runs.
    void ladenBeimZeigenUndNeuLaden()
    {
        ScreenServiceRig s;
        s.service().seedRows("contacts", kleinesBuch());
        QVERIFY(s.start());
        const int vorher = s.service().requestCount(kContacts);
        {
            PhoneBookScreen screen(*s.phone);
            screen.show();
            QVERIFY(!s.phone->kontakte().laeuftLaden());
        }
        QCOMPARE(s.service().requestCount(kContacts), vorher);

        s.rig.clock.advance(std::chrono::seconds(900));
        PhoneBookScreen screen(*s.phone);
        screen.resize(1120, 780);
        s.service().stallNext(kContacts);
        screen.show();
        QVERIFY(s.phone->kontakte().laeuftLaden());
        auto *knopf = screen.findChild<NeuLadenKnopf *>("aktualisierenKnopf");
        QVERIFY(knopf->dreht());
        QVERIFY(!knopf->isEnabled());
        // The list stays while the book reloads.
        QCOMPARE(screen.listenModell().trefferAnzahl(), 4);
        QTRY_COMPARE(s.service().stalledCount(), 1);
        s.service().releaseStalledWithAnswers();
        QVERIFY(s.waitIdle());
        QVERIFY(!knopf->dreht());
        QVERIFY(knopf->isEnabled());

        const int nachLaden = s.service().requestCount(kContacts);
        QTest::mouseClick(knopf, Qt::LeftButton);
        QVERIFY(s.waitIdle());
        QVERIFY(s.service().requestCount(kContacts) > nachLaden);
    }

    // WHEN the first load fails on an empty book THEN the subtitle is the error alone and the
    // list column shows "Keine Kontakte" without text.
    void fehlerBeiLeeremBuch()
    {
        ScreenServiceRig s;
        s.service().failNext(kContacts, 500, "{}", 10);
        QVERIFY(s.start());
        QTRY_COMPARE_WITH_TIMEOUT(s.phone->kontakte().zustand(), Kontaktbuch::Zustand::fehler, 20000);
        PhoneBookScreen screen(*s.phone);
        screen.resize(1120, 780);
        screen.show();
        QVERIFY(s.waitIdle());
        auto *kopf = screen.findChild<Bereichskopf *>("kopf");
        QCOMPARE(kopf->untertitel(), s.phone->kontakte().fehler());
        auto *hinweis = screen.findChild<Leerhinweis *>("listenHinweis");
        QVERIFY(hinweis->isVisible());
        QCOMPARE(hinweis->titel(), "Keine Kontakte");
        QVERIFY(!hinweis->text());
    }
};

QTEST_MAIN(TestPhoneBookScreen)
#include "tst_phonebook_screen.moc"
