// Dial-job rows and answers as the service sends them, the cleaning of a row into a job that
// may be dialled (identifier, number, names), and the four requests on the wire against the
// fake service.

#include "await_result.h"
#include "fake_dialjobs.h"
#include "fake_realtime.h"
#include "fake_service.h"
#include "test_session_source.h"
#include "virtual_clock.h"

#include "features/waehlauftrag.h"
#include "features/waehlauftrag_claim_antwort.h"
#include "features/waehlauftrag_status.h"
#include "features/waehlauftrag_status_antwort.h"
#include "features/waehlauftrag_zeile.h"
#include "features/waehlauftrag_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kavoro;
using testsupport::AwaitResult;
using testsupport::FakeDialJobs;
using Auftrag = WaehlauftragClaimAntwort::Auftrag;

namespace {

// A null string in a data table stands for an absent value, an empty one for a value that is
// present but empty. QString() gives nullopt, while "" gives an optional holding "". The test of
// isNull rather than isEmpty keeps the two cases apart, which the row "empty text is sent" depends
// on.
std::optional<QString> opt(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// The identifier is fixed and well formed, so a refusal of such a row comes from what the test
// itself changes. Without a second argument the canonical number is absent, not empty.
Auftrag rowWith(const QString &nummer, const QString &kanonisch = QString())
{
    Auftrag row;
    row.id = QStringLiteral("7d444840-9dc0-11d1-b245-5ffdce74fad2");
    row.zielNummer = nummer;
    row.zielNummerKanonisch = opt(kanonisch);
    return row;
}

// Text that does not parse, or whose top level is not an object, comes back as an object without
// keys. A table row that expects decoding to fail must therefore be well-formed JSON, or it would
// pass for the wrong reason.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Qt Test runs each slot ending in _data first, to fill a table, and then the slot of the same
// name once per table row, where QFETCH reads the columns by name. The slots without such a
// partner run once.
class TestWaehlauftragRecords : public QObject {
    Q_OBJECT

private slots:
    void numberIsSanitised_data();
    void numberIsSanitised();
    void namesAreCleanedAndCut_data();
    void namesAreCleanedAndCut();
    void identifierMustBeAStrictUuid_data();
    void identifierMustBeAStrictUuid();
    void rowGivesJob();
    void answersDecode_data();
    void answersDecode();

    void requestsOnTheWire();
    void statusBody_data();
    void statusBody();
    void undecodableAnswersAreNetworkFailures_data();
    void undecodableAnswersAreNetworkFailures();
};

void TestWaehlauftragRecords::numberIsSanitised_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // null: no number

    // clang-format off
    QTest::newRow("written with separators") << "+49 (0)30 / 123-45 67" << "+490301234567";
    // A plus sign is kept only as the very first character of the input. The space in front of it
    // is enough to lose it, so the result begins with 49 and not +49.
    QTest::newRow("space before plus") << " +49 30 1234567" << "49301234567";
    // A plus sign further in is dropped like a separator, and the digits on both sides close up:
    // 030 and 1234 become 0301234.
    QTest::newRow("plus between digits") << "030+1234" << "0301234";
    // clang-format on
    QTest::newRow("plus and one digit") << "+1" << QString();
    // The minimum is two digits, and a plus sign does not help to reach it: "+1" is refused just
    // as "7" is, while "42" passes.
    QTest::newRow("one digit") << "7" << QString();
    // clang-format off
    QTest::newRow("two digits") << "42" << "42";
    // clang-format on
    QTest::newRow("40 characters") << "+" + QString(39, u'1') << "+" + QString(39, u'1');
    // The plus sign does count towards the upper limit of 40 characters. A plus with 39 digits
    // makes 40 and passes; with 40 digits it makes 41 and is refused, not cut, since a shortened
    // number would reach somebody else.
    QTest::newRow("41 characters") << "+" + QString(40, u'1') << QString();
    QTest::newRow("41 digits") << QString(41, u'5') << QString();
    // The limit applies to the cleaned number. The input has 43 characters, but 40 remain once the
    // spaces and the hyphen are gone.
    QTest::newRow("separators do not count") << QString(40, u'5') + " - " << QString(40, u'5');
    // clang-format off
    QTest::newRow("star and hash dropped") << "*31#0301234" << "310301234";
    // clang-format on
    // Digits of other scripts are the same digits, dialled as ASCII; none is lost.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("٠٣٠١٢٣٤") << "0301234";
    QTest::newRow("full-width digits mixed") << QString::fromUtf8("+49 ３０ 1234567") << "+49301234567";
    QTest::newRow("eastern arabic-indic with plus") << QString::fromUtf8("+۴۹ ۳۰ ۱۲۳") << "+4930123";
    // The first two digits lie outside the basic plane, so each takes two UTF-16 units. Reading
    // unit by unit would see surrogates instead of digits; reading by code point gives 0 and 3,
    // and the ASCII 0 follows.
    QTest::newRow("non-BMP digits") << QString::fromUtf8("\U0001D7D8\U0001D7DB0") << "030";
    // A numeric sign without a digit of its own cannot be dialled; dropping it would dial
    // another number, so there is none.
    QTest::newRow("fraction and superscript") << QString::fromUtf8("½²1") << QString();
    QTest::newRow("fraction inside a number") << QString::fromUtf8("0301234½") << QString();
    QTest::newRow("circled digit") << QString::fromUtf8("030①") << QString();
    // The escape takes exactly four hex digits, so the text is 1, a combining tilde and 2. The
    // mark makes the whole input unusable; it is not skipped to give 12.
    QTest::newRow("digit with combining mark") << QString::fromUtf8("1\u03032") << QString();
    QTest::newRow("letters only") << "Zentrale" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestWaehlauftragRecords::numberIsSanitised()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeZielNummer(input), opt(expected));
}

