// The contact book against the fake service over HTTPS: pages, the per-user cache file, the
// staleness rule in virtual time, user changes, failures and number lookups.

#include "await_result.h"
#include "fake_features.h"

#include "features/kontakt_cache.h"
#include "features/kontaktbuch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace kavoro;
using testsupport::FeatureFixture;

namespace {

// The REST path of the contacts table. The tests use it both to look up and count the recorded
// requests and to stall or fail the next one.
const QString kContacts = QStringLiteral("/rest/v1/contacts");

// Builds one row as the service delivers it. The owner decides who gets the row: a load for user-a
// must not bring rows of user-b, so a wrong owner here quietly empties a test's list.
QJsonObject contactRow(const QString &id, const QVariant &first, const QVariant &last, const QString &owner,
                       const QJsonArray &numbers = {}, const QVariant &company = {}, bool spam = false)
{
    // An invalid QVariant, which is what a default-constructed one is, becomes JSON null. A valid
    // but empty text stays an empty string, so callers must pass QVariant() when they mean a
    // missing name.
    const auto text = [](const QVariant &v) {
        return v.isValid() ? QJsonValue(v.toString()) : QJsonValue(QJsonValue::Null);
    };
    return QJsonObject{{"id", id},
                       {"first_name", text(first)},
                       {"last_name", text(last)},
                       {"company_name", text(company)},
                       {"contact_type", "person"},
                       {"is_spam", spam},
                       {"contact_phone_numbers", numbers},
                       {"owner_id", owner}};
}

QJsonObject number(const QString &nummer, bool primary = false)
{
    return QJsonObject{{"phone_number", nummer}, {"label", "mobil"}, {"is_primary", primary}};
}

// Keeps the order in which the requests came in, so a comparison checks the sequence of pages as
// well as their number.
QStringList offsetsOf(const QList<testsupport::FakeRequest> &requests)
{
    QStringList offsets;
    for (const auto &r : requests) offsets << r.query().queryItemValue("offset");
    return offsets;
}

// Owner, group and other bits as in "ls -l".
int unixMode(const QString &path)
{
    // Qt keeps the permissions as hex digits: owner in bits 12 to 14, the current user in 8 to 10,
    // group in 4 to 6, others in 0 to 2. The user digit is skipped. A file with mode 0600 reads as
    // 0x6600: the owner digit 6 moves to octal 0600, and group and others give 0.
    const int p = int(QFileInfo(path).permissions());
    return (((p >> 12) & 7) << 6) | (((p >> 4) & 7) << 3) | (p & 7);
}

// The ids stay in list order, so comparing them checks the sorting too.
QStringList idsOf(const QList<Kontakt> &kontakte)
{
    QStringList ids;
    for (const Kontakt &k : kontakte) ids << k.id;
    return ids;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. One object serves the whole run, so whatever a test changes in the members
// has to be renewed in init(). A typical test seeds the fake service, hands a session to the book,
// waits through the event loop and then compares list, state, error, log and cache file. The
// helpers are outside the slots section so that they are not run as tests.
class TestKontaktbuch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pagesCollectEveryContactOnce_data();
    void pagesCollectEveryContactOnce();
    void loadedListIsCachedAndRestoredPerUser();
    void cacheFileNameStaysInTheDataFolder_data();
    void cacheFileNameStaysInTheDataFolder();
    void cacheDecidesWhetherToLoad_data();
    void cacheDecidesWhetherToLoad();
    void largeCacheFileIsRestoredWhole_data();
    void largeCacheFileIsRestoredWhole();
    void signOutClearsContactsAndFile();
    void cacheReadOvertakenShowsNothingOfIt_data();
    void cacheReadOvertakenShowsNothingOfIt();
    void failedCacheWriteKeepsThePreviousFile();
    void userSwitchDropsThePreviousLoadAndStartsAtOnce();
    void pageDecodedForAUserWhoLeftIsDropped_data();
    void pageDecodedForAUserWhoLeftIsDropped();
    void failedLoad_data();
    void failedLoad();
    void loadGivenUpByTheAccountIsNoError();
    void nameForNummer_data();
    void nameForNummer();
    void searchFindsNationalFormInInternational();
    void searchWithALimitGivesTheFirstHits();
    void namesFromTheServiceAreCleaned_data();
    void namesFromTheServiceAreCleaned();

private:
    // Loads for the signed-in user and waits until the load ended.
    bool signInAndLoad(const QString &userId);
    // Returns nothing because QVERIFY leaves a function with a plain return. A failed check inside
    // therefore ends only this helper, while the calling test runs on with the failure recorded.
    void writeCache(const QString &userId, const QString &time, const QStringList &names);

    // Declared in the order of dependence: the book works with the account and clock of f_, and
    // its cache lies below dataDir_. They have to go in the reverse order.
    std::unique_ptr<QTemporaryDir> dataDir_;
    std::unique_ptr<FeatureFixture> f_;
    std::unique_ptr<Kontaktbuch> book_;
    // The lines the book logged since init() or since a test last cleared the list, in order.
    QStringList log_;
};

void TestKontaktbuch::init()
{
    // A new folder for each test and each data row, so no cache file of an earlier one can be
    // restored by accident.
    dataDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir_->isValid());
    // Set before the fixture and the book are made, so that neither can start out with the folder
    // of the previous test.
    qputenv("KAVORO_DATA_DIR", (dataDir_->path() + "/KavoroSoftphone").toUtf8());
    f_ = std::make_unique<FeatureFixture>();
    QVERIFY(f_->service.isListening());
    book_ = std::make_unique<Kontaktbuch>(f_->account, f_->clock);
    log_.clear();
    // The callback writes into a member of this object, which outlives the book because cleanup()
    // destroys the book after each test.
    book_->setLog([this](const QString &line) { log_ << line; });
}

void TestKontaktbuch::cleanup()
{
    // The book goes first since it uses the account and clock of the fixture, and the folder goes
    // last, when nothing is left that could write into it.
    book_.reset();
    f_.reset();
    dataDir_.reset();
}

bool TestKontaktbuch::signInAndLoad(const QString &userId)
{
    // Meant for a user who has no cache file yet. The loop below watches only laeuftLaden(), not
    // stelltWiederHer(), so with a cache to restore it could end before the book has decided
    // whether to load.
    book_->handleSessionChange(f_->signIn(userId));
    // Ten seconds of real time. The virtual clock of the fixture stands still during the wait, and
    // qWait keeps the event loop running so that the answers can arrive.
    QDeadlineTimer deadline(10000);
    while (book_->laeuftLaden() && !deadline.hasExpired()) QTest::qWait(10);
    // The cache is written on the worker after the list is applied.
    book_->warteAufArbeit();
    // True means that the load has ended, not that it succeeded. Callers check the list, the state
    // or the log for the outcome.
    return !book_->laeuftLaden();
}

