// The pure rules of the shell: which face the window shows, the menus, the sidebar's
// texts and colours, and the log sheet's copy text.

#include "ui/shell/bereich.h"
#include "ui/shell/log_view_model.h"
#include "ui/shell/main_view_model.h"
#include "ui/shell/menu_model.h"
#include "ui/shell/seitenleiste_model.h"

#include <QtTest>

using namespace kavoro;

// Fills plain state structs by hand, passes them to free functions and compares the returned
// texts, colours, flags and menu entries with literal values. Qt Test runs a slot once for each
// row that its partner ending in _data adds, and QFETCH reads the row's columns by name, so a
// column name and the variable fetched must match. Declaring the types below as metatypes lets
// them travel as column values. The slots share constants but no mutable state, so they can run
// alone or in any order.
Q_DECLARE_METATYPE(kavoro::ZelvanoPhase::Kind)
Q_DECLARE_METATYPE(kavoro::ZelvanoPhase)
Q_DECLARE_METATYPE(kavoro::RegistrationState)
Q_DECLARE_METATYPE(kavoro::SipSettings)
Q_DECLARE_METATYPE(kavoro::StatusFarbe)
Q_DECLARE_METATYPE(kavoro::KontoAktion)
Q_DECLARE_METATYPE(kavoro::Zubehoer::Art)

namespace {

const SipSettings kVomDienst{"sip.zelvano.de", "", "4711", "geheim", SipTransport::Tls, SipSettingsSource::Zelvano};
// Complete settings too, but marked Manual. That source is what makes the account line ignore an
// extension's name in the konto rows.
const SipSettings kManuell{"sip.example.org", "", "anna", "pw", SipTransport::Udp, SipSettingsSource::Manual};
// The same as kVomDienst except for the empty fourth value, so a row that differs between the two
// shows the effect of incomplete settings alone.
const SipSettings kUnvollstaendig{"sip.zelvano.de", "", "4711", "", SipTransport::Tls, SipSettingsSource::Zelvano};

// Times on one fixed day, so rows that compare "now" with an end time don't depend on when the
// test runs. Seconds and milliseconds are zero, which the one-millisecond expectations further
// down rely on.
QDateTime lokal(int h, int m)
{
    return QDateTime(QDate(2026, 12, 16), QTime(h, m), Qt::LocalTime);
}

} // namespace

// Several slots have the same name as the function they test. Inside the class the unqualified
// name finds the slot, so those calls need the kavoro:: prefix; without it the call would not
// reach the free function.
class ShellModels : public QObject {
    Q_OBJECT

private slots:
    void bereiche()
    {
        // The three lists are filled in the order of alleBereiche(), so the comparisons below fix
        // that order along with the strings. A new or moved area has to be entered at the same
        // position in all three.
        QStringList raw, titles, symbols;
        for (Bereich b : alleBereiche()) {
            raw << rawValue(b);
            titles << titel(b);
            symbols << symbol(b);
            // Round trip for each area: the raw value has to lead back to the area it came from,
            // so no two areas may share one.
            QCOMPARE(bereichFromRawValue(rawValue(b)), std::optional<Bereich>(b));
        }
        QCOMPARE(raw, QStringList({"telefon", "anrufe", "telefonbuch", "rufweiterleitung", "einstellungen"}));
        QCOMPARE(titles, QStringList({"Telefon", "Anrufe", "Telefonbuch", "Rufweiterleitung", "Einstellungen"}));
        QCOMPARE(symbols,
                 QStringList({"phone.fill", "clock.fill", "person.2.fill", "arrow.triangle.branch", "gearshape.fill"}));
        // Parsing is exact: a capital letter, a leading blank or an empty string gives no area
        // instead of a nearest match or a default.
        QCOMPARE(bereichFromRawValue("Telefon"), std::nullopt);
        QCOMPARE(bereichFromRawValue(" telefon"), std::nullopt);
        QCOMPARE(bereichFromRawValue(""), std::nullopt);
    }