void TestWaehlauftragRecords::namesAreCleanedAndCut_data()
{
    QTest::addColumn<QString>("anzeigename"); // null: absent
    QTest::addColumn<QString>("quelle");      // null: absent
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedQuelle");

    const QString family = QString::fromUtf8("👨‍👩‍👧");
    QTest::newRow("absent stays absent") << QString() << QString() << QString() << QString();
    // clang-format off
    QTest::newRow("only white space") << " \n\r\u3000 " << "\t " << QString() << QString();
    QTest::newRow("outer spaces and zero-width space")
        << QString::fromUtf8("  Erika\u200B Muster  ") << " CRM " << "Erika Muster" << "CRM";
    // Control characters are removed, not replaced by a space, so the words on both sides run
    // together. The ordinary space inside "Erika Muster" in the row above stays.
    QTest::newRow("line break and tab join words") << "Erika\nMuster" << "Web\tFormular" << "ErikaMuster"
                                                   << "WebFormular";
    QTest::newRow("direction marks and soft hyphen") << QString::fromUtf8("\u202EAnna\u00AD\u200E") << "x"
                                                     << "Anna" << "x";
    // clang-format on
    QTest::newRow("cut to 120 and 60") << QString(130, u'n') << QString(70, u'q') << QString(120, u'n')
                                       << QString(60, u'q');
    // A family emoji is one character of five scalars; the cut does not split it. Its joiners
    // are format characters, so they go with the cleaning and it falls apart into three.
    QTest::newRow("graphemes count, not units")
        << QString(119, u'a') + QString::fromUtf8("é") + "b" << QString(59, u'b') + QString::fromUtf8("ü") + "c"
        << QString(119, u'a') + QString::fromUtf8("é") << QString(59, u'b') + QString::fromUtf8("ü");
    QTest::newRow("joiners are format characters") << family << QString() << QString::fromUtf8("👨👩👧") << QString();
}

