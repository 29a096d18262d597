// The phone book with 20,000 contacts from the fake service, in the application's real main
// window (the whole application object, its SIP engine scripted, without a screen): the time
// from a load of the book to the list shown (the whole load over HTTPS, and the screen's own
// part of it: the list prepared, laid out and drawn once the contacts are in), the time of
// one search keystroke (the key sent to the search field, through the screen's model, until
// the list's next paint has been done and flushed, as the window does it by itself), and the
// time of a jump to a section (the jump bar's key clicked and the list drawn). Prints
// medians and the longest keystroke; asserts nothing.
// Arguments: number of contacts (default 20000), runs per figure (default 15).

#include "bench_report.h"
#include "generated_contacts.h"
#include "fake_account.h"
#include "fake_features.h"
#include "fake_service.h"
#include "keyring.h"
#include "scripted_sip_engine.h"

#include "core/softphone.h"
#include "features/kontaktbuch.h"
#include "platform/keychain.h"
#include "platform/libsecret_store.h"
#include "ui/phonebook/kontakt_liste.h"
#include "ui/phonebook/kontakt_liste_modell.h"
#include "ui/phonebook/phone_book_screen.h"
#include "ui/shell/bereich.h"
#include "ui/shell/kavoro_softphone_app.h"
#include "ui/shell/main_view.h"
#include "ui/shell/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return condition();
}

// Notes each paint of a widget once it has been done.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) : widget_(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            // The paint runs after this filter returns; it is done when the event has been handled.
            QTimer::singleShot(0, this, [this] { painted = true; });
        }
        return false;
    }
    bool painted = false;

private:
    QWidget *widget_;
};

double rssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int anzahl = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("KAVORO_DATA_DIR", (home.path() + "/data").toUtf8());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    testsupport::Keyring keyring;
    if (!keyring.start()) {
        std::fprintf(stderr, "keyring did not start\n");
        return 1;
    }

    kavoro::Clock &clock = kavoro::Clock::system();
    testsupport::FakeService service;
    testsupport::FakeProvisioning provisioning(service);
    testsupport::installFeatureTables(service);
    service.addUser("anna@example.de", "anna-geheim", "user-anna");
    provisioning.addExtension("user-anna", "21", "anna21", "sip-pass-anna");
    service.seedRows("contacts", generatedContacts(anzahl, QStringLiteral("k-"), QStringLiteral("user-anna")));

    kavoro::LibsecretStore secrets;
    kavoro::Keychain keychain(secrets);
    const auto session = service.issueSession("user-anna", clock.now().addSecs(3600));
    if (!kavoro::keychainWrite(keychain, "zelvano.session", session.toJson())) {
        std::fprintf(stderr, "session not stored\n");
        return 1;
    }

    testsupport::ScriptedSipEngine engine;
    kavoro::SoftphoneParts parts;
    parts.engine = &engine;
    parts.clock = &clock;
    const QString defaults = home.filePath("defaults.ini");
    parts.userDefaults = [defaults] { return std::make_unique<QSettings>(defaults, QSettings::IniFormat); };
    parts.client = [&] { return service.client(clock); };
    kavoro::KavoroSoftphoneApp application(std::move(parts));
    application.softphone().start();
    kavoro::Kontaktbuch &buch = application.softphone().kontakte();
    if (!waitUntil([&] { return buch.kontakte().size() == anzahl && !buch.laeuftLaden(); }, 120000)) {
        std::fprintf(stderr, "the book did not load %d contacts\n", anzahl);
        return 1;
    }

    kavoro::MainWindow &window = application.window();
    window.resize(1120, 780);
    window.show();
    QCoreApplication::processEvents();
    auto *view = window.findChild<kavoro::MainView *>();
    if (!view) {
        std::fprintf(stderr, "no main view in the window\n");
        return 1;
    }
    view->setBereich(kavoro::Bereich::telefonbuch);
    kavoro::PhoneBookScreen *shown = nullptr;
    waitUntil([&] { return (shown = window.findChild<kavoro::PhoneBookScreen *>()) && shown->isVisible(); }, 10000);
    if (!shown) {
        std::fprintf(stderr, "the phone book did not open in the window\n");
        return 1;
    }
    kavoro::PhoneBookScreen &screen = *shown;
    QCoreApplication::processEvents();
    auto zeichne = [&] {
        screen.liste().viewport()->repaint();
        QCoreApplication::processEvents();
    };

    // A reload with the screen shown: from the call to the new list drawn.
    std::vector<double> ladenGesamt;
    for (int i = 0; i < std::min(runs, 5); ++i) {
        QElapsedTimer t;
        bool neu = false;
        auto verbindung = QObject::connect(&buch, &kavoro::Kontaktbuch::kontakteChanged, [&] { neu = true; });
        t.start();
        buch.load();
        waitUntil([&] { return !buch.laeuftLaden(); }, 120000);
        zeichne();
        ladenGesamt.push_back(t.nsecsElapsed() / 1e6);
        QObject::disconnect(verbindung);
        if (!neu) std::fprintf(stderr, "note: a reload brought an equal list\n");
    }

    // The screen's own part: the contacts in, the list prepared, laid out and drawn.
    std::vector<double> ladenBildschirm;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        emit buch.kontakteChanged();
        zeichne();
        ladenBildschirm.push_back(t.nsecsElapsed() / 1e6);
    }

    // One keystroke in the search field, alternating between typing and deleting: from the
    // key to the list's next paint done, as the window repaints by itself.
    QLineEdit *feld = screen.findChild<QLineEdit *>(QStringLiteral("suchText"));
    PaintWatch paints(screen.liste().viewport());
    std::vector<double> tasten;
    const QString wort = QStringLiteral("meier1");
    const auto taste = [&](auto key) {
        QCoreApplication::processEvents();
        paints.painted = false;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(feld, key);
        // No paint within 500 ms: the list did not change on screen.
        if (waitUntil([&] { return paints.painted; }, 500)) tasten.push_back(t.nsecsElapsed() / 1e6);
    };
    for (int i = 0; i < runs; ++i) {
        for (const QChar c : wort) taste(c.toLatin1());
        for (int k = 0; k < wort.size(); ++k) taste(Qt::Key_Backspace);
    }

    // A jump to a section through the jump bar.
    std::vector<double> spruenge;
    QWidget *leiste = screen.liste().sprungleiste();
    const QList<QAbstractButton *> keys =
        leiste ? leiste->findChildren<QAbstractButton *>(QStringLiteral("sprungTaste")) : QList<QAbstractButton *>();
    for (int i = 0; i < runs * 2 && !keys.isEmpty(); ++i) {
        QAbstractButton *key = keys.at((i * 7) % keys.size());
        QElapsedTimer t;
        t.start();
        key->click();
        zeichne();
        spruenge.push_back(t.nsecsElapsed() / 1e6);
    }

    // Opening the area again, as the sidebar does: from the switch to the new list's first
    // paint done, with the event loop's turns in between; the longest single turn is what
    // the UI thread could not answer for.
    std::vector<double> oeffnen;
    std::vector<double> laengsteRunden;
    for (int i = 0; i < runs; ++i) {
        double laengsteRunde = 0;
        view->setBereich(kavoro::Bereich::telefon);
        waitUntil([] { return false; }, 50);
        QElapsedTimer t;
        QElapsedTimer runde;
        t.start();
        runde.start();
        // The switch itself runs in the turn of the sidebar's click.
        view->setBereich(kavoro::Bereich::telefonbuch);
        laengsteRunde = std::max(laengsteRunde, runde.nsecsElapsed() / 1e6);
        kavoro::PhoneBookScreen *neu = window.findChild<kavoro::PhoneBookScreen *>();
        if (!neu) break;
        PaintWatch gemalt(neu->liste().viewport());
        while (!gemalt.painted && t.elapsed() < 5000) {
            runde.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            laengsteRunde = std::max(laengsteRunde, runde.nsecsElapsed() / 1e6);
        }
        oeffnen.push_back(t.nsecsElapsed() / 1e6);
        laengsteRunden.push_back(laengsteRunde);
    }

    // The list model alone, without a view: preparing the rows, and filtering per keystroke.
    std::vector<double> vorbereiten;
    std::vector<double> filtern;
    {
        kavoro::KontaktListeModell modell;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            modell.setKontakte(buch.kontakte());
            vorbereiten.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int i = 0; i < runs; ++i) {
            for (int n = 1; n <= wort.size(); ++n) {
                QElapsedTimer t;
                t.start();
                modell.setSuche(wort.left(n));
                filtern.push_back(t.nsecsElapsed() / 1e6);
            }
            modell.setSuche(QString());
        }
    }

    std::printf("phone book, %d contacts, %zu sections\n", anzahl, size_t(screen.listenModell().abschnitte().size()));
    std::printf("load to list shown (HTTPS, %d pages), median of %zu: %.1f ms\n",
                (anzahl + kavoro::Kontaktbuch::kSeitengroesse - 1) / kavoro::Kontaktbuch::kSeitengroesse,
                ladenGesamt.size(), median(ladenGesamt));
    std::printf("contacts in to list shown (screen's part), median of %zu: %.2f ms\n", ladenBildschirm.size(),
                median(ladenBildschirm));
    std::printf("  of which the list model prepares the rows, median of %zu: %.2f ms\n", vorbereiten.size(),
                median(vorbereiten));
    const double longest = tasten.empty() ? 0 : *std::max_element(tasten.begin(), tasten.end());
    std::printf("one search keystroke to the list repainted, median of %zu: %.2f ms, longest %.2f ms\n", tasten.size(),
                median(tasten), longest);
    std::printf("  of which the list model filters, median of %zu: %.2f ms\n", filtern.size(), median(filtern));
    std::printf("jump to a section, median of %zu: %.2f ms\n", spruenge.size(), median(spruenge));
    std::printf("phone book opened to its list drawn, median of %zu: %.2f ms; its longest event-loop turn, median "
                "%.2f ms, longest %.2f ms\n",
                oeffnen.size(), median(oeffnen), median(laengsteRunden),
                laengsteRunden.empty() ? 0 : *std::max_element(laengsteRunden.begin(), laengsteRunden.end()));
    std::printf("RSS with the book loaded and its screen shown: %.1f MB\n", rssMiB());
    benchreport::goal("phone-book keystroke to repaint, median", "ms", median(tasten), "8");
    benchreport::goal("phone-book keystroke to repaint, longest", "ms", longest, "16");
    return 0;
}