// A cache file as an earlier run wrote it: one contact per name, each with its own number.
void TestKontaktbuch::writeCache(const QString &userId, const QString &time, const QStringList &names)
{
    // The JSON is put together by hand and nothing is escaped, so user id and names must not hold
    // quotes or backslashes. The time has to be in UTC with whole seconds and a Z, or the book
    // will not use the file.
    QByteArray json = "{\"aktualisiertAm\":\"" + time.toUtf8() + "\",\"kontakte\":[";
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) json += ',';
        // Id and number follow from the index: the second contact of user-a (i = 1) is "user-a-1"
        // with "030 500001". Two users' files share the numbers of equal indexes, which the
        // overtaken-read test makes use of.
        json += "{\"id\":\"" + userId.toUtf8() + "-" + QByteArray::number(i) + "\",\"nachname\":\"" +
                names.at(i).toUtf8() + "\",\"spam\":false,\"rufnummern\":[{\"nummer\":\"030 " +
                QByteArray::number(500000 + i) + "\",\"label\":\"\",\"primaer\":true}]}";
    }
    json += "]}";
    // Opening a file for writing does not create its folder, and the book may not have written
    // anything yet.
    QDir().mkpath(QFileInfo(Kontaktbuch::cacheFilePath(userId)).path());
    QFile file(Kontaktbuch::cacheFilePath(userId));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when the object goes out of scope at the end of the function,
    // so the content is complete before a test lets the book read it.
    file.write(json);
}

void TestKontaktbuch::pagesCollectEveryContactOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("offsets");
    QTest::newRow("none") << 0 << QStringList{"0"};
    // A page holds up to 1000 rows. 999 rows do not fill it, so the book knows it has reached the
    // end and asks no further.
    QTest::newRow("one short page") << 999 << QStringList{"0"};
    // A full page cannot tell whether more follows. With exactly 1000 rows a second request at
    // offset 1000 is needed, and its empty answer ends the load.
    QTest::newRow("exactly one full page") << 1000 << QStringList{"0", "1000"};
    // Two full pages and one of 500 rows; the short third page ends the load without a fourth
    // request.
    QTest::newRow("2500 with ties across the page boundary") << 2500 << QStringList{"0", "1000", "2000"};
}

void TestKontaktbuch::pagesCollectEveryContactOnce()
{
    // WHEN many contacts share the same name around the end of a page THEN every contact
    // arrives exactly once (the fake hands out tied rows in a new order for every page).
    QFETCH(int, count);
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        // 10007 is prime, so the ids are distinct for every i below it, and they do not rise with
        // i: i = 1 gives k07919, i = 2 gives 15838 - 10007, that is k05831. Without the scrambling
        // the id order would match the insertion order and could hide a wrong sort.
        const QString id = QStringLiteral("k%1").arg((i * 7919) % 10007, 5, 10, QLatin1Char('0'));
        // The 500 tied rows lie across the page boundary at 1000: 200 of them (800 to 999) end the
        // first page and 300 (1000 to 1299) open the second.
        const bool tied = i >= 800 && i < 1300;
        // Names sort in insertion order: 800 before the tied ones, the rest after them.
        const QString last = tied ? QStringLiteral("Meier")
                                  : QStringLiteral("%1%2").arg(i < 800 ? "A" : "Z").arg(i, 4, 10, QLatin1Char('0'));
        // The rows outside the tie have no first name, so they also cover null in a sort column.
        rows.append(contactRow(id, tied ? QVariant("Anna") : QVariant(), last, "user-a",
                               {number(QStringLiteral("+49 30 %1").arg(100000 + i))}));
    }
    // A row of someone else is in the table even when count is 0, so the empty case also shows
    // that foreign rows are not delivered.
    rows.append(contactRow("other-user", "Bea", "Fremd", "user-b"));
    f_->service.seedRows("contacts", rows);

    QVERIFY(signInAndLoad("user-a"));
    const auto requests = f_->service.requests(kContacts);
    QTEST(offsetsOf(requests), "offsets");
    // The parameters are compared as an ordered list. The closing id.asc matters most: it gives
    // rows with equal names a fixed place, without which separate page requests could overlap or
    // leave gaps.
    const QList<QPair<QString, QString>> expectedQuery{
        {"select", "id,first_name,last_name,company_name,contact_type,is_spam,contact_phone_numbers(phone_number,label,"
                   "is_primary)"},
        {"order", "last_name.asc.nullslast,first_name.asc.nullslast,company_name.asc.nullslast,id.asc"},
        {"limit", "1000"},
        {"offset", "0"}};
    QCOMPARE(requests.first().query().queryItems(QUrl::FullyDecoded), expectedQuery);

    const QStringList ids = idsOf(book_->kontakte());
    // The right total together with the same number of distinct ids means that nothing was
    // repeated, and so nothing was lost either.
    QCOMPARE(ids.size(), count);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), count);
    QVERIFY(!ids.contains("other-user"));
    // Neighbours may have equal keys because of the tied names, hence <= and not <.
    for (qsizetype i = 1; i < book_->kontakte().size(); ++i)
        QVERIFY(book_->kontakte().at(i - 1).sortierSchluessel() <= book_->kontakte().at(i).sortierSchluessel());
    // A load that succeeds with no contacts ends in leer, not in bereit.
    QCOMPARE(book_->zustand(), count ? Kontaktbuch::Zustand::bereit : Kontaktbuch::Zustand::leer);
    // The clock was not advanced since init(), so the load time has to equal its present time
    // exactly.
    QCOMPARE(book_->aktualisiertAm(), std::optional<QDateTime>(f_->clock.now()));
    // One line for the whole load with the total, not one for each page.
    QCOMPARE(log_, QStringList{QStringLiteral("Kontakte: %1 geladen").arg(count)});

    if (count == 2500) {
        // The fixture can show the fault: paging in an order without the identifier loses
        // some of the tied contacts and repeats others.
        QSet<QString> seen;
        // Counts rows as they come, repeats included, while seen holds distinct ids. The gap
        // between the two is what the check needs.
        int delivered = 0;
        for (int offset = 0; offset < 3000; offset += 1000) {
            testsupport::AwaitResult<QJsonArray> page;
            authorisedSelect(f_->account, "contacts",
                             {{"select", "id"},
                              {"order", "last_name.asc.nullslast,first_name.asc.nullslast"},
                              {"limit", "1000"},
                              {"offset", QString::number(offset)}},
                             book_.get(), page.callback());
            QVERIFY(page.wait());
            for (const QJsonValue &row : page.result().value()) {
                seen.insert(row.toObject().value("id").toString());
                ++delivered;
            }
        }
        // The page sizes still add up to 2500, so a count alone would not notice the fault. Only
        // the distinct ids show that some contacts came twice and others not at all.
        QCOMPARE(delivered, count);
        QVERIFY(seen.size() < count);
    }
}