void TestWaehlauftragRecords::namesAreCleanedAndCut()
{
    QFETCH(QString, anzeigename);
    QFETCH(QString, quelle);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedQuelle);

    // The number is diallable, so the row always gives a job and the names alone are under test. A
    // bad name never costs the job; it only leaves the field empty.
    Auftrag row = rowWith("030 1234567");
    row.anzeigename = opt(anzeigename);
    // The source text sits inside the context object. A null column leaves out the whole context,
    // so those rows also cover a job that came without one.
    if (!quelle.isNull()) row.kontext = WaehlauftragClaimAntwort::Kontext{quelle};
    const std::optional<Waehlauftrag> job = waehlauftragAusZeile(row);
    QVERIFY(job);
    // A name of which nothing is left after cleaning must be nullopt, not an empty string: opt
    // turns the null in the table into nullopt, and an optional holding "" would not be equal to
    // it.
    QCOMPARE(job->anzeigename, opt(expectedName));
    QCOMPARE(job->quelle, opt(expectedQuelle));
}

void TestWaehlauftragRecords::identifierMustBeAStrictUuid_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");

    QTest::newRow("lower case") << "7d444840-9dc0-11d1-b245-5ffdce74fad2" << true;
    QTest::newRow("upper case") << "7D444840-9DC0-11D1-B245-5FFDCE74FAD2" << true;
    // QUuid::fromString accepts the form with braces, so the strict check cannot rest on that
    // function alone.
    QTest::newRow("braces") << "{7d444840-9dc0-11d1-b245-5ffdce74fad2}" << false;
    QTest::newRow("trailing text") << "7d444840-9dc0-11d1-b245-5ffdce74fad2x" << false;
    QTest::newRow("header injection") << "7d444840-9dc0-11d1-b245-5ffdce74fad2\r\nX-Evil: 1" << false;
    QTest::newRow("leading space") << " 7d444840-9dc0-11d1-b245-5ffdce74fad2" << false;
    // All 32 hex digits are there and correct, but the hyphens are part of the required form.
    QTest::newRow("without hyphens") << "7d4448409dc011d1b2455ffdce74fad2" << false;
    QTest::newRow("not hex") << "7d444840-9dc0-11d1-b245-5ffdce74fag2" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWaehlauftragRecords::identifierMustBeAStrictUuid()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    // The same table row checks the parser by itself and then the conversion of a whole row, so
    // the two cannot drift apart on what counts as an identifier.
    QCOMPARE(parseStrictUuid(id).has_value(), valid);
    Auftrag row = rowWith("0301234567");
    row.id = id;
    WaehlauftragMangel mangel{};
    const std::optional<Waehlauftrag> job = waehlauftragAusZeile(row, &mangel);
    QCOMPARE(job.has_value(), valid);
    if (valid) {
        // Case is accepted on the way in but not preserved: 7D444840 in the row is written as
        // 7d444840 afterwards.
        QCOMPARE(uuidText(job->id), id.toLower());
    } else {
        // The number in this row is valid, so the identifier is the only possible reason for the
        // refusal.
        QCOMPARE(mangel, WaehlauftragMangel::KeineUuid);
    }
}

void TestWaehlauftragRecords::rowGivesJob()
{
    // The canonical number wins; an unusable canonical number is not replaced by the entered one.
    Auftrag row = rowWith("030 1234567", "+49301234567");
    row.laeuftAbAm = QDateTime(QDate(2026, 3, 4), QTime(9, 15), QTimeZone::utc());
    std::optional<Waehlauftrag> job = waehlauftragAusZeile(row);
    QVERIFY(job);
    QCOMPARE(job->zielNummer, "+49301234567");
    QCOMPARE(job->laeuftAbAm, row.laeuftAbAm);
    QCOMPARE(job->anzeigename, std::nullopt);

    row.zielNummerKanonisch = QStringLiteral("Zentrale");
    WaehlauftragMangel mangel{};
    QCOMPARE(waehlauftragAusZeile(row, &mangel), std::nullopt);
    QCOMPARE(mangel, WaehlauftragMangel::NummerNichtWaehlbar);

    // The entered number is used only when the canonical one is absent. It goes through the same
    // cleaning, so "030 1234567" loses its space.
    row.zielNummerKanonisch.reset();
    job = waehlauftragAusZeile(row);
    QVERIFY(job);
    QCOMPARE(job->zielNummer, "0301234567");
}