    // The rows spell out one rule. Without a session the sign-in is needed whatever else holds.
    // With a session it is needed only while settings are incomplete and the phase is waiting,
    // signing in or provisioning. Ready, blocked, expired and signed out leave the working layout
    // up even with incomplete settings.
    void needsSignIn_data()
    {
        QTest::addColumn<bool>("angemeldet");
        QTest::addColumn<ZelvanoPhase::Kind>("phase");
        QTest::addColumn<bool>("komplett");
        QTest::addColumn<bool>("erwartet");
        using K = ZelvanoPhase::Kind;
        QTest::newRow("no session, signed out") << false << K::SignedOut << false << true;
        QTest::newRow("no session, complete settings") << false << K::SignedOut << true << true;
        QTest::newRow("no session, signing in, complete settings") << false << K::SigningIn << true << true;
        QTest::newRow("waiting for approval, incomplete") << true << K::WartetAufFreigabe << false << true;
        // Complete settings turn the result round: the row above has the same session and phase
        // but gives true. Someone who can already phone isn't pushed out of the working layout by
        // a renewed sign-in.
        QTest::newRow("waiting for approval, complete") << true << K::WartetAufFreigabe << true << false;
        QTest::newRow("signing in, incomplete") << true << K::SigningIn << false << true;
        QTest::newRow("signing in, complete") << true << K::SigningIn << true << false;
        QTest::newRow("provisioning, incomplete") << true << K::Provisioning << false << true;
        QTest::newRow("provisioning again, complete") << true << K::Provisioning << true << false;
        QTest::newRow("ready, incomplete") << true << K::Ready << false << false;
        QTest::newRow("ready, complete") << true << K::Ready << true << false;
        QTest::newRow("blocked, incomplete") << true << K::Blocked << false << false;
        QTest::newRow("session expired, incomplete") << true << K::SessionExpired << false << false;
        QTest::newRow("signed out phase with a session") << true << K::SignedOut << false << false;
    }

    void needsSignIn()
    {
        QFETCH(bool, angemeldet);
        QFETCH(ZelvanoPhase::Kind, phase);
        QFETCH(bool, komplett);
        QFETCH(bool, erwartet);
        // The struct is filled by position and two of its three members are bool, so swapping them
        // would still compile and quietly test the wrong case.
        QCOMPARE(kavoro::needsSignIn(MainViewZustand{angemeldet, phase, komplett}), erwartet);
    }

    // The first four columns are the input, in the order in which MenuZustand takes them; the
    // other four are the parts of the menu that vary with it.
    void telefonMenue_data()
    {
        QTest::addColumn<bool>("nichtStoeren");
        QTest::addColumn<bool>("aktuell");
        QTest::addColumn<bool>("aktiv");
        QTest::addColumn<bool>("stumm");
        QTest::addColumn<QString>("nsTitel");
        QTest::addColumn<bool>("auflegenAktiv");
        QTest::addColumn<QString>("stummTitel");
        QTest::addColumn<bool>("stummAktiv");
        QTest::newRow("idle") << false << false << false << false << "Nicht stoeren ein" << false << "Stumm" << false;
        QTest::newRow("do-not-disturb in effect")
            << true << false << false << false << "Nicht stoeren aus" << false << "Stumm" << false;
        // Hanging up needs only a current call, muting needs a connected one. A call that still
        // rings therefore enables "Auflegen" and leaves "Stumm" disabled.
        QTest::newRow("only a ringing call")
            << false << true << false << false << "Nicht stoeren ein" << true << "Stumm" << false;
        QTest::newRow("connected call") << false << true << true << false << "Nicht stoeren ein" << true << "Stumm"
                                        << true;
        QTest::newRow("connected muted call")
            << false << true << true << true << "Nicht stoeren ein" << true << "Stummschaltung aufheben" << true;
        QTest::newRow("muted call under do-not-disturb")
            << true << true << true << true << "Nicht stoeren aus" << true << "Stummschaltung aufheben" << true;
    }

    // Compares the whole menu, not just the varying entries, so an entry added, removed or moved
    // breaks each row.
    void telefonMenue()
    {
        QFETCH(bool, nichtStoeren);
        QFETCH(bool, aktuell);
        QFETCH(bool, aktiv);
        QFETCH(bool, stumm);
        QFETCH(QString, nsTitel);
        QFETCH(bool, auflegenAktiv);
        QFETCH(QString, stummTitel);
        QFETCH(bool, stummAktiv);
        const QList<MenuEintrag> menue = kavoro::telefonMenue(MenuZustand{nichtStoeren, aktuell, aktiv, stumm});

        QStringList titles;
        QList<bool> enabled;
        for (const MenuEintrag &e : menue) {
            // A separator is written as "-" whatever title it carries, which keeps its position
            // part of the comparison.
            titles << (e.aktion == MenuAktion::trenner ? QStringLiteral("-") : e.titel);
            enabled << e.aktiv;
        }
        QCOMPARE(titles, QStringList({"Telefon", "Anrufe", "Telefonbuch", "Rufweiterleitung", "-", nsTitel, "-",
                                      "Protokoll", "Bei Zelvano anmelden ...", "-", "Auflegen", stummTitel}));
        // Twelve flags for twelve entries, separators included: these have to report enabled as
        // well. Only the last two depend on the calls.
        QCOMPARE(enabled,
                 QList<bool>({true, true, true, true, true, true, true, true, true, true, auflegenAktiv, stummAktiv}));
    }