// WHEN the service's user id holds path characters, NUL or is very long
// THEN the cache file is still one plain file in the data folder that can be written, and
// two different long ids never share one.
void TestKontaktbuch::cacheFileNameStaysInTheDataFolder_data()
{
    QTest::addColumn<QString>("nutzerId");
    // The long rows leave this empty because their name contains a digest, which is checked by its
    // properties and not spelled out.
    QTest::addColumn<QString>("expected"); // empty: only the length rule is checked

    // 300 characters are more than the 255 bytes that common Linux file systems allow for one file
    // name.
    const QString longId = QString(300, QLatin1Char('a'));
    // clang-format off
    QTest::newRow("plain") << "user-a" << "kontakte-user-a.json";
    // Slashes and dots are dropped, not replaced, so what is left of "../user/a" is "usera" and
    // the path cannot climb out of the folder.
    QTest::newRow("slashes") << "../user/a" << "kontakte-usera.json";
    // Nothing of the id survives here; the prefix and the ending still make a usable file name.
    QTest::newRow("only dots") << ".." << "kontakte-.json";
    // clang-format on
    QTest::newRow("NUL") << QString::fromUtf8("user\0a", 6) << "kontakte-usera.json";
    // Letters and digits are kept by their Unicode class, not just ASCII ones: both the umlaut and
    // the Arabic-Indic digit stay in the name.
    QTest::newRow("letters and digits of other scripts")
        << QString::fromUtf8("Jürgen-٣") << QString::fromUtf8("kontakte-Jürgen-٣.json");
    QTest::newRow("300 characters") << longId << QString();
    // Differs from the row above in its last character only, which a name that was merely cut off
    // would lose.
    QTest::newRow("300 characters, another end") << longId.left(299) + "b" << QString();
    // 300 characters, but 600 bytes in UTF-8. A limit counted in characters would let too long a
    // name through.
    QTest::newRow("300 two-byte letters") << QString(300, QChar(0x00E4)) << QString();
}

void TestKontaktbuch::cacheFileNameStaysInTheDataFolder()
{
    QFETCH(QString, nutzerId);
    QFETCH(QString, expected);

    const QString name = Kontaktbuch::cacheFileName(nutzerId);
    if (!expected.isEmpty()) QCOMPARE(name, expected);
    QVERIFY(name.startsWith("kontakte-"));
    QVERIFY(name.endsWith(".json"));
    // The file system counts bytes, so the UTF-8 form is measured and not the QString length.
    QVERIFY(name.toUtf8().size() <= 255);
    QVERIFY(!name.contains('/'));
    QVERIFY(!name.contains(QChar(0)));
    // Selects the three long rows; the ids of the others are much shorter.
    if (nutzerId.size() == 300) {
        // A long id keeps its start and gets a digest of the whole id.
        QVERIFY(name.startsWith("kontakte-" + nutzerId.left(10)));
        // The other id shares the first 299 characters and ends in "c", as none of the rows does.
        // The names can only differ if the digest covers the whole id.
        QVERIFY(name != Kontaktbuch::cacheFileName(nutzerId.left(299) + "c"));
    }

    const QString path = Kontaktbuch::cacheFilePath(nutzerId);
    // The file must lie directly in the data folder, neither above it nor in a subfolder made from
    // parts of the id.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(qEnvironmentVariable("KAVORO_DATA_DIR")).absolutePath());
    // Really creating the file shows that the system accepts the name, beyond the checks on its
    // text.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write("{}"), qint64(2));
    file.close();
    QVERIFY(QFile::remove(path));
}

void TestKontaktbuch::loadedListIsCachedAndRestoredPerUser()
{
    // The first number has blanks around it and the second consists of blanks only, to show what
    // the book does to numbers before it keeps them. The second contact has nothing but a company.
    f_->service.seedRows("contacts",
                         QJsonArray{contactRow("k1", "Anna", "Meier", "user-a", {number(" 030 1234567 ", true)}),
                                    contactRow("k2", QVariant(), QVariant(), "user-a", {number("  ")}, "Acme")});
    QVERIFY(signInAndLoad("user-a"));
    const QList<Kontakt> loaded = book_->kontakte();
    // The request sorts missing last names to the end, which would put k2 after k1. The book sorts
    // again by its own key, in which the company stands in for the missing name, so "Acme" comes
    // before "Meier".
    QCOMPARE(idsOf(loaded), (QStringList{"k2", "k1"}));
    QCOMPARE(loaded.at(1).rufnummern.first().nummer, QStringLiteral("030 1234567"));
    // A number that is blank after trimming is dropped altogether instead of being kept as an
    // empty entry.
    QVERIFY(loaded.at(0).rufnummern.isEmpty());

    const QString path = Kontaktbuch::cacheFilePath("user-a");
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("kontakte-user-a.json"));
    // The cache holds personal data, so only the owner may read the file or look into its folder.
    QCOMPARE(unixMode(path), 0600);
    QCOMPARE(unixMode(QFileInfo(path).path()), 0700);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Pins the form on disk: compact JSON, the time first, in UTC with whole seconds and a Z, then
    // the contacts in list order. Reading accepts the time in just this form, so writer and reader
    // have to change together.
    QVERIFY(file.readAll().startsWith("{\"aktualisiertAm\":\"2026-12-16T10:00:00Z\",\"kontakte\":[{\"id\":\"k2\""));

    // WHEN the application starts again ten minutes later THEN the cached list is there at
    // once and nothing is asked of the service.
    f_->clock.advance(std::chrono::minutes(10));
    // From here on the request count covers the restarted book alone.
    f_->service.clearRequests();
    // A second book with the same account, clock and data folder stands for the new run. What it
    // knows about contacts it can only have from the file.
    Kontaktbuch restarted(f_->account, f_->clock);
    restarted.handleSessionChange(f_->account.session);
    // The file is read on a worker, so the result has to be waited for even though no request is
    // made.
    QTRY_VERIFY(!restarted.stelltWiederHer());
    QCOMPARE(restarted.kontakte(), loaded);
    QCOMPARE(restarted.zustand(), Kontaktbuch::Zustand::bereit);
    QVERIFY(!restarted.laeuftLaden());
    // The number index is built from the cache as well: the file holds "030 1234567" and the
    // lookup asks for the international form.
    QCOMPARE(restarted.nameForNummer("+49301234567"), std::optional<QString>("Anna Meier"));

    // 899 s after the load the list is still fresh; at 900 s it is loaded again.
    f_->clock.advance(std::chrono::seconds(299));
    // 600 s from the ten minutes above plus 299 s make 899 s since the load.
    restarted.loadIfStale();
    QVERIFY(!restarted.laeuftLaden());
    f_->clock.advance(std::chrono::seconds(1));
    restarted.loadIfStale();
    QVERIFY(restarted.laeuftLaden());
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.laeuftLaden(), 10000);
    // One request in all: the restore and the call at 899 s asked for nothing, and a single short
    // page completes the reload.
    QCOMPARE(f_->service.requestCount(kContacts), 1);
    QCOMPARE(restarted.aktualisiertAm(), std::optional<QDateTime>(f_->clock.now()));
}