void TestWaehlauftragRecords::answersDecode_data()
{
    QTest::addColumn<QByteArray>("claim");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("hasAuftrag");

    // A missing auftrag key and an explicit null, as in the next row, both decode to an answer
    // without a row. Whether the claim was won does not decide this.
    QTest::newRow("lost, no auftrag") << QByteArray(R"({"gewonnen":false,"status":"beansprucht"})") << true << false;
    QTest::newRow("won, auftrag null") << QByteArray(R"({"gewonnen":true,"status":"beansprucht","auftrag":null})")
                                       << true << false;
    QTest::newRow("won with row")
        << QByteArray(R"({"gewonnen":true,"status":"beansprucht","auftrag":{"id":"a","ziel_nummer":"12",)"
                      R"("laeuft_ab_am":"2026-03-04T09:15:00.5+01:00","kontext":{"andere":1},"neu":true}})")
        << true << true;
    QTest::newRow("without status") << QByteArray(R"({"gewonnen":true})") << false << false;
    QTest::newRow("status not text") << QByteArray(R"({"gewonnen":true,"status":1})") << false << false;
    QTest::newRow("row without number") << QByteArray(
                                               R"({"gewonnen":true,"status":"beansprucht","auftrag":{"id":"a"}})")
                                        << false << false;
    QTest::newRow("expiry not ISO-8601")
        << QByteArray(
               R"({"gewonnen":true,"status":"x","auftrag":{"id":"a","ziel_nummer":"1","laeuft_ab_am":"morgen"}})")
        << false << false;
    QTest::newRow("quelle not text")
        << QByteArray(R"({"gewonnen":true,"status":"x","auftrag":{"id":"a","ziel_nummer":"1","kontext":{"quelle":5}}})")
        << false << false;
}

void TestWaehlauftragRecords::answersDecode()
{
    QFETCH(QByteArray, claim);
    QFETCH(bool, decodes);
    QFETCH(bool, hasAuftrag);
    const std::optional<WaehlauftragClaimAntwort> answer = WaehlauftragClaimAntwort::fromJson(json(claim));
    QCOMPARE(answer.has_value(), decodes);
    // For an answer that must not decode, nothing is left to compare, and reading through the
    // empty optional below would be undefined.
    if (!answer) return;
    QCOMPARE(answer->auftrag.has_value(), hasAuftrag);
    if (hasAuftrag) {
        // The text says 09:15:00.5 at an offset of one hour, which is 08:15:00.500 in UTC. Both
        // the offset and the fraction of a second have to survive decoding.
        QCOMPARE(answer->auftrag->laeuftAbAm, QDateTime(QDate(2026, 3, 4), QTime(8, 15, 0, 500), QTimeZone::utc()));
        QVERIFY(answer->auftrag->kontext);
        // The context holds only a key the decoder does not know. It still counts as present, just
        // without a source, and the unknown key "neu" in the row does no harm either.
        QCOMPARE(answer->auftrag->kontext->quelle, std::nullopt);
    }
}

