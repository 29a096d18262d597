// The call list screen's rules without widgets: the filter, the day titles and sections with
// an injected time (also after the clock was set back), the empty hints and the trash button.

#include "ui/calllist/call_list_model.h"

#include <QtTest>

using namespace kavoro;
using namespace kavoro::anrufe;
using Art = Anruflisteneintrag::Art;

namespace {

// Wednesday, 3 December 2025, 10:30 local time.
const QDateTime kJetzt(QDate(2025, 12, 3), QTime(10, 30), Qt::LocalTime);

// Feeds hand-made call lists to plain functions and compares what they return: which entries a
// filter keeps, how a list falls into day sections, when the titles next change, and which numbers
// can be called back. Slots ending in _data supply the rows that Qt Test hands one by one to the
// slot of the same name. The current time is passed in, mostly as kJetzt, so results do not depend
// on the day of the run. eintrag and tag build the input, and form flattens sections into one
// comparable string.
Anruflisteneintrag eintrag(Art art, const QDateTime &zeitpunkt, const QString &nummer = "030123")
{
    return {QUuid::createUuid(), art, nummer, std::nullopt, zeitpunkt, 0};
}

// Counts days backwards from kJetzt, so a negative value lies in the future: 5 gives 28 November,
// -1 gives 4 December.
QDateTime tag(int tageZurueck, QTime zeit)
{
    return QDateTime(kJetzt.date().addDays(-tageZurueck), zeit, Qt::LocalTime);
}

// "Heute:2,Gestern:1" for the titles and sizes of the sections.
QString form(const QList<Tagesgruppe> &gruppen)
{
    // Good for comparing whole strings, not for splitting: a dated title has a comma of its own,
    // as in "Freitag, 28. November:2".
    QStringList out;
    for (const Tagesgruppe &g : gruppen) out.append(g.titel + ":" + QString::number(g.eintraege.size()));
    return out.join(",");
}

} // namespace