    void kurzbefehle()
    {
        // Separators are skipped, so the nine strings line up with the nine real entries. The
        // empty one belongs to "Bei Zelvano anmelden ...", which has no shortcut.
        QStringList keys;
        for (const MenuEintrag &e : kavoro::telefonMenue({})) {
            if (e.aktion != MenuAktion::trenner) keys << e.kurzbefehl.toString(QKeySequence::PortableText);
        }
        // PortableText gives the same spelling on each platform, while the native format would
        // turn Ctrl into a symbol on macOS and break the comparison there.
        QCOMPARE(keys, QStringList({"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+Shift+D", "Ctrl+Shift+L", "",
                                    "Ctrl+Esc", "Ctrl+Shift+M"}));

        // Title, shortcut and enabled flag are joined with bars so that one comparison covers all
        // three. An entry without a shortcut shows two bars in a row, as in "Ueber Zelvano
        // Softphone||an".
        QStringList app;
        for (const MenuEintrag &e : softphoneMenue()) {
            if (e.aktion == MenuAktion::trenner) continue;
            app << e.titel + "|" + e.kurzbefehl.toString(QKeySequence::PortableText) + "|" + (e.aktiv ? "an" : "aus");
        }
        QCOMPARE(app, QStringList({"Ueber Zelvano Softphone||an", "Nach Updates suchen ...||aus",
                                   "Einstellungen ...|Ctrl+,|an", "Beenden|Ctrl+Q|an"}));
    }

    // With all four flags set, the titles must be the switched ones, "Nicht stoeren aus" and
    // "Stummschaltung aufheben". The tray repeats the nine real entries of the phone menu in the
    // same order and adds two of its own at the end.
    void trayMenue()
    {
        const QList<MenuEintrag> tray = kavoro::trayMenue(MenuZustand{true, true, true, true});
        QStringList titles;
        for (const MenuEintrag &e : tray) {
            if (e.aktion != MenuAktion::trenner) titles << e.titel;
            // Checked for separators too: no tray entry may carry a shortcut, although the same
            // actions have one in the menu bar.
            QVERIFY(e.kurzbefehl.isEmpty());
        }
        QCOMPARE(titles, QStringList({"Telefon", "Anrufe", "Telefonbuch", "Rufweiterleitung", "Nicht stoeren aus",
                                      "Protokoll", "Bei Zelvano anmelden ...", "Auflegen", "Stummschaltung aufheben",
                                      "Fenster zeigen", "Beenden"}));
    }