void TestKontaktbuch::cacheDecidesWhetherToLoad_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("withContacts");
    // Pasted as raw JSON behind the first name, comma included, so a row can leave the member out
    // entirely.
    QTest::addColumn<QString>("spamMember");
    // Whether the file is accepted and its contacts shown. This is separate from whether a load
    // follows, since an old list is shown while the new one is fetched.
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("loads");

    // The fixture's clock stands at 2026-12-16 10:00:00 UTC.
    QTest::newRow("ten minutes old") << "2026-12-16T09:50:00Z" << true << ",\"spam\":false" << true << false;
    // The age is exactly 900 s, and the limit itself already counts as stale.
    QTest::newRow("exactly 15 minutes old") << "2026-12-16T09:45:00Z" << true << ",\"spam\":false" << true << true;
    QTest::newRow("an hour old") << "2026-12-16T09:00:00Z" << true << ",\"spam\":false" << true << true;
    // An empty list is loaded again however recent it is, so a user without contacts is asked
    // about at each start.
    QTest::newRow("fresh but empty") << "2026-12-16T09:59:00Z" << false << "" << true << true;
    // The age is negative and so below the limit. A clock that was set back does not cause a load.
    QTest::newRow("from the future") << "2026-12-16T11:00:00Z" << true << ",\"spam\":false" << true << false;
    QTest::newRow("fractional seconds") << "2026-12-16T09:59:00.500Z" << true << ",\"spam\":false" << false << true;
    // The same instant as 09:59:00Z and thus fresh, but the form with an offset is refused and the
    // file is treated as if there were none.
    QTest::newRow("time with an offset") << "2026-12-16T10:59:00+01:00" << true << ",\"spam\":false" << false << true;
    // The spam member is required. The time is fresh here, so the load that follows comes from the
    // refused contact.
    QTest::newRow("contact without spam") << "2026-12-16T09:59:00Z" << true << "" << false << true;
}

void TestKontaktbuch::cacheDecidesWhetherToLoad()
{
    QFETCH(QString, time);
    QFETCH(bool, withContacts);
    QFETCH(QString, spamMember);
    QFETCH(bool, used);
    QFETCH(bool, loads);
    const QString contacts =
        withContacts ? "{\"id\":\"c1\",\"vorname\":\"Cache\"" + spamMember + ",\"rufnummern\":[]}" : QString();
    QDir().mkpath(QFileInfo(Kontaktbuch::cacheFilePath("user-a")).path());
    QFile file(Kontaktbuch::cacheFilePath("user-a"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("{\"aktualisiertAm\":\"" + time + "\",\"kontakte\":[" + contacts + "]}").toUtf8());
    file.close();
    // Holds back the answer, so that laedt can still be observed and loaded rows cannot replace
    // the cached list before the checks.
    f_->service.stallNext(kContacts);

    book_->handleSessionChange(f_->signIn("user-a"));
    QTRY_VERIFY(!book_->stelltWiederHer());
    // An accepted file without contacts also gives 0; for that row only the load tells the
    // outcome.
    QCOMPARE(book_->kontakte().size(), used && withContacts ? 1 : 0);
    QCOMPARE(book_->laeuftLaden(), loads);
    // While a load runs the state is laedt even if cached contacts are already on show.
    QCOMPARE(book_->zustand(), loads ? Kontaktbuch::Zustand::laedt : Kontaktbuch::Zustand::bereit);
    // The request goes out through the event loop, so its arrival at the service needs a wait even
    // though laeuftLaden() is already true.
    if (loads) QTRY_COMPARE(f_->service.requestCount(kContacts), 1);
}

void TestKontaktbuch::largeCacheFileIsRestoredWhole_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("used");
    QTest::newRow("as the book writes it") << "written" << true;
    QTest::newRow("laid out by another writer") << "indented" << true;
    QTest::newRow("cut short") << "cut" << false;
}

// WHEN the cache of a large phone book (megabytes) is read
// THEN the book holds exactly the list written, in its order; a file cut short is no cache.
void TestKontaktbuch::largeCacheFileIsRestoredWhole()
{
    // The form decides how the bytes are changed after the book's own writer has produced them.
    QFETCH(QString, form);
    QFETCH(bool, used);
    QList<Kontakt> kontakte;
    for (int i = 0; i < 20000; ++i) {
        Kontakt k;
        k.id = QStringLiteral("c%1").arg(i, 6, 10, QLatin1Char('0'));
        // Every third contact has no first name, so the file mixes present and missing optional
        // members; the others alternate between a plain and a non-ASCII name.
        if (i % 3) k.vorname = i % 2 ? QStringLiteral("J\u00fcrgen") : QStringLiteral("Anna");
        // The quotes have to be escaped in the JSON and restored on reading. Seven neighbours
        // share each surname.
        k.nachname = QStringLiteral("Nachname \"%1\"").arg(i / 7);
        if (i % 5 == 0) k.firma = QStringLiteral("Firma %1").arg(i % 40);
        k.typ = QStringLiteral("person");
        k.spam = i % 997 == 0;
        k.rufnummern.append(KontaktRufnummer{QStringLiteral("+49 30 %1").arg(1000000 + i), "B\u00fcro", true});
        // Odd contacts get a second number, so the length of the number list varies within the
        // file.
        if (i % 2) k.rufnummern.append(KontaktRufnummer{QStringLiteral("0171 %1").arg(i), "mobil", false});
        kontakte.append(k);
    }
    // One minute old, so the cache is fresh and an accepted file must not lead to a load.
    QByteArray json = KontaktCache::json(f_->clock.now().addSecs(-60), kontakte);
    // Going through QJsonDocument adds white space and also sorts the members of each object by
    // key, so the reader may rely neither on the layout nor on the member order of the book's
    // writer.
    if (form == "indented") json = QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented);
    // The last tenth is removed, which leaves the JSON without its closing brackets. The many
    // complete contacts before the cut must not be shown either.
    if (form == "cut") json.chop(json.size() / 10);
    // Keeps the test honest if the format ever gets shorter: each form, the cut one too, must stay
    // above 2 MiB.
    QVERIFY(json.size() > 2 * 1024 * 1024);
    QDir().mkpath(QFileInfo(Kontaktbuch::cacheFilePath("user-a")).path());
    QFile file(Kontaktbuch::cacheFilePath("user-a"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(json), json.size());
    file.close();
    // If a load starts, it hangs at the service, so the list that is checked can only come from
    // the file.
    f_->service.stallNext(kContacts);

    book_->handleSessionChange(f_->signIn("user-a"));
    QTRY_VERIFY_WITH_TIMEOUT(!book_->stelltWiederHer(), 30000);
    if (!used) {
        QVERIFY(book_->kontakte().isEmpty());
        QVERIFY(book_->laeuftLaden());
        return;
    }
    // Compares the whole contacts, optional members and numbers included, and their order.
    QCOMPARE(book_->kontakte(), kontakte);
    QVERIFY(!book_->laeuftLaden());
    // The last contact, i = 19999, is odd and not divisible by 3, so it has the non-ASCII first
    // name and a second number; 19999 / 7 = 2857 gives the surname. Finding it shows that the
    // index reaches the end of the list.
    QCOMPARE(book_->nameForNummer("0171 19999"),
             std::optional<QString>(QStringLiteral("J\u00fcrgen Nachname \"2857\"")));
}

