// A number's way through the phone and back: what a person dials ("#5", "*31#") is what
// the call list, the failed-call notice and the notification show and what calling back
// dials again; only the URI carries the escaped form. Callers' URIs, and call lists stored
// with the escaped form, are read back as the numbers they stand for.

#include "call_rig.h"
#include "keyring_home.h"

#include "core/anrufe.h"
#include "domain/phone_number.h"
#include "ui/components/anruf_zeile_model.h"

#include <QFile>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;

class TestNumberRoundtrip : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

    static QString lastDialledUri(const CallRig &rig)
    {
        const auto calls = rig.engine.callsOf("ksip_call_make");
        return calls.isEmpty() ? QString() : calls.last().arguments.value(1).toString();
    }

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN a person dials a number and the call fails unanswered, then calls the entry back
    // THEN the notice and the entry show the number as dialled, and calling back dials the
    // same URI again.
    void dialledNumberComesBackAsDialled_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("uri");   // empty: refused before the stack
        QTest::addColumn<QString>("shown"); // the number in the notice and the call list

        // clang-format off
        QTest::newRow("service code with hash") << "#5" << "sip:%235@sip.example.org" << "#5";
        QTest::newRow("star and hash") << "*31#" << "sip:*31%23@sip.example.org" << "*31#";
        QTest::newRow("forwarding code") << "**21*0301234#" << "sip:**21*0301234%23@sip.example.org"
                                         << "**21*0301234#";
        QTest::newRow("written with brackets") << "(030) 765 43 21" << "sip:0307654321@sip.example.org"
                                               << "0307654321";
        QTest::newRow("national zero after the country code") << "+49 (0)30 7654321"
                                                              << "sip:+49307654321@sip.example.org"
                                                              << "+49307654321";
        QTest::newRow("percent is no digit") << "%5" << "" << "%5";
        QTest::newRow("an escape typed is not decoded") << "%23" << "" << "%23";
        QTest::newRow("refused text shown without its override")
            << QString::fromUtf8("0301234\u202Eabc") << "" << "0301234abc";
        // clang-format on
    }

    void dialledNumberComesBackAsDialled()
    {
        QFETCH(QString, typed);
        QFETCH(QString, uri);
        QFETCH(QString, shown);

        CallRig rig;
        Softphone &phone = rig.start();
        phone.anrufe().dial(typed);

        if (uri.isEmpty()) {
            QCOMPARE(rig.engine.count("ksip_call_make"), 0);
            QVERIFY(phone.anrufHinweis());
            QCOMPARE(phone.anrufHinweis()->titel, QStringLiteral("Rufnummer ungültig"));
            QCOMPARE(phone.anrufHinweis()->gegenstelle, shown);
            QVERIFY(phone.anrufliste().isEmpty());
            return;
        }
        QCOMPARE(lastDialledUri(rig), uri);
        const qint32 id = phone.calls().last().id;
        rig.raise(stateJson(id, "DISCONNECTED", false, 404, "Not Found", "<" + uri + ">"));

        QVERIFY(phone.anrufHinweis());
        QCOMPARE(phone.anrufHinweis()->titel, QStringLiteral("Rufnummer nicht vergeben"));
        QCOMPARE(phone.anrufHinweis()->gegenstelle, shown);
        QCOMPARE(phone.anrufliste().size(), 1);
        QCOMPARE(phone.anrufliste().first().nummer, shown);
        QVERIFY(rig.logLines().contains("Ausgehender Anruf an " + shown +
                                        " nicht zustande gekommen: Rufnummer "
                                        "nicht vergeben"));

        // Read back from the file, as after a restart, and called back from the row.
        const QList<Anruflisteneintrag> stored = Anruflisteneintrag::laden();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().nummer, shown);
        const std::optional<QString> rueckruf = rueckrufNummer(stored.first().nummer);
        QVERIFY(rueckruf);
        rig.engine.clearCalls();
        phone.anrufe().dial(*rueckruf);
        QCOMPARE(lastDialledUri(rig), uri);
    }

    // WHEN a caller's URI carries an escaped user part (or a display name with direction
    // overrides) and the call is missed
    // THEN the entry, the notification and the call-back see the number it stands for.
    void callerNumberIsUnescaped_data()
    {
        QTest::addColumn<QString>("remoteUri");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");        // who the notification names
        QTest::addColumn<QString>("callbackUri"); // empty: nothing to call back

        // clang-format off
        QTest::newRow("escaped star and hash") << "<sip:%2A31%23@pbx.example.org>" << "*31#" << "*31#"
                                               << "sip:*31%23@sip.example.org";
        QTest::newRow("escaped plus, lower case hex") << "<sip:%2b49301234567@pbx>" << "+49301234567"
                                                      << "+49301234567" << "sip:+49301234567@sip.example.org";
        QTest::newRow("plain number") << "sip:0301234@pbx" << "0301234" << "0301234"
                                      << "sip:0301234@sip.example.org";
        // The percent sign is shown; what is dialled back is its dialable part only.
        QTest::newRow("escaped percent") << "sip:100%25@pbx" << "100%" << "100%" << "sip:100@sip.example.org";
        QTest::newRow("broken escape kept as text") << "sip:12%G4@pbx" << "12%G4" << "12%G4"
                                                    << "sip:124@sip.example.org";
        QTest::newRow("override in the name and the number")
            << QString::fromUtf8("\"\u202EevE\u202C\" <sip:%E2%80%AE0301234@pbx>") << "0301234" << "evE"
            << "sip:0301234@sip.example.org";
        QTest::newRow("anonymous") << "\"Anonymous\" <sip:anonymous@anonymous.invalid>" << "anonymous"
                                   << "Anonymous" << "";
        // clang-format on
    }

    void callerNumberIsUnescaped()
    {
        QFETCH(QString, remoteUri);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, callbackUri);

        CallRig rig;
        Softphone &phone = rig.start();
        rig.raise(incomingJson(7, remoteUri));
        QCOMPARE(phone.calls().size(), 1);
        QCOMPARE(phone.calls().first().userPart(), number);
        rig.raise(stateJson(7, "DISCONNECTED", true, 487, "Request Terminated", remoteUri));

        QCOMPARE(phone.anrufliste().size(), 1);
        QCOMPARE(phone.anrufliste().first().art, Anruflisteneintrag::Art::Verpasst);
        QCOMPARE(phone.anrufliste().first().nummer, number);
        QVERIFY(rig.center);
        QVERIFY(!rig.center->added.isEmpty());
        const NotificationRequest &missed = rig.center->added.last();
        QCOMPARE(missed.userInfo.value(QStringLiteral("handle")).toString(), number);
        QVERIFY2(missed.body.contains(name), qPrintable(missed.body));
        for (const QString &line : rig.logLines())
            QVERIFY2(!line.contains(QChar(0x202E)) && !line.contains(QStringLiteral("%2")), qPrintable(line));

        rig.engine.clearCalls();
        if (const std::optional<QString> rueckruf = rueckrufNummer(phone.anrufliste().first().nummer))
            phone.anrufe().dial(*rueckruf);
        QCOMPARE(lastDialledUri(rig), callbackUri);
    }

    // WHEN a call list written with escaped numbers (and names with control characters) is read
    // THEN its entries show and dial the numbers; the file itself stays readable as it was.
    void storedEscapedEntriesReadAsNumbers()
    {
        CallRig rig;
        QDir().mkpath(QFileInfo(Anruflisteneintrag::speicherort()).absolutePath());
        QFile file(Anruflisteneintrag::speicherort());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"id":"6F1C4A1E-2B0B-4C55-9E37-0A5B7C1D2E3F","art":"ausgehend","nummer":"%235",)"
                   R"("zeitpunkt":"2026-12-15T09:00:00Z","dauer":0},)"
                   R"({"id":"7F1C4A1E-2B0B-4C55-9E37-0A5B7C1D2E3F","art":"verpasst","nummer":"%2A31%23",)"
                   R"("name":"\u202eanuJ\u200b ","zeitpunkt":"2026-12-15T08:00:00Z","dauer":0}])");
        file.close();

        const QList<Anruflisteneintrag> liste = Anruflisteneintrag::laden();
        QCOMPARE(liste.size(), 2);
        QCOMPARE(liste.at(0).nummer, QStringLiteral("#5"));
        QCOMPARE(liste.at(0).anzeige(), QStringLiteral("#5"));
        QCOMPARE(liste.at(1).nummer, QStringLiteral("*31#"));
        QCOMPARE(liste.at(1).name, std::optional<QString>(QStringLiteral("anuJ")));

        Softphone &phone = rig.start();
        phone.anrufe().dial(*rueckrufNummer(liste.at(0).nummer));
        QCOMPARE(lastDialledUri(rig), QStringLiteral("sip:%235@sip.example.org"));
    }
};

QTEST_GUILESS_MAIN(TestNumberRoundtrip)
#include "tst_number_roundtrip.moc"