// The four requests with the identifier in lower case even when the row had upper case.
void TestWaehlauftragRecords::requestsOnTheWire()
{
    // The quarter second is there on purpose: the expiry filter below must read 09:15:00Z, with
    // the fraction dropped.
    testsupport::VirtualClock clock(QDateTime(QDate(2026, 3, 4), QTime(9, 15, 0, 250), QTimeZone::utc()));
    testsupport::FakeService service;
    testsupport::FakeRealtime realtime(service);
    FakeDialJobs jobs(service, realtime, clock);
    testsupport::TestSessionSource sessions(service.client(clock));
    service.addUser("anna@example.de", "pw", "user-anna");
    sessions.session = service.issueSession("user-anna", clock.now().addSecs(3600));

    QJsonObject row = jobs.newJob("user-anna");
    // The stored row has the identifier in upper case. QUuid keeps no case, so the lower case
    // expected below comes from how the requests write it.
    row.insert("id", row.value("id").toString().toUpper());
    jobs.seed(row);
    const QUuid id = QUuid::fromString(row.value("id").toString());
    const QString lower = row.value("id").toString().toLower();

    // The callback fills this object later, so result() may be read only after wait() has returned
    // true.
    AwaitResult<QList<WaehlauftragZeile>> open;
    waehlauftrag_service::offeneAuftraegeLesen(sessions, clock.now(), &service, open.callback());
    QVERIFY(open.wait());
    QVERIFY(open.result().ok());
    QCOMPARE(open.result().value().size(), 1);
    // The list read asks for identifiers only. The remaining columns come with the single read
    // that follows.
    QCOMPARE(service.lastRequest(FakeDialJobs::readPath).rawQuery,
             "select=id&status=eq.offen&laeuft_ab_am=gt.2026-03-04T09:15:00Z&order=created_at.asc&limit=5");

    // This read filters on the open status, so it has to come before the claim.
    AwaitResult<QList<Auftrag>> single;
    waehlauftrag_service::einzelAuftragLesen(sessions, id, &service, single.callback());
    QVERIFY(single.wait());
    QVERIFY(single.result().ok());
    QCOMPARE(single.result().value().size(), 1);
    QCOMPARE(single.result().value().first().anzeigename, "Erika Mustermann");
    QCOMPARE(service.lastRequest(FakeDialJobs::readPath).query().toString(QUrl::FullyDecoded),
             "select=id,ziel_nummer,ziel_nummer_kanonisch,anzeigename,laeuft_ab_am,kontext&id=eq." + lower +
                 "&status=eq.offen&limit=1");

    AwaitResult<WaehlauftragClaimAntwort> claim;
    waehlauftrag_service::beanspruchen(sessions, id, "geraet-1", &service, claim.callback());
    QVERIFY(claim.wait());
    QVERIFY(claim.result().ok());
    QVERIFY(claim.result().value().gewonnen);
    QCOMPARE(service.lastRequest(FakeDialJobs::claimPath).json(),
             (QJsonObject{{"p_auftrag_id", lower}, {"p_geraete_id", "geraet-1"}}));

    AwaitResult<WaehlauftragStatusAntwort> status;
    waehlauftrag_service::statusMelden(sessions, id, WaehlauftragStatus::Gestartet, std::nullopt, &service,
                                       status.callback());
    QVERIFY(status.wait());
    QVERIFY(status.result().ok());
    // Without an error text the key p_fehler is left out altogether, not sent as null.
    QCOMPARE(service.lastRequest(FakeDialJobs::statusPath).json(),
             (QJsonObject{{"p_auftrag_id", lower}, {"p_status", "gestartet"}}));
    QCOMPARE(jobs.status(lower), "gestartet");
}

void TestWaehlauftragRecords::statusBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("fehler"); // null: none
    QTest::addColumn<QJsonObject>("expected");

    const QString id = QStringLiteral("7d444840-9dc0-11d1-b245-5ffdce74fad2");
    // One visible character made of two code points, which is four UTF-16 units.
    const QString thumbs = QString::fromUtf8("👍🏽");
    QString thumbs200;
    QString thumbs250;
    // The input grows to 250 characters or 1000 units, the expected text to 200 characters or 800
    // units. A cut at 200 units would leave only 50 thumbs.
    for (int i = 0; i < 250; ++i) {
        if (i < 200) thumbs200 += thumbs;
        thumbs250 += thumbs;
    }
    QTest::newRow("gestartet: two keys") << int(WaehlauftragStatus::Gestartet) << QString()
                                         << QJsonObject{{"p_auftrag_id", id}, {"p_status", "gestartet"}};
    QTest::newRow("250 characters cut to 200")
        << int(WaehlauftragStatus::Fehlgeschlagen) << QString(250, u'x')
        << QJsonObject{{"p_auftrag_id", id}, {"p_status", "fehlgeschlagen"}, {"p_fehler", QString(200, u'x')}};
    QTest::newRow("characters, not code units")
        << int(WaehlauftragStatus::Abgebrochen) << thumbs250
        << QJsonObject{{"p_auftrag_id", id}, {"p_status", "abgebrochen"}, {"p_fehler", thumbs200}};
    QTest::newRow("empty text is sent") << int(WaehlauftragStatus::Abgebrochen) << ""
                                        << QJsonObject{
                                               {"p_auftrag_id", id}, {"p_status", "abgebrochen"}, {"p_fehler", ""}};
}