void TestKontaktbuch::signOutClearsContactsAndFile()
{
    f_->service.seedRows("contacts", QJsonArray{contactRow("a1", "Anna", "Meier", "user-a", {number("0301")}),
                                                contactRow("b1", "Bert", "Berg", "user-b", {number("0302")})});
    QVERIFY(signInAndLoad("user-a"));
    QVERIFY(QFile::exists(Kontaktbuch::cacheFilePath("user-a")));

    // WHEN the user signs out while a load is waiting THEN the list, the index and the file
    // go at once, and the load's answer changes nothing when it comes.
    f_->service.stallNext(kContacts);
    // load() asks the service at once, whereas loadIfStale() would do nothing here because the
    // list was loaded a moment ago.
    book_->load();
    QTRY_COMPARE(f_->service.stalledCount(), 1);
    // Created after the first load, so it counts only what the sign-out causes.
    QSignalSpy changed(book_.get(), &Kontaktbuch::kontakteChanged);
    // No session means signed out. The checks that follow run without a wait, so the clearing has
    // to happen inside this call.
    book_->handleSessionChange(std::nullopt);
    QCOMPARE(changed.count(), 1);
    QVERIFY(book_->kontakte().isEmpty());
    QCOMPARE(book_->zustand(), Kontaktbuch::Zustand::leer);
    QCOMPARE(book_->nameForNummer("0301"), std::nullopt);
    QVERIFY(!QFile::exists(Kontaktbuch::cacheFilePath("user-a")));
    f_->service.releaseStalled();
    // Gives the late answer time to arrive and be dropped. There is no signal to wait for when
    // nothing is supposed to happen.
    QTest::qWait(100);
    // The abandoned load must not turn up as an error for a user who is no longer there.
    QCOMPARE(book_->fehler(), std::nullopt);
    QCOMPARE(book_->zustand(), Kontaktbuch::Zustand::leer);

    // The next user sees only their own contacts.
    log_.clear();
    QVERIFY(signInAndLoad("user-b"));
    QCOMPARE(idsOf(book_->kontakte()), QStringList{"b1"});
    QCOMPARE(log_, QStringList{"Kontakte: 1 geladen"});
}

void TestKontaktbuch::cacheReadOvertakenShowsNothingOfIt_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("expectedIds");
    QTest::newRow("sign-out") << "sign-out" << QStringList{};
    QTest::newRow("another user") << "user-b" << QStringList{"user-b-0"};
}

void TestKontaktbuch::cacheReadOvertakenShowsNothingOfIt()
{
    // GIVEN a large cache of user A (read on the worker) and a small fresh one of user B
    QStringList many;
    // Enough contacts that reading them takes noticeably longer than the steps up to the second
    // session change.
    for (int i = 0; i < 5000; ++i) many << QStringLiteral("Name%1").arg(i, 5, 10, QLatin1Char('0'));
    writeCache("user-a", "2026-12-16T09:55:00Z", many);
    writeCache("user-b", "2026-12-16T09:55:00Z", {"Berg"});

    // WHEN user A signs in and, before A's cache is there, signs out or B signs in
    book_->handleSessionChange(f_->signIn("user-a"));
    // Makes sure the read is still under way. If it had finished already, the rest would not test
    // an overtaken read.
    QVERIFY(book_->stelltWiederHer());
    // Starts counting while A's read is pending, so a change caused by A's late result would be
    // seen.
    QSignalSpy changed(book_.get(), &Kontaktbuch::kontakteChanged);
    QFETCH(QString, then);
    book_->handleSessionChange(then == "sign-out" ? std::nullopt : std::optional(f_->signIn(then)));
    // First the worker has to finish, A's overtaken read included; after that the event loop must
    // run for its result to be handed over and refused.
    book_->warteAufArbeit();
    QTRY_VERIFY(!book_->stelltWiederHer());

    // THEN nothing of A ever shows: not in the list, not in the index, not as a change
    QFETCH(QStringList, expectedIds);
    QCOMPARE(idsOf(book_->kontakte()), expectedIds);
    // Belongs to A's second contact. B's file has one contact, with 030 500000, so a hit here
    // could only come from A.
    QCOMPARE(book_->nameForNummer("030 500001"), std::nullopt);
    // The number of ids serves as the number of changes: none for the sign-out, since the list was
    // empty all along, and one for B's restored list.
    QCOMPARE(changed.count(), expectedIds.size());
    QCOMPARE(book_->zustand(), expectedIds.isEmpty() ? Kontaktbuch::Zustand::leer : Kontaktbuch::Zustand::bereit);
    // A's first contact has this very number too, so the answer shows whose list the index was
    // built from.
    if (!expectedIds.isEmpty()) QCOMPARE(book_->nameForNummer("+4930500000"), std::optional<QString>("Berg"));
    // A's file goes with A's sign-out; a switch leaves it alone.
    QCOMPARE(QFile::exists(Kontaktbuch::cacheFilePath("user-a")), then != "sign-out");
    // Both caches are five minutes old and therefore fresh, so neither user causes a request.
    QCOMPARE(f_->service.requestCount(kContacts), 0);
}

