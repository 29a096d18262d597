// The call list on its own, in virtual time, with its file in a data folder of its own:
// the entry a gone call leaves, the newest 200 kept (also in the file), and clearing.

#include "virtual_clock.h"

#include "core/anrufliste.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavoro;
using testsupport::VirtualClock;

Q_DECLARE_METATYPE(kavoro::Anruflisteneintrag::Art)

namespace {

struct ListRig {
    ListRig()
    {
        // The list's file lives in the data folder; every rig has its own.
        qputenv("KAVORO_DATA_DIR", dir.filePath("data").toUtf8());
    }

    QTemporaryDir dir;
    VirtualClock clock;
    QStringList lines;
    QHash<QString, QString> kontakte{{"0301234", "Bert"}};
    Anrufliste liste{clock, [this](const QString &line) { lines.append(line); },
                     [this](const QString &nummer) {
                         return kontakte.contains(nummer) ? std::optional<QString>(kontakte.value(nummer))
                                                          : std::nullopt;
                     }};
};

} // namespace

class TestAnrufliste : public QObject {
    Q_OBJECT

private slots:
    // WHEN a call has gone THEN its entry comes first: its kind, the number of the other
    // party, the contact's name for it, now, and the time since it was connected.
    void entryOfAGoneCall_data()
    {
        QTest::addColumn<QString>("remoteUri");
        QTest::addColumn<int>("connectedSecondsAgo"); // -1: never connected
        QTest::addColumn<Anruflisteneintrag::Art>("art");
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<qint64>("dauer");

        QTest::newRow("a contact, connected")
            << "<sip:0301234@sip.example.org>" << 95 << Anruflisteneintrag::Art::Ausgehend << "0301234"
            << std::optional<QString>("Bert") << qint64(95);
        QTest::newRow("no contact, missed")
            << "\"Anna\" <sip:0309999@sip.example.org>" << -1 << Anruflisteneintrag::Art::Verpasst << "0309999"
            << std::optional<QString>() << qint64(0);
        QTest::newRow("connected just now") << "sip:0301234@sip.example.org" << 0 << Anruflisteneintrag::Art::Eingehend
                                            << "0301234" << std::optional<QString>("Bert") << qint64(0);
    }

    void entryOfAGoneCall()
    {
        QFETCH(QString, remoteUri);
        QFETCH(int, connectedSecondsAgo);
        QFETCH(Anruflisteneintrag::Art, art);
        QFETCH(QString, nummer);
        QFETCH(std::optional<QString>, name);
        QFETCH(qint64, dauer);

        ListRig r;
        ActiveCall call;
        call.remoteUri = remoteUri;
        if (connectedSecondsAgo >= 0) {
            call.connectedAt = r.clock.now();
            r.clock.advance(std::chrono::seconds(connectedSecondsAgo));
        }
        QSignalSpy changed(&r.liste, &Anrufliste::changed);
        r.liste.hinzufuegen(Anruflisteneintrag::Art::Abgewiesen, ActiveCall{});
        r.liste.hinzufuegen(art, call);

        QCOMPARE(changed.size(), 2);
        QCOMPARE(r.liste.eintraege().size(), 2);
        const Anruflisteneintrag eintrag = r.liste.eintraege().first();
        QCOMPARE(eintrag.art, art);
        QCOMPARE(eintrag.nummer, nummer);
        QCOMPARE(eintrag.name, name);
        QCOMPARE(eintrag.zeitpunkt, r.clock.now());
        QCOMPARE(eintrag.dauer, dauer);
        QVERIFY(eintrag.id != r.liste.eintraege().last().id);
        // Saved at once: a list loaded from the file has the same entries.
        Anrufliste geladen(r.clock, {}, {});
        geladen.laden();
        QCOMPARE(geladen.eintraege(), r.liste.eintraege());
    }

    void keepsTheNewest200()
    {
        ListRig r;
        ActiveCall call;
        call.remoteUri = "<sip:0301234@sip.example.org>";
        for (int i = 0; i < 201; ++i) r.liste.hinzufuegen(Anruflisteneintrag::Art::Ausgehend, call);
        const QUuid newest = r.liste.eintraege().first().id;
        QCOMPARE(r.liste.eintraege().size(), 200);
        const QList<Anruflisteneintrag> stored = Anruflisteneintrag::laden();
        QCOMPARE(stored.size(), 200);
        QCOMPARE(stored.first().id, newest);
    }

    // WHEN the list is replaced (the screen's clearing) THEN the file stays; WHEN it is
    // cleared for another user THEN the file goes too.
    void replacingAndClearing()
    {
        ListRig r;
        ActiveCall call;
        call.remoteUri = "<sip:0301234@sip.example.org>";
        r.liste.hinzufuegen(Anruflisteneintrag::Art::Ausgehend, call);

        r.liste.setEintraege({});
        QVERIFY(r.liste.eintraege().isEmpty());
        QCOMPARE(Anruflisteneintrag::laden().size(), 1);

        r.liste.laden();
        QCOMPARE(r.liste.eintraege().size(), 1);
        QSignalSpy changed(&r.liste, &Anrufliste::changed);
        r.liste.loeschen();
        QCOMPARE(changed.size(), 1);
        QVERIFY(r.liste.eintraege().isEmpty());
        QVERIFY(Anruflisteneintrag::laden().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAnrufliste)
#include "tst_anrufliste.moc"