void TestWaehlauftragRecords::statusBody()
{
    QFETCH(int, status);
    QFETCH(QString, fehler);
    QFETCH(QJsonObject, expected);
    // Upper case here against lower case in the table: the body must normalise the identifier as
    // well.
    const QUuid id = QUuid::fromString(QStringLiteral("7D444840-9DC0-11D1-B245-5FFDCE74FAD2"));
    QCOMPARE(waehlauftrag_service::statusBody(id, WaehlauftragStatus(status), opt(fehler)), expected);
}

void TestWaehlauftragRecords::undecodableAnswersAreNetworkFailures_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("claim without status")
        << "telefonie_waehlauftrag_beanspruchen" << QByteArray(R"({"gewonnen":true})");
    // A date without a time is valid ISO 8601 but not accepted as an expiry, so the whole answer
    // fails to decode.
    QTest::newRow("claim row with bad date")
        << "telefonie_waehlauftrag_beanspruchen"
        << QByteArray(
               R"({"gewonnen":true,"status":"b","auftrag":{"id":"a","ziel_nummer":"1","laeuft_ab_am":"2026-03-04"}})");
    QTest::newRow("status without uebergang")
        << "telefonie_waehlauftrag_status" << QByteArray(R"({"status":"gestartet"})");
    QTest::newRow("status not an object") << "telefonie_waehlauftrag_status" << QByteArray("[]");
}

void TestWaehlauftragRecords::undecodableAnswersAreNetworkFailures()
{
    QFETCH(QString, function);
    QFETCH(QByteArray, body);
    testsupport::VirtualClock clock;
    testsupport::FakeService service;
    testsupport::TestSessionSource sessions(service.client(clock));
    service.addUser("anna@example.de", "pw", "user-anna");
    sessions.session = service.issueSession("user-anna", clock.now().addSecs(3600));
    // The status is 200, so the request itself succeeds and the error can come only from decoding
    // the body. The lambda holds its own copy of the body.
    service.setRpc(function,
                   [body](const testsupport::FakeRequest &) { return testsupport::FakeResponse::raw(200, body); });

    const QUuid id = QUuid::createUuid();
    std::optional<ZelvanoError> error;
    bool arrived = false;
    // The two calls deliver different result types, so each branch waits on its own object and
    // passes on only the error and whether an answer came.
    if (function == waehlauftrag_service::claimFunktion) {
        AwaitResult<WaehlauftragClaimAntwort> result;
        waehlauftrag_service::beanspruchen(sessions, id, "geraet-1", &service, result.callback());
        arrived = result.wait();
        error = result.error();
    } else {
        AwaitResult<WaehlauftragStatusAntwort> result;
        waehlauftrag_service::statusMelden(sessions, id, WaehlauftragStatus::Gestartet, std::nullopt, &service,
                                           result.callback());
        arrived = result.wait();
        error = result.error();
    }
    // Checked before the error, so that a callback that never came shows up as such and not as a
    // wrong error.
    QVERIFY(arrived);
    // The message ends with the name of the function called, which tells the two requests apart in
    // a log.
    QCOMPARE(error, ZelvanoError::network("unerwartete Antwort von " + function));
}

// The generated main creates a QCoreApplication without a GUI, which supplies the event loop the
// waiting needs. The moc file has to be included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestWaehlauftragRecords)
#include "tst_waehlauftrag_records.moc"