void TestKontaktbuch::failedCacheWriteKeepsThePreviousFile()
{
    f_->service.seedRows("contacts", QJsonArray{contactRow("a1", "Anna", "Meier", "user-a", {number("0301")})});
    QVERIFY(signInAndLoad("user-a"));
    const QString path = Kontaktbuch::cacheFilePath("user-a");
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray previous = before.readAll();
    before.close();

    // WHEN the next list cannot be written whole (the disk takes no more than the old file)
    QJsonArray rows;
    // 300 contacts need far more bytes than the old file with its single one, so the write is sure
    // to hit the limit set below.
    for (int i = 0; i < 300; ++i)
        rows.append(contactRow(QStringLiteral("b%1").arg(i), "Bea", QStringLiteral("Berg%1").arg(i), "user-a",
                               {number(QStringLiteral("040 %1").arg(700000 + i))}));
    f_->service.seedRows("contacts", rows);
    struct rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, as it would on a full disk.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A process without special rights may raise that again up to
    // the hard limit, which makes the later reset possible.
    struct rlimit small = saved;
    small.rlim_cur = rlim_t(previous.size() + 64);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    book_->load();
    QTRY_VERIFY_WITH_TIMEOUT(!book_->laeuftLaden(), 10000);
    // The cache is written after the load has ended. The limit must stay in force until the worker
    // is done, or the write would succeed after all.
    book_->warteAufArbeit();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // THEN the new list is held, the previous cache stays as it was and no partial file is left
    QCOMPARE(book_->kontakte().size(), 300);
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The old content has to be there byte for byte, so the new list may not be written straight
    // over the existing file.
    QCOMPARE(after.readAll(), previous);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

    // and a later write that fits replaces it.
    book_->load();
    QTRY_VERIFY_WITH_TIMEOUT(!book_->laeuftLaden(), 10000);
    book_->warteAufArbeit();
    // Reads the file back through a new book, which shows that the later write is complete and not
    // just different from the old one.
    Kontaktbuch restarted(f_->account, f_->clock);
    restarted.handleSessionChange(f_->account.session);
    QTRY_VERIFY(!restarted.stelltWiederHer());
    QCOMPARE(restarted.kontakte(), book_->kontakte());
}

void TestKontaktbuch::userSwitchDropsThePreviousLoadAndStartsAtOnce()
{
    f_->service.seedRows("contacts", QJsonArray{contactRow("a1", "Anna", "Meier", "user-a", {number("0301")}),
                                                contactRow("b1", "Bert", "Berg", "user-b", {number("0302")})});
    // Holds only the next request, which is A's. B's request passes, so B's load can finish while
    // A's still waits.
    f_->service.stallNext(kContacts);
    book_->handleSessionChange(f_->signIn("user-a"));
    QTRY_COMPARE(f_->service.stalledCount(), 1);

    // WHEN another user's session arrives while the first user's read still waits THEN the
    // new user's load starts at once, and nothing of the first user's load shows later.
    book_->handleSessionChange(f_->signIn("user-b"));
    QCOMPARE(book_->nutzerId(), std::optional<QString>("user-b"));
    // Checked without a wait: B's load may not be queued behind A's pending request.
    QVERIFY(book_->laeuftLaden());
    QTRY_VERIFY_WITH_TIMEOUT(!book_->laeuftLaden(), 10000);
    QCOMPARE(idsOf(book_->kontakte()), QStringList{"b1"});
    // A's answer now comes after B's list is in place, the order in which a book that took any
    // answer would overwrite the right list.
    f_->service.releaseStalled();
    QTest::qWait(100);
    QCOMPARE(idsOf(book_->kontakte()), QStringList{"b1"});
    QCOMPARE(book_->fehler(), std::nullopt);
    // A's load leaves no line of its own, neither as loaded nor as failed.
    QCOMPARE(log_, QStringList{"Kontakte: 1 geladen"});
    QCOMPARE(book_->nameForNummer("0301"), std::nullopt);
    QCOMPARE(book_->nameForNummer("0302"), std::optional<QString>("Bert Berg"));
}

void TestKontaktbuch::pageDecodedForAUserWhoLeftIsDropped_data()
{
    // Who is signed in after the first user's page was answered and while it is decoded.
    QTest::addColumn<QString>("next");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("log");

    // The null string stands for no session; the test turns it into std::nullopt.
    QTest::newRow("signed out") << QString() << QStringList{} << QStringList{};
    QTest::newRow("another user") << "user-b" << QStringList{"b1"} << QStringList{"Kontakte: 1 geladen"};
}

void TestKontaktbuch::pageDecodedForAUserWhoLeftIsDropped()
{
    QFETCH(QString, next);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, log);
    f_->service.seedRows("contacts", QJsonArray{contactRow("a1", "Anna", "Meier", "user-a", {number("0301")}),
                                                contactRow("b1", "Bert", "Berg", "user-b", {number("0302")})});
    // Pages are decoded on the client's decoding thread, one after the other: while it is
    // held, an answered page waits there.
    ZelvanoHttpSession &http = *f_->account.client().session();
    // Shared ownership, because the job uses the semaphores on another thread and must not depend
    // on the lifetime of this function's locals.
    auto entered = std::make_shared<QSemaphore>();
    auto proceed = std::make_shared<QSemaphore>();
    // The job reports that it is running and then blocks the decoding thread. It hands back a
    // function that does nothing, since only the blocking matters.
    http.decodeAside(nullptr, [entered, proceed] {
        entered->release();
        proceed->acquire();
        return std::function<void()>([] {});
    });
    // A failed check must not leave the decoder held: the session waits for it when it ends.
    const auto freeDecoder = qScopeGuard([proceed] { proceed->release(); });
    // Waits until the job really occupies the thread. Otherwise A's page might be decoded before
    // the thread is held.
    QTRY_COMPARE(entered->available(), 1);

    book_->handleSessionChange(f_->signIn("user-a"));
    QTRY_COMPARE(f_->service.requestCount(kContacts), 1);
    // Nothing in flight means the answer is here. As the load still runs, the page can only be
    // waiting for its decoding, which is the moment this test needs.
    QTRY_COMPARE(http.requestsInFlight(), 0);
    QVERIFY(book_->laeuftLaden());

    // WHEN the user leaves before the decoded page is back THEN nothing of it shows, is
    // cached or logged.
    book_->handleSessionChange(next.isEmpty() ? std::nullopt : std::optional<ZelvanoSession>(f_->signIn(next)));
    // Lets the decoder go on with A's page. The guard releases once more at the end, which merely
    // raises the semaphore's count.
    proceed->release();
    QTRY_VERIFY_WITH_TIMEOUT(!book_->laeuftLaden(), 10000);
    book_->warteAufArbeit();
    QTest::qWait(100);
    QCOMPARE(idsOf(book_->kontakte()), ids);
    QCOMPARE(book_->zustand(), ids.isEmpty() ? Kontaktbuch::Zustand::leer : Kontaktbuch::Zustand::bereit);
    QCOMPARE(book_->fehler(), std::nullopt);
    QCOMPARE(log_, log);
    QCOMPARE(book_->nameForNummer("0301"), std::nullopt);
    // A was never shown a list, so no file may have been written for A either.
    QVERIFY(!QFile::exists(Kontaktbuch::cacheFilePath("user-a")));
}

