// The phone book with N contacts (default 20,000, or the first argument), from the fake
// service over HTTPS as the application loads it: the whole load (its longest main-thread
// stall, the RSS it adds), a search keystroke (a name and a number typed one character at
// a time, every prefix searched; median and longest; and the number entry sheet's first
// suggestions for the same typing), and the restore from the cache file at the next start
// (median of 5). No peer: the figures are held against fixed goals.

#include "bench_report.h"

#include "fake_features.h"
#include "fake_service.h"
#include "virtual_clock.h"

#include "features/kontaktbuch.h"
#include "ui/call/number_entry_sheet_model.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

long rssKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const auto &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The longest gap between the turns of the main loop while it runs, seen by a timer
// that wants to run every millisecond.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            lastNs_ = now;
        });
    }
    void start()
    {
        longestNs_ = 0;
        clock_.start();
        lastNs_ = 0;
        timer_.start();
    }
    double stopMs()
    {
        timer_.stop();
        return std::max(longestNs_, clock_.nsecsElapsed() - lastNs_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

QJsonArray contactRows(int count)
{
    static const char *const first[] = {"Anna", "Jürgen", "Émile", "Zoë",   "Mehmet", "Łukasz", "Sören", "Ingrid",
                                        "Ali",  "Chiara", "Björn", "Hanna", "Kai",    "Nora",   "Ömer",  "Paul"};
    static const char *const last[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber",   "Meyer",     "Wagner",
                                       "Becker", "Schulz",  "Hoffmann",  "Schäfer", "Koch",    "Bauer",     "Richter",
                                       "Klein",  "Wolf",    "Schröder",  "Neumann", "Schwarz", "Zimmermann"};
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        QJsonArray numbers;
        numbers.append(QJsonObject{
            {"phone_number", QString("+49 30 %1").arg(1000000 + i * 37)}, {"label", "Büro"}, {"is_primary", true}});
        if (i % 2)
            numbers.append(QJsonObject{
                {"phone_number", QString("0171 %1").arg(2000000 + i * 13)}, {"label", "mobil"}, {"is_primary", false}});
        if (i % 7 == 0)
            numbers.append(QJsonObject{{"phone_number", QString("(089) %1-%2").arg(300 + i % 600).arg(i)},
                                       {"label", "privat"},
                                       {"is_primary", false}});
        const bool company = i % 5 == 0;
        rows.append(QJsonObject{
            {"id", QString("c%1").arg(i, 6, 10, QLatin1Char('0'))},
            {"first_name", i % 11 == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(first[i % 16]))},
            {"last_name", QString::fromUtf8(last[(i / 16) % 20]) + (i % 3 ? QString() : QString("-%1").arg(i % 97))},
            {"company_name",
             company ? QJsonValue(QString("Firma %1 GmbH").arg(i % 400)) : QJsonValue(QJsonValue::Null)},
            {"contact_type", "person"},
            {"is_spam", i % 997 == 0},
            {"contact_phone_numbers", numbers},
            {"owner_id", "user-a"}});
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    QTemporaryDir data;
    qputenv("KAVORO_DATA_DIR", (data.path() + "/KavoroSoftphone").toUtf8());

    // The service runs in a thread of its own, as the real one runs elsewhere: its work of
    // answering twenty pages is not the book's stall.
    QThread serviceThread;
    serviceThread.setObjectName(QStringLiteral("fake service"));
    serviceThread.start();
    QObject serviceContext;
    serviceContext.moveToThread(&serviceThread);
    const auto inServiceThread = [&serviceContext](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&serviceContext, work, Qt::BlockingQueuedConnection);
    };
    std::unique_ptr<testsupport::FakeService> service;
    inServiceThread([&] {
        service = std::make_unique<testsupport::FakeService>();
        testsupport::installFeatureTables(*service);
        service->seedRows("contacts", contactRows(count));
    });
    // Whichever way main returns, the service goes in its own thread, and then the thread.
    struct Abbau {
        std::function<void()> schritt;
        ~Abbau() { schritt(); }
    } abbau{[&] {
        inServiceThread([&] { service.reset(); });
        serviceThread.quit();
        serviceThread.wait();
    }};
    testsupport::VirtualClock clock;
    testsupport::FeatureTestAccount account(service->client(clock));
    const auto signIn = [&](const QString &userId) {
        const QDateTime expires = clock.now().addSecs(3600);
        kavoro::ZelvanoSession session;
        inServiceThread([&] { session = service->issueSession(userId, expires); });
        account.session = session;
        return std::optional<kavoro::ZelvanoSession>(session);
    };
    StallMeter stall;

    // The first load, from the service.
    double loadStall = 0;
    double loadMs = 0;
    {
        auto book = std::make_unique<kavoro::Kontaktbuch>(account, clock);
        QElapsedTimer t;
        t.start();
        stall.start();
        book->handleSessionChange(signIn("user-a"));
        if (!waitUntil([&] { return !book->laeuftLaden(); }, 120000) || book->kontakte().size() != count) {
            std::fprintf(stderr, "load did not finish with %d contacts\n", count);
            return 1;
        }
        loadStall = stall.stopMs();
        loadMs = t.nsecsElapsed() / 1e6;
    }

    // Restores from the cache, as at the next start (the list is fresh: no load).
    std::vector<double> restore;
    std::vector<double> restoreStall;
    long rssGrowth = 0;
    // The heap the restored book holds, whatever the allocator keeps of earlier lists.
    long heapGrowth = 0;
    std::unique_ptr<kavoro::Kontaktbuch> book;
    for (int run = 0; run < 5; ++run) {
        book.reset();
        const long before = rssKiB();
        const size_t heapBefore = mallinfo2().uordblks;
        book = std::make_unique<kavoro::Kontaktbuch>(account, clock);
        QElapsedTimer t;
        t.start();
        stall.start();
        book->handleSessionChange(signIn("user-a"));
        if (!waitUntil([&] { return book->kontakte().size() == count; }, 30000)) {
            std::fprintf(stderr, "cache not restored\n");
            return 1;
        }
        restore.push_back(t.nsecsElapsed() / 1e6);
        waitUntil([] { return false; }, 50);
        restoreStall.push_back(stall.stopMs());
        // The memory the restore freed goes back to the system once the book has been quiet.
        clock.advance(std::chrono::seconds(5));
        book->warteAufArbeit();
        rssGrowth = std::max(rssGrowth, rssKiB() - before);
        heapGrowth = std::max(heapGrowth, (long(mallinfo2().uordblks) - long(heapBefore)) / 1024);
        if (book->laeuftLaden()) {
            std::fprintf(stderr, "a fresh cache started a load\n");
            return 1;
        }
    }

    // Typing into the search field: every prefix of a name, a company and numbers.
    std::vector<double> keystrokes;
    qsizetype hits = 0;
    for (const QString &typed : {QString::fromUtf8("Schröder"), QString("firma 12"), QString("0171 2000"),
                                 QString("+49 30 100"), QString::fromUtf8("jürgen")}) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            hits += book->search(typed.left(n)).size();
            keystrokes.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double longestKeystroke = *std::max_element(keystrokes.begin(), keystrokes.end());
    // The number entry sheet's suggestions: the same typing, the first few hits.
    std::vector<double> vorschlagTasten;
    for (const QString &typed : {QString::fromUtf8("Schröder"), QString("firma 12"), QString("0171 2000"),
                                 QString("+49 30 100"), QString::fromUtf8("jürgen")}) {
        for (qsizetype n = 2; n <= typed.size(); ++n) {
            QElapsedTimer t;
            t.start();
            hits += kavoro::nummernVorschlaege(typed.left(n), [&](const QString &text) {
                        return book->search(text, kavoro::kMaxVorschlaege);
                    }).size();
            vorschlagTasten.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double longestVorschlag = *std::max_element(vorschlagTasten.begin(), vorschlagTasten.end());

    std::printf("phone book of %d: load %.0f ms (longest main-thread stall %.1f ms), cache restore %.1f ms "
                "(stall %.1f ms), RSS growth %ld KiB, search keystroke median %.2f ms, longest %.2f ms (%lld hits)\n",
                count, loadMs, loadStall, median(restore), median(restoreStall), rssGrowth, median(keystrokes),
                longestKeystroke, qlonglong(hits));
    benchreport::goal("phone book search keystroke, median", "ms", median(keystrokes), "5");
    benchreport::goal("phone book search keystroke, longest", "ms", longestKeystroke, "5");
    std::printf("number entry suggestions keystroke: median %.2f ms, longest %.2f ms\n", median(vorschlagTasten),
                longestVorschlag);
    benchreport::goal("number entry suggestions keystroke, longest", "ms", longestVorschlag, "5");
    benchreport::goal("phone book cache restore, median", "ms", median(restore), "50");
    benchreport::goal("phone book restore: longest stall", "ms", median(restoreStall), "16");
    benchreport::goal("phone book load: longest stall", "ms", loadStall, "16");
    benchreport::goal("phone book RSS growth on restore", "KiB", rssGrowth, "10240");
    std::printf("heap held by the restored book: %ld KiB\n", heapGrowth);
    return 0;
}