    // Ringing takes precedence over the number of calls: two calls with one ringing give a green
    // dot and an empty text, not "2". Zero calls give no accessory rather than a "0".
    void zubehoer_data()
    {
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<bool>("klingelt");
        QTest::addColumn<bool>("vertretung");
        QTest::addColumn<Zubehoer::Art>("telefon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Zubehoer::Art>("weiterleitung");
        using A = Zubehoer::Art;
        QTest::newRow("nothing") << 0 << false << false << A::keins << "" << A::keins;
        QTest::newRow("one connected call") << 1 << false << false << A::anzahl << "1" << A::keins;
        QTest::newRow("two connected calls") << 2 << false << false << A::anzahl << "2" << A::keins;
        QTest::newRow("ringing beside a connected call") << 2 << true << false << A::gruenerPunkt << "" << A::keins;
        QTest::newRow("only ringing") << 1 << true << false << A::gruenerPunkt << "" << A::keins;
        QTest::newRow("active substitution") << 0 << false << true << A::keins << "" << A::orangerPunkt;
    }

    void zubehoer()
    {
        QFETCH(int, anzahl);
        QFETCH(bool, klingelt);
        QFETCH(bool, vertretung);
        QFETCH(Zubehoer::Art, telefon);
        QFETCH(QString, text);
        QFETCH(Zubehoer::Art, weiterleitung);
        SeitenleisteZustand z;
        z.anzahlAnrufe = anzahl;
        z.klingelt = klingelt;
        z.vertretungAktiv = vertretung;
        // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so
        // the comma inside them would otherwise split the macro's arguments.
        QCOMPARE(kavoro::zubehoer(Bereich::telefon, z), (Zubehoer{telefon, text}));
        QCOMPARE(kavoro::zubehoer(Bereich::rufweiterleitung, z).art, weiterleitung);
        // These areas must stay bare in each row, so calls, ringing and an active substitution
        // can't leak onto them.
        for (Bereich b : {Bereich::anrufe, Bereich::telefonbuch, Bereich::einstellungen}) {
            QCOMPARE(kavoro::zubehoer(b, z), Zubehoer{});
        }
    }

    // The end time is inclusive, and ablauf is the first moment at which the text would change by
    // itself. With an end of 14:30 the line reads "bis 14:30" up to and including 14:30:00.000, so
    // the expiry is 14:30:00.001. Where no end lies ahead, or the switch is off, there is no
    // expiry.
    void nichtStoerenStatus_data()
    {
        QTest::addColumn<bool>("an");
        QTest::addColumn<QDateTime>("bis");
        QTest::addColumn<bool>("nebenstelle");
        QTest::addColumn<QDateTime>("jetzt");
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QDateTime>("ablauf");
        // An invalid QDateTime plays two parts in the rows: no end time as input, and no expiry as
        // expected result.
        const QDateTime none;
        QTest::newRow("off") << false << none << true << lokal(10, 0) << "Eingehende Anrufe klingeln" << none;
        QTest::newRow("off, with an end time")
            << false << lokal(14, 0) << true << lokal(10, 0) << "Eingehende Anrufe klingeln" << none;
        QTest::newRow("end later today") << true << lokal(14, 30) << true << lokal(10, 0) << "bis 14:30"
                                         << lokal(14, 30).addMSecs(1);
        QTest::newRow("end reached this very moment")
            << true << lokal(14, 0) << false << lokal(14, 0) << "bis 14:00" << lokal(14, 0).addMSecs(1);
        // One minute past the end the switch still counts as on, but the line falls back to the
        // text without an end. Which one depends on the extension: with it calls go to the
        // switchboard, without it they are rejected.
        QTest::newRow("end passed, extension known")
            << true << lokal(14, 0) << true << lokal(14, 1) << "Anrufe gehen an die Vermittlung" << none;
        QTest::newRow("end passed, no extension")
            << true << lokal(9, 0) << false << lokal(10, 0) << "Anrufe werden abgewiesen" << none;
        QTest::newRow("no end, extension known")
            << true << none << true << lokal(10, 0) << "Anrufe gehen an die Vermittlung" << none;
        QTest::newRow("no end, no extension")
            << true << none << false << lokal(10, 0) << "Anrufe werden abgewiesen" << none;
        // The line must convert to local time before formatting. The expected expiry may be given
        // in local time all the same, because QDateTime compares instants and not their notation.
        QTest::newRow("end in UTC shown in local time")
            << true << lokal(16, 45).toUTC() << true << lokal(10, 0) << "bis 16:45" << lokal(16, 45).addMSecs(1);
    }

    void nichtStoerenStatus()
    {
        QFETCH(bool, an);
        QFETCH(QDateTime, bis);
        QFETCH(bool, nebenstelle);
        QFETCH(QDateTime, jetzt);
        QFETCH(QString, zeile);
        QFETCH(QDateTime, ablauf);
        SeitenleisteZustand z;
        z.nichtStoeren = an;
        // An invalid time is not assigned; the member keeps its default, which stands for "no
        // end".
        if (bis.isValid()) z.praesenzBis = bis;
        z.praesenzNebenstelle = nebenstelle;
        z.jetzt = jetzt;
        QCOMPARE(kavoro::nichtStoerenStatus(z), zeile);
        // The invalid placeholder becomes nullopt here, so a row without expiry demands an empty
        // result and not an optional holding an invalid time.
        QCOMPARE(nichtStoerenStatusAblauf(z), ablauf.isValid() ? std::optional<QDateTime>(ablauf) : std::nullopt);
    }

    // Each row checks five functions against one state. The phase comes first: blocked, the three
    // phases in progress and an expired session decide colour and hint, and only in the remaining
    // phases shown does the registration decide. The account line follows its own path, from
    // extension name through SIP address and e-mail to "Nicht angemeldet".
    void konto_data()
    {
        QTest::addColumn<ZelvanoPhase>("phase");
        QTest::addColumn<RegistrationState>("registration");
        QTest::addColumn<SipSettings>("settings");
        QTest::addColumn<bool>("angemeldet");
        QTest::addColumn<QString>("anzeigename"); // "-" for no extension, "~" for none set
        QTest::addColumn<StatusFarbe>("farbe");
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("hinweis");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<KontoAktion>("aktion");

        const auto reg = RegistrationState::registered();
        const auto regLaeuft = RegistrationState::registering();
        const auto unreg = RegistrationState::unregistered();
        // Code and reason both end up in the hint, as "(403 Forbidden)".
        const auto fehl = RegistrationState::failed(403, "Forbidden");
        const SipSettings leer;
        using F = StatusFarbe;
        using A = KontoAktion;
        const QString abgelaufen = "Zelvano-Anmeldung abgelaufen, klicken zum Anmelden";

        // clang-format off
        QTest::newRow("not signed in, nothing")
            << ZelvanoPhase::signedOut() << unreg << leer << false << "-" << F::grau << "Nicht angemeldet"
            << "Mit Zelvano anmelden" << false << A::anmeldungZeigen;
        QTest::newRow("ready, registered, extension with display name")
            << ZelvanoPhase::ready() << reg << kVomDienst << true << "Anna Berg" << F::gruen << "Anna Berg"
            << "Registriert" << false << A::einstellungenZeigen;
        // An extension whose display name is empty is treated like one with none set: the line
        // falls back to its number, "Nebenstelle 21".
        QTest::newRow("ready, registering, extension with empty display name")
            << ZelvanoPhase::ready() << regLaeuft << kVomDienst << true << "" << F::orange << "Nebenstelle 21"
            << "Registrierung laeuft ..." << false << A::einstellungenZeigen;
        QTest::newRow("ready, extension without display name")
            << ZelvanoPhase::ready() << unreg << kVomDienst << true << "~" << F::grau << "Nebenstelle 21"
            << "Nicht registriert" << false << A::einstellungenZeigen;
        QTest::newRow("ready, failed registration")
            << ZelvanoPhase::ready() << fehl << kVomDienst << true << "Anna Berg" << F::rot << "Anna Berg"
            << "Registrierung fehlgeschlagen (403 Forbidden)" << false << A::einstellungenZeigen;
        QTest::newRow("service settings, no extension reported")
            << ZelvanoPhase::ready() << reg << kVomDienst << true << "-" << F::gruen << "4711@sip.zelvano.de"
            << "Registriert" << false << A::einstellungenZeigen;
        // Manual settings win over the extension: Anna Berg is set, yet the line shows the address
        // that is really in use. It also shows that complete settings lead to the settings area
        // even without a session.
        QTest::newRow("extension but manual settings")
            << ZelvanoPhase::signedOut() << reg << kManuell << false << "Anna Berg" << F::gruen
            << "anna@sip.example.org" << "Registriert" << false << A::einstellungenZeigen;
        // With no extension and incomplete settings there is no usable address, so the line shows
        // the session's e-mail.
        QTest::newRow("ready, incomplete settings")
            << ZelvanoPhase::ready() << unreg << kUnvollstaendig << true << "-" << F::grau << "anna@zelvano.de"
            << "Mit Zelvano anmelden" << false << A::einstellungenZeigen;
        // Blocked stays red although the registration is still up, and the reason passed to
        // blocked() is shown unchanged.
        QTest::newRow("blocked, signed in")
            << ZelvanoPhase::blocked("Konto gesperrt: Zahlung offen") << reg << kUnvollstaendig << true << "-"
            << F::rot << "anna@zelvano.de" << "Konto gesperrt: Zahlung offen" << false << A::einstellungenZeigen;
        QTest::newRow("blocked, not signed in, no settings")
            << ZelvanoPhase::blocked("Gesperrt") << unreg << leer << false << "-" << F::rot << "Nicht angemeldet"
            << "Gesperrt" << false << A::anmeldungZeigen;
        QTest::newRow("waiting for approval")
            << ZelvanoPhase::wartetAufFreigabe(QDateTime()) << unreg << leer << false << "-" << F::orange
            << "Nicht angemeldet" << "Warte auf Freigabe im Zelvano-Dashboard ..." << true << A::anmeldungZeigen;
        // A registration that is up doesn't turn the dot green while a sign-in runs; the phase
        // keeps it orange and shows the spinner.
        QTest::newRow("signing in") << ZelvanoPhase::signingIn() << reg << leer << false << "-" << F::orange
                                    << "Nicht angemeldet" << "Anmeldung bei Zelvano ..." << true
                                    << A::anmeldungZeigen;
        QTest::newRow("provisioning again with complete settings")
            << ZelvanoPhase::provisioning() << reg << kVomDienst << true << "Anna Berg" << F::orange << "Anna Berg"
            << "Nebenstelle wird eingerichtet ..." << true << A::einstellungenZeigen;
        // With complete settings an expired session reports both facts: the registration text
        // after "SIP ", then the notice. With incomplete settings, as in the last row, the SIP
        // part is dropped and the notice stands alone.
        QTest::newRow("session expired, registered")
            << ZelvanoPhase::sessionExpired() << reg << kVomDienst << true << "Anna Berg" << F::orange << "Anna Berg"
            << "SIP registriert - " + abgelaufen << false << A::anmeldungZeigen;
        // The registration text is put in lower case as a whole, so the server's reason changes
        // too: "403 Forbidden" appears as "403 forbidden".
        QTest::newRow("session expired, failed registration")
            << ZelvanoPhase::sessionExpired() << fehl << kVomDienst << true << "Anna Berg" << F::orange << "Anna Berg"
            << "SIP registrierung fehlgeschlagen (403 forbidden) - " + abgelaufen << false << A::anmeldungZeigen;
        // clang-format on
        QTest::newRow("session expired, incomplete settings")
            << ZelvanoPhase::sessionExpired() << unreg << kUnvollstaendig << true << "-" << F::orange
            << "anna@zelvano.de" << abgelaufen << false << A::anmeldungZeigen;
    }

    void konto()
    {
        QFETCH(ZelvanoPhase, phase);
        QFETCH(RegistrationState, registration);
        QFETCH(SipSettings, settings);
        QFETCH(bool, angemeldet);
        QFETCH(QString, anzeigename);
        QFETCH(StatusFarbe, farbe);
        QFETCH(QString, zeile);
        QFETCH(QString, hinweis);
        QFETCH(bool, spinner);
        QFETCH(KontoAktion, aktion);

        SeitenleisteZustand z;
        z.phase = phase;
        z.registration = registration;
        z.settings = settings;
        z.angemeldet = angemeldet;
        // The e-mail is tied to the session, so rows without one can't pass by showing an address.
        z.email = angemeldet ? "anna@zelvano.de" : "";
        // Turns the column's markers into state: "-" leaves the extension out, "~" sets number 21
        // without a display name, and other text, even an empty one, is assigned as the name.
        if (anzeigename != "-") {
            z.hatNebenstelle = true;
            z.nebenstelleNummer = "21";
            if (anzeigename != "~") z.nebenstelleAnzeigename = anzeigename;
        }
        QCOMPARE(statusFarbe(z), farbe);
        QCOMPARE(kontoZeile(z), zeile);
        QCOMPARE(anmeldeHinweis(z), hinweis);
        QCOMPARE(kontoSpinner(z), spinner);
        QCOMPARE(kontoAktion(z), aktion);
    }

    // Lines are joined in the order given with a line feed between them and none at the end, so
    // two lines give exactly one "\n". An empty line isn't dropped: "a", "", "b" becomes "a\n\nb".
    void logKopierText_data()
    {
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QStringList() << QByteArray();
        QTest::newRow("one line") << QStringList{"10:00:01  Registriert als 4711@sip"}
                                  << QByteArray("10:00:01  Registriert als 4711@sip");
        QTest::newRow("newest first, no trailing line feed")
            << QStringList{"10:00:02  B", "10:00:01  A"} << QByteArray("10:00:02  B\n10:00:01  A");
        QTest::newRow("an empty line keeps its place") << QStringList{"a", "", "b"} << QByteArray("a\n\nb");
        // The expected literal is cut in two after \xa4 on purpose. A hex escape takes in as many
        // hex digits as follow, and the "c" of "ch" is one, so in a single literal it would be
        // read as part of the escape.
        QTest::newRow("umlauts as UTF-8") << QStringList{"10:00:00  Gespräch"}
                                          << QByteArray("10:00:00  Gespr\xc3\xa4"
                                                        "ch");
    }

    void logKopierText()
    {
        QFETCH(QStringList, log);
        QFETCH(QByteArray, bytes);
        // Compared as UTF-8 bytes, so the expectation for the umlaut doesn't depend on how strings
        // are printed or decoded.
        QCOMPARE(kavoro::logKopierText(log).toUtf8(), bytes);
    }
};

// Runs with a core application only, so no display is needed; a test that creates a widget can't
// live in this class. The .moc include has to follow because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(ShellModels)
#include "tst_shell_models.moc"