void TestKontaktbuch::failedLoad_data()
{
    QTest::addColumn<bool>("withCache");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");

    // Longer than the 120 characters that the book keeps of a message from the service.
    const QString longMessage = QString(150, QLatin1Char('x')) + QString(50, QLatin1Char('y'));
    // clang-format off
    QTest::newRow("expired sign-in, cache shown") << true << "expired" << "Zelvano-Anmeldung abgelaufen";
    QTest::newRow("expired sign-in, nothing held") << false << "expired" << "Zelvano-Anmeldung abgelaufen";
    QTest::newRow("server message cut to 120") << false << longMessage << longMessage.left(120);
    // One row without an id makes the whole load fail; it is not skipped. The contacts held before
    // stay on show.
    QTest::newRow("row without id") << true << "undecodable"
                                    << "Zelvano ist gerade nicht erreichbar - bitte spaeter erneut versuchen. (unerwartete Antwort von contacts)";
    // clang-format on
}

void TestKontaktbuch::failedLoad()
{
    QFETCH(bool, withCache);
    QFETCH(QString, failure);
    QFETCH(QString, text);
    f_->service.seedRows("contacts", QJsonArray{contactRow("a1", "Anna", "Meier", "user-a", {number("0301")})});
    if (withCache) {
        QVERIFY(signInAndLoad("user-a"));
        // 1200 s are beyond the limit of 900 s, so loadIfStale() will load.
        f_->clock.advance(std::chrono::minutes(20));
        log_.clear();
    } else {
        // Signs in at the account only. The book hears of the session further down, after the
        // failure has been prepared.
        f_->signIn("user-a");
    }
    const QList<Kontakt> before = book_->kontakte();
    // Has no value when nothing was loaded; the comparison at the end covers that case too.
    const std::optional<QDateTime> loadedAt = book_->aktualisiertAm();

    if (failure == QLatin1String("expired")) {
        // The expired access token alone could be renewed. With the refresh tokens revoked as
        // well, the load has to end in the sign-in error.
        f_->service.expireAccessToken(f_->account.session->accessToken);
        f_->service.revokeRefreshTokens();
    } else if (failure == QLatin1String("undecodable")) {
        // The row carries the owner so that it reaches the user; it lacks just the id.
        f_->service.seedRows("contacts", QJsonArray{QJsonObject{{"first_name", "ohne id"}, {"owner_id", "user-a"}}});
    } else {
        // In this case the failure column is itself the message the service sends.
        f_->service.failNext(kContacts, 400, QJsonDocument(QJsonObject{{"message", failure}}).toJson());
    }
    QList<Kontaktbuch::Zustand> states;
    // Context object of the connection below. It is destroyed before the list that the lambda
    // refers to, which cuts the connection in time.
    QObject watching;
    connect(book_.get(), &Kontaktbuch::zustandChanged, &watching, [&] { states << book_->zustand(); });
    if (withCache)
        book_->loadIfStale();
    else
        book_->handleSessionChange(f_->account.session);
    QTRY_VERIFY_WITH_TIMEOUT(!book_->laeuftLaden(), 10000);
    // laedt is passed through quickly, so it is looked for among the recorded states and not
    // polled.
    QVERIFY(states.contains(Kontaktbuch::Zustand::laedt));

    QCOMPARE(book_->fehler(), std::optional<QString>(text));
    // With contacts at hand the state goes back to bereit and only fehler() tells of the failure.
    // The state fehler is for a book with nothing to show.
    QCOMPARE(book_->zustand(), withCache ? Kontaktbuch::Zustand::bereit : Kontaktbuch::Zustand::fehler);
    QCOMPARE(book_->kontakte(), before);
    // The failed attempt does not count as an update, so the time still tells the real age of the
    // list.
    QCOMPARE(book_->aktualisiertAm(), loadedAt);
    QCOMPARE(log_, QStringList{"Kontakte: Laden fehlgeschlagen (" + text + ")"});
}

void TestKontaktbuch::loadGivenUpByTheAccountIsNoError()
{
    // WHEN the account gives up the request (it is signing out, the screen went away) THEN
    // the book goes back to its state without an error text or log line.
    f_->signIn("user-a");
    // Set before the book gets the session, because that call starts the load which is to be given
    // up.
    f_->account.failNextSessionRequest = ZelvanoFailure::cancelled();
    book_->handleSessionChange(f_->account.session);
    QTRY_VERIFY_WITH_TIMEOUT(!book_->laeuftLaden(), 10000);
    QCOMPARE(book_->zustand(), Kontaktbuch::Zustand::leer);
    QCOMPARE(book_->fehler(), std::nullopt);
    QVERIFY(log_.isEmpty());
}

void TestKontaktbuch::nameForNummer_data()
{
    QTest::addColumn<QString>("nummer");
    // An invalid QVariant means that no contact may be found.
    QTest::addColumn<QVariant>("name");
    QTest::newRow("international with spaces") << "+49 30 1234567" << QVariant("Anna Meier");
    QTest::newRow("national") << "030 1234567" << QVariant("Anna Meier");
    QTest::newRow("with 00") << "0049 30 1234567" << QVariant("Anna Meier");
    // The zero in brackets is for calls within the country and is left out next to the country
    // code, giving +49301234567.
    QTest::newRow("with (0)") << "+49 (0)30 123-4567" << QVariant("Anna Meier");
    QTest::newRow("country code without +") << "49301234567" << QVariant("Anna Meier");
    QTest::newRow("SIP URI") << "sip:+49301234567@pbx.example.de" << QVariant("Anna Meier");
    QTest::newRow("tel URI") << "tel:+49-30-1234567" << QVariant("Anna Meier");
    QTest::newRow("stored national, asked international") << "+49 30 7654321" << QVariant("B\u00fcro Nord");
    // Two contacts have this number: the named Max is marked as spam and the other has no name at
    // all. The one not marked wins, and its stored number serves as its name.
    QTest::newRow("nameless beats spam") << "+49 171 5556677" << QVariant("0171 5556677");
    // The nameless contact with this number comes first in the list, yet a contact with a real
    // name is preferred.
    QTest::newRow("named beats nameless that sorts first") << "089 111222" << QVariant("Zora Zander");
    // Anna and Zeno share this number and both have names, so the order of the list decides.
    QTest::newRow("first named in list order") << "0221 999" << QVariant("Anna Meier");
    // Too short to be given a country code; it is matched as it stands.
    QTest::newRow("extension") << "12" << QVariant("Empfang");
    QTest::newRow("unknown number") << "+49 30 9999999" << QVariant();
    QTest::newRow("anonymous caller") << "anonymous" << QVariant();
    QTest::newRow("empty") << "" << QVariant();
}