class TestCalllistModel : public QObject {
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QList<int>>("arten");
        // Holds positions in arten, not kinds of call.
        QTest::addColumn<QList<int>>("kept");
        const QList<int> all{int(Art::Eingehend), int(Art::Ausgehend), int(Art::Verpasst), int(Art::Abgewiesen)};
        QTest::newRow("Alle") << int(Filter::Alle) << all << QList<int>{0, 1, 2, 3};
        QTest::newRow("Verpasst keeps declined") << int(Filter::Verpasst) << all << QList<int>{2, 3};
        // Nothing is kept here, yet the list has two entries, so leerenEnabled must still be true
        // for it.
        QTest::newRow("Verpasst, only answered and outgoing")
            << int(Filter::Verpasst) << QList<int>{int(Art::Eingehend), int(Art::Ausgehend)} << QList<int>{};
        QTest::newRow("Verpasst keeps order")
            << int(Filter::Verpasst)
            << QList<int>{int(Art::Abgewiesen), int(Art::Eingehend), int(Art::Verpasst), int(Art::Abgewiesen)}
            << QList<int>{0, 2, 3};
    }

    void filter()
    {
        QFETCH(int, filter);
        QFETCH(QList<int>, arten);
        QFETCH(QList<int>, kept);
        QList<Anruflisteneintrag> liste;
        for (int art : arten) liste.append(eintrag(Art(art), kJetzt));
        // Entries are compared by id because the rest may be equal: in "Verpasst keeps order"
        // positions 0 and 3 are both declined calls with the same number and time, and only the
        // random id shows a swap.
        QList<QUuid> expected;
        for (int i : kept) expected.append(liste.at(i).id);
        QList<QUuid> got;
        for (const Anruflisteneintrag &e : gefiltert(liste, Filter(filter))) got.append(e.id);
        QCOMPARE(got, expected);
        // The trash button looks at the whole list.
        QCOMPARE(leerenEnabled(liste), !liste.isEmpty());
    }

    void dayTitles_data()
    {
        QTest::addColumn<QDateTime>("zeitpunkt");
        QTest::addColumn<QString>("titel");
        QTest::newRow("today, just after midnight") << tag(0, QTime(0, 0, 1)) << "Heute";
        QTest::newRow("today, later than now") << tag(0, QTime(23, 59)) << "Heute";
        // The calendar date decides, not the time elapsed: this is just 10 h 30 min 1 s before
        // kJetzt and still "Gestern", while 23:59 of the same day, over 13 hours ahead, is
        // "Heute".
        QTest::newRow("yesterday, late") << tag(1, QTime(23, 59, 59)) << "Gestern";
        QTest::newRow("yesterday, early") << tag(1, QTime(0, 0)) << "Gestern";
        // This class sets no default locale but expects German day and month names, so tagesTitel
        // must not take them from the system's language.
        QTest::newRow("two days ago") << tag(2, QTime(12, 0)) << "Montag, 1. Dezember";
        QTest::newRow("last year, no year shown")
            << QDateTime(QDate(2024, 12, 3), QTime(9, 0), Qt::LocalTime) << "Dienstag, 3. Dezember";
        QTest::newRow("tomorrow (clock set back)") << tag(-1, QTime(8, 0)) << "Donnerstag, 4. Dezember";
        QTest::newRow("given in UTC") << tag(0, QTime(12, 0)).toUTC() << "Heute";
    }

    void dayTitles()
    {
        QFETCH(QDateTime, zeitpunkt);
        QFETCH(QString, titel);
        QCOMPARE(tagesTitel(zeitpunkt, kJetzt), titel);
    }

    void sections_data()
    {
        QTest::addColumn<QList<QDateTime>>("zeiten");
        QTest::addColumn<QString>("sections");
        QTest::newRow("empty") << QList<QDateTime>{} << "";
        // A day without calls makes no section: after "Gestern" the list goes straight to the day
        // five days back.
        QTest::newRow("newest first") << QList<QDateTime>{tag(0, QTime(10, 0)), tag(0, QTime(9, 0)),
                                                          tag(1, QTime(18, 0)), tag(5, QTime(8, 0)),
                                                          tag(5, QTime(7, 0))}
                                      << "Heute:2,Gestern:1,Freitag, 28. November:2";
        // The clock was set back to yesterday for a while: the runs stay in list order,
        // nothing is merged into the earlier section of the same day.
        QTest::newRow("clock set back") << QList<QDateTime>{tag(0, QTime(10, 0)), tag(1, QTime(9, 0)),
                                                            tag(0, QTime(9, 30)), tag(0, QTime(9, 0))}
                                        << "Heute:1,Gestern:1,Heute:2";
        // The same pattern without today or yesterday: 3, 4 and 3 days back give three sections,
        // because only neighbours in the list are joined. The first and last share a title.
        QTest::newRow("same day apart by another")
            << QList<QDateTime>{tag(3, QTime(10, 0)), tag(4, QTime(9, 0)), tag(3, QTime(9, 0))}
            << "Sonntag, 30. November:1,Samstag, 29. November:1,"
               "Sonntag, 30. November:1";
    }

    void sections()
    {
        QFETCH(QList<QDateTime>, zeiten);
        QFETCH(QString, sections);
        QList<Anruflisteneintrag> liste;
        for (const QDateTime &z : zeiten) liste.append(eintrag(Art::Eingehend, z));
        const QList<Tagesgruppe> gruppen = tagesAbschnitte(liste, kJetzt);
        QCOMPARE(form(gruppen), sections);

        // Every entry exactly once, in list order, and every section with a key of its own.
        QList<QUuid> flat;
        QSet<QString> keys;
        for (const Tagesgruppe &g : gruppen) {
            keys.insert(g.schluessel);
            for (const Anruflisteneintrag &e : g.eintraege) flat.append(e.id);
        }
        QList<QUuid> ids;
        for (const Anruflisteneintrag &e : liste) ids.append(e.id);
        QCOMPARE(flat, ids);
        // The set drops duplicates, so a shared key makes it smaller than the list of sections. In
        // "clock set back" two sections are called "Heute"; a key made of the day alone would give
        // 2 keys for 3 sections.
        QCOMPARE(keys.size(), gruppen.size());
    }

    // The titles depend on the time given, not on when they are computed.
    void titlesFollowInjectedTime()
    {
        const QList<Anruflisteneintrag> liste{eintrag(Art::Verpasst, tag(0, QTime(9, 0))),
                                              eintrag(Art::Verpasst, tag(1, QTime(9, 0)))};
        QCOMPARE(form(tagesAbschnitte(liste, kJetzt)), QString("Heute:1,Gestern:1"));
        // Now is 4 December: the entry of the 3rd moves to "Gestern", and that of the 2nd, now two
        // days back, gets its date.
        QCOMPARE(form(tagesAbschnitte(liste, kJetzt.addDays(1))), QString("Gestern:1,Dienstag, 2. Dezember:1"));
        // Set back before the entries: they lie in the future and carry their dates.
        QCOMPARE(form(tagesAbschnitte(liste, kJetzt.addDays(-3))),
                 QString("Mittwoch, 3. Dezember:1,Dienstag, 2. Dezember:1"));
    }

    void nextDayChange_data()
    {
        QTest::addColumn<QDateTime>("jetzt");
        QTest::addColumn<QDateTime>("wechsel");
        const QDateTime mitternacht(kJetzt.date().addDays(1), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("morning") << kJetzt << mitternacht;
        QTest::newRow("one second before midnight") << mitternacht.addSecs(-1) << mitternacht;
        // The change has to lie strictly ahead: asked at 4 December 00:00, the answer is 5
        // December 00:00, not the moment given.
        QTest::newRow("at midnight: the next one") << mitternacht << mitternacht.addDays(1);
        // QDateTime compares points in time, so the expected local midnight matches whatever time
        // zone the result is expressed in.
        QTest::newRow("given in UTC") << kJetzt.toUTC() << mitternacht;
        QTest::newRow("end of the year") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::LocalTime)
                                         << QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime);
    }

    // The titles change at the start of the next local day, and there the titles computed
    // anew differ from those a moment before.
    void nextDayChange()
    {
        QFETCH(QDateTime, jetzt);
        QFETCH(QDateTime, wechsel);
        const QDateTime naechster = naechsterTageswechsel(jetzt);
        QCOMPARE(naechster, wechsel);
        QVERIFY(naechster > jetzt);
        // One millisecond before the change, for kJetzt 3 December 23:59:59.999. Seen from itself
        // this moment is "Heute", seen from the change it is "Gestern", which proves that the
        // title turns exactly there and not a little later.
        const QDateTime zuvor = naechster.addMSecs(-1);
        QCOMPARE(tagesTitel(zuvor, zuvor), QString("Heute"));
        QCOMPARE(tagesTitel(zuvor, naechster), QString("Gestern"));
    }

    // leerhinweis is given the filter but not the list, so whoever shows the hint has to find out
    // for itself that no rows are left.
    void emptyHints()
    {
        const Leerhinweis alle = leerhinweis(Filter::Alle);
        QCOMPARE(alle.titel, QString("Noch keine Anrufe"));
        QCOMPARE(alle.symbol, QString("clock"));
        const Leerhinweis verpasst = leerhinweis(Filter::Verpasst);
        QCOMPARE(verpasst.titel, QString("Keine verpassten Anrufe"));
        QCOMPARE(verpasst.symbol, QString("phone.arrow.down.left"));
        QCOMPARE(alle.text, QString("Die Liste wird nur auf diesem Computer gefuehrt und beim Abmelden geleert."));
        QCOMPARE(verpasst.text, alle.text);
        QCOMPARE(filterTitel(Filter::Alle), QString("Alle"));
        QCOMPARE(filterTitel(Filter::Verpasst), QString("Verpasst"));
    }

    void callBackNeedsADialableNumber_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<bool>("kann");
        QTest::newRow("number") << "+49 30 1234" << true;
        QTest::newRow("extension") << "21" << true;
        QTest::newRow("anonymous") << "anonymous" << false;
        QTest::newRow("empty") << "" << false;
    }

    void callBackNeedsADialableNumber()
    {
        QFETCH(QString, nummer);
        QFETCH(bool, kann);
        // Kind and time are the same in every row, so the number alone decides; spaces and a
        // leading plus do not stand in the way.
        QCOMPARE(kannAnrufen(eintrag(Art::Verpasst, kJetzt, nummer)), kann);
    }
};

// Starts a QCoreApplication without a GUI, so the functions tested here must not come to need
// widgets, fonts or pixmaps.
QTEST_GUILESS_MAIN(TestCalllistModel)
#include "tst_calllist_model.moc"