void TestKontaktbuch::nameForNummer()
{
    QFETCH(QString, nummer);
    QFETCH(QVariant, name);
    f_->service.seedRows(
        "contacts",
        QJsonArray{contactRow("k1", "Anna", "Meier", "user-a", {number("+49 30 1234567"), number("0221/999")}),
                   contactRow("k2", QVariant(), QVariant(), "user-a", {number("030/7654321")}, "B\u00fcro Nord"),
                   contactRow("k3", "Max", "Spam", "user-a", {number("+491715556677")}, QVariant(), true),
                   contactRow("k4", QVariant(), QVariant(), "user-a", {number("0171 5556677")}),
                   contactRow("k5", QVariant(), QVariant(), "user-a", {number("+49 89 111222")}),
                   contactRow("k6", "Zora", "Zander", "user-a", {number("089/111 222")}),
                   contactRow("k7", "Zeno", "Zander", "user-a", {number("+49 221 999")}),
                   contactRow("k8", QVariant(), QVariant(), "user-a", {number("12")}, "Empfang")});
    QVERIFY(signInAndLoad("user-a"));
    QCOMPARE(book_->nameForNummer(nummer), name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt);
    // The lookup of the contact has to agree with the lookup of the name on whether there is a
    // hit.
    const std::optional<Kontakt> kontakt = book_->kontaktForNummer(nummer);
    QCOMPARE(kontakt.has_value(), name.isValid());
}

void TestKontaktbuch::searchFindsNationalFormInInternational()
{
    f_->service.seedRows("contacts",
                         QJsonArray{contactRow("k1", "Anna", "Meier", "user-a", {number("+49 30 1234567")}),
                                    contactRow("k2", "Bert", "Berg", "user-a", {number("+49 40 1234567")})});
    QVERIFY(signInAndLoad("user-a"));
    // A blank search text counts as no filter.
    QCOMPARE(idsOf(book_->search("  ")), (QStringList{"k2", "k1"}));
    // The national zero is matched against the stored +49 30. The other contact differs in the
    // area code only, so a match on the later digits alone would find both.
    QCOMPARE(idsOf(book_->search("030 1234")), QStringList{"k1"});
    // Blanks around the text are ignored, and so is the difference between capital and small
    // letters.
    QCOMPARE(idsOf(book_->search(" meier ")), QStringList{"k1"});
    // A text every contact matches gives the whole list, in its order.
    QCOMPARE(book_->search("1234567"), book_->kontakte());
    QCOMPARE(idsOf(book_->search("1234567")), (QStringList{"k2", "k1"}));
}

// A search with a limit gives the first hits of the whole search, whatever the text (blank,
// matching all, some or none) and the limit (none, zero, fewer or more than the hits).
void TestKontaktbuch::searchWithALimitGivesTheFirstHits()
{
    f_->service.seedRows("contacts", QJsonArray{contactRow("k1", "Anna", "Meier", "user-a", {number("+49 30 1234567")}),
                                                contactRow("k2", "Bert", "Berg", "user-a", {number("+49 40 1234567")}),
                                                contactRow("k3", "Berta", "Meier", "user-a", {number("0171 5556677")}),
                                                contactRow("k4", QVariant(), QVariant(), "user-a",
                                                           {number("089 111222")}, "Meier und Berg"),
                                                contactRow("k5", "Zora", "Zander", "user-a", {number("089/111 223")})});
    QVERIFY(signInAndLoad("user-a"));
    for (const QString &text : {QString(" "), QString("1"), QString("meier"), QString("berg"), QString("089 111"),
                                QString("zander"), QString("nobody")}) {
        // The search without a limit is the reference for the limited ones, so the test needs no
        // expected ids per text.
        const QList<Kontakt> alle = book_->search(text);
        for (const qsizetype grenze : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(4), qsizetype(9)}) {
            const QList<Kontakt> erste = book_->search(text, grenze);
            // mid() stops at the end of the list, so a limit of 9 expects every hit and a limit of
            // 0 expects none.
            QVERIFY2(erste == alle.mid(0, grenze),
                     qPrintable(QStringLiteral("'%1' at most %2: %3 instead of %4")
                                    .arg(text)
                                    .arg(grenze)
                                    .arg(idsOf(erste).join(','), idsOf(alle.mid(0, grenze)).join(','))));
        }
        // A negative limit means no limit, in contrast to 0, which gives an empty result.
        QCOMPARE(book_->search(text, -1), alle);
    }
}

// WHEN the service gives names and numbers with control or format characters (a direction
// override that turns a name around, zero-width characters, a line break)
// THEN the contact, the name a caller gets and the cache hold them without those characters.
void TestKontaktbuch::namesFromTheServiceAreCleaned_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("nummer");
    QTest::addColumn<QString>("name");

    // clang-format off
    QTest::newRow("right-to-left override") << u"\u202Eanna"_qs << u"Meier\u202C"_qs << QString() << "030 1234567"
                                            << "anna Meier";
    QTest::newRow("zero-width joiner and soft hyphen") << u"An\u200Dna"_qs << u"Mei\u00ADer"_qs << QString()
                                                       << "030 1234567" << "Anna Meier";
    // The line break is taken out and not turned into a blank, so the two halves join to "Meier".
    QTest::newRow("line break inside a name") << "Anna" << "Mei\ner" << QString() << "030 1234567" << "Anna Meier";
    QTest::newRow("company with isolates") << QString() << QString() << u"\u2066ACME\u2069 GmbH"_qs
                                           << "030 1234567" << "ACME GmbH";
    // The invisible character sits inside the number, where it must hinder neither the matching
    // nor the search for a name.
    QTest::newRow("number with a format character") << "Anna" << "Meier" << QString()
                                                     << u"030\u200B 1234567"_qs << "Anna Meier";
    // clang-format on
}

void TestKontaktbuch::namesFromTheServiceAreCleaned()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, company);
    QFETCH(QString, nummer);
    QFETCH(QString, name);
    // A null QString in the table stands for a missing value and becomes JSON null; an empty but
    // non-null text would be passed on as it is.
    auto orNull = [](const QString &t) { return t.isNull() ? QVariant() : QVariant(t); };
    f_->service.seedRows("contacts", QJsonArray{contactRow("k1", orNull(first), orNull(last), "user-a",
                                                           {number(nummer)}, orNull(company))});
    QVERIFY(signInAndLoad("user-a"));
    QCOMPARE(book_->nameForNummer("+49301234567"), std::optional<QString>(name));
    const Kontakt &k = book_->kontakte().first();
    // Joins whatever text the contact has; missing parts add nothing, so one loop covers names,
    // company and number.
    const QString stored = k.vorname.value_or(QString()) + k.nachname.value_or(QString()) +
                           k.firma.value_or(QString()) + k.rufnummern.first().nummer;
    for (const QChar c : stored)
        QVERIFY2(c.category() != QChar::Other_Format && c.category() != QChar::Other_Control, qPrintable(stored));
}

// Runs with a QCoreApplication: the network and the worker results need an event loop but no
// display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestKontaktbuch)
#include "tst_kontaktbuch.moc"
