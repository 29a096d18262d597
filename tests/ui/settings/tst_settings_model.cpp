// The settings screen's rules without widgets: the account section per sign-in and phase,
// the status line, the device count, the extension's two lines, the info rows and the
// device pickers.

#include "ui/settings/settings_model.h"

#include <QtTest>

using namespace kavoro;
using namespace kavoro::einstellungen;

// Feeds hand-built state values to the free functions behind the settings screen, such as
// kontoAnzeige and infoZeilen, and compares the returned rows, flags and texts. Qt Test runs a
// _data slot first and then the slot of the same name once per table row, so each QFETCH must
// match a column in name and type. ZelvanoPhase is declared as a meta type because it travels
// through such columns. The helpers in the unnamed namespace fill the provisioning records, and
// the expected texts rely on their fixed values.
Q_DECLARE_METATYPE(kavoro::ZelvanoPhase)

namespace {

// Only the status is chosen by the caller. The random id keeps several devices in one list
// distinct.
SoftphoneProvisioning::Geraet geraet(const QString &status)
{
    SoftphoneProvisioning::Geraet g;
    g.id = QUuid::createUuid().toString();
    g.status = status;
    return g;
}

// The extension is fixed at 21, which the expected texts "Nebenstelle 21" and "21 · +4930" depend
// on. Name and number go through unchanged, so a missing value and an empty one stay different
// inputs.
SoftphoneProvisioning::Nebenstelle nebenstelle(std::optional<QString> anzeigename, std::optional<QString> rufnummer,
                                               bool mobilFlat)
{
    SoftphoneProvisioning::Nebenstelle n;
    n.id = "nst-21";
    n.nebenstelle = "21";
    n.anzeigename = std::move(anzeigename);
    n.rufnummer = std::move(rufnummer);
    n.mobilFlat = mobilFlat;
    n.status = "aktiv";
    return n;
}

// Keeps the order of the rows, so comparing the result checks their sequence as well as their
// presence. Tests with a local variable of the same name reach this function as ::labels.
QStringList labels(const QList<Wertzeile> &zeilen)
{
    QStringList out;
    for (const Wertzeile &z : zeilen) out.append(z.label);
    return out;
}

// Given in local time so that the expected text "3. Dez. 2026, 14:07" holds in whatever time zone
// the test runs.
const QDateTime kProvisioniert(QDate(2026, 12, 3), QTime(14, 7), Qt::LocalTime);

} // namespace

// The slots share no mutable state, so each can be run alone or in any order.
class TestSettingsModel : public QObject {
    Q_OBJECT

private slots:
    // The first state always carries a status; mitStatus decides only whether the second one does.
    // With false, a section with extension and device rows is compared with one that has just the
    // account row, so the shapes differ.
    void sameShape_data()
    {
        QTest::addColumn<ZelvanoPhase>("vorher");
        QTest::addColumn<ZelvanoPhase>("nachher");
        QTest::addColumn<bool>("mitStatus");
        QTest::addColumn<bool>("gleich");
        QTest::newRow("ready, status again") << ZelvanoPhase::ready() << ZelvanoPhase::ready() << true << true;
        QTest::newRow("ready, status arrives") << ZelvanoPhase::ready() << ZelvanoPhase::ready() << false << false;
        // Differs although the rows stay: the buttons become disabled and the status line changes
        // from Provisioniert to Einrichten.
        QTest::newRow("ready to provisioning")
            << ZelvanoPhase::ready() << ZelvanoPhase::provisioning() << true << false;
        // Only the text of the line changes while its kind stays Gesperrt, so the shape counts as
        // the same.
        QTest::newRow("blocked for another reason")
            << ZelvanoPhase::blocked("Gesperrt") << ZelvanoPhase::blocked("Nebenstelle geloescht") << true << true;
        QTest::newRow("ready to expired") << ZelvanoPhase::ready() << ZelvanoPhase::sessionExpired() << true << false;
        // The words "not signed in" in this tag are read by sameShape() to build both states
        // without a session. Renaming the row changes what it tests.
        QTest::newRow("signed out to signing in, not signed in")
            << ZelvanoPhase::signedOut() << ZelvanoPhase::signingIn() << true << true;
    }

    // A change that keeps the rows, buttons and kind of status line is taken over in place;
    // anything else builds the section anew.
    void sameShape()
    {
        QFETCH(ZelvanoPhase, vorher);
        QFETCH(ZelvanoPhase, nachher);
        QFETCH(bool, mitStatus);
        QFETCH(bool, gleich);
        SoftphoneProvisioning::Status status;
        status.nebenstelle = nebenstelle(QString("Anna"), QString("+49301234"), false);
        status.geraete = {geraet("aktiv")};
        const bool angemeldet = QString(QTest::currentDataTag()).contains("not signed in") ? false : true;
        const KontoStand a{vorher, angemeldet, QString("anna@example.org"), status, kProvisioniert};
        KontoStand b{nachher, angemeldet, QString("anna@example.org"), std::nullopt, kProvisioniert};
        if (mitStatus) b.status = status;
        QCOMPARE(gleicheGestalt(kontoAnzeige(a), kontoAnzeige(b)), gleich);
        // A state must also match itself, whatever the row's phases are.
        QVERIFY(gleicheGestalt(kontoAnzeige(a), kontoAnzeige(a)));
    }

    // For info rows the shape is the number of rows, their labels and whether a second line is
    // present. A changed value alone, such as "Registriert" to "Nicht registriert", keeps it.
    void sameInfoShape()
    {
        const QList<Wertzeile> basis{{"Version", "1.0", {}}, {"SIP-Status", "Registriert", {}}};
        QVERIFY(
            gleicheGestalt(basis, QList<Wertzeile>{{"Version", "1.0", {}}, {"SIP-Status", "Nicht registriert", {}}}));
        QVERIFY(!gleicheGestalt(basis, QList<Wertzeile>{{"Version", "1.0", {}}}));
        QVERIFY(!gleicheGestalt(basis, QList<Wertzeile>{{"Version", "1.0", {}}, {"SIP-Konto", "a@b", {}}}));
        QVERIFY(
            !gleicheGestalt(basis, QList<Wertzeile>{{"Version", "1.0", "zweite"}, {"SIP-Status", "Registriert", {}}}));
    }

    // Which content the account section shows, per sign-in and phase.
    void accountSection_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<ZelvanoPhase>("phase");
        QTest::addColumn<bool>("nurAnmelden");
        QTest::addColumn<bool>("fusszeile");
        QTest::addColumn<bool>("neuAnmelden");
        QTest::addColumn<bool>("buttonsEnabled");
        // Carried as int, so the enum needs no meta type declaration of its own.
        QTest::addColumn<int>("statusArt");

        using A = StatusZeile::Art;
        // The waiting phase needs a time, but no expected value below depends on which one.
        const QDateTime bis = QDateTime::currentDateTimeUtc();
        // Where nurAnmelden is true, accountSection() returns before it reads the last three
        // columns, so their values in these rows are mere fillers.
        QTest::newRow("signed out") << false << ZelvanoPhase::signedOut() << true << true << false << false
                                    << int(A::Keine);
        QTest::newRow("signed out, signing in")
            << false << ZelvanoPhase::signingIn() << true << true << false << false << int(A::Keine);
        QTest::newRow("signed out, waiting")
            << false << ZelvanoPhase::wartetAufFreigabe(bis) << true << true << false << false << int(A::Keine);
        // An expired sign-in is not treated like a signed-out one: even without a session the
        // account row stays, together with the offer to sign in again. Holding a session changes
        // only the footer, as the next row shows.
        QTest::newRow("expired, no session")
            << false << ZelvanoPhase::sessionExpired() << false << true << true << true << int(A::Abgelaufen);
        QTest::newRow("expired, session held")
            << true << ZelvanoPhase::sessionExpired() << false << false << true << true << int(A::Abgelaufen);
        QTest::newRow("ready") << true << ZelvanoPhase::ready() << false << false << false << true
                               << int(A::Provisioniert);
        // This phase and the next two share one kind of status line and disable both buttons while
        // the work is under way.
        QTest::newRow("provisioning") << true << ZelvanoPhase::provisioning() << false << false << false << false
                                      << int(A::Einrichten);
        QTest::newRow("signing in") << true << ZelvanoPhase::signingIn() << false << false << false << false
                                    << int(A::Einrichten);
        QTest::newRow("waiting") << true << ZelvanoPhase::wartetAufFreigabe(bis) << false << false << false << false
                                 << int(A::Einrichten);
        QTest::newRow("blocked") << true << ZelvanoPhase::blocked("Gesperrt") << false << false << false << true
                                 << int(A::Gesperrt);
        // The session flag outweighs the phase here: the full section appears with usable buttons,
        // only without a status line.
        QTest::newRow("signed in, phase signed out")
            << true << ZelvanoPhase::signedOut() << false << false << false << true << int(A::Keine);
    }

    // Renewing and signing out are checked against the same column, so the two buttons must be
    // enabled and disabled together.
    void accountSection()
    {
        QFETCH(bool, signedIn);
        QFETCH(ZelvanoPhase, phase);
        QFETCH(bool, nurAnmelden);
        QFETCH(bool, fusszeile);
        QFETCH(bool, neuAnmelden);
        QFETCH(bool, buttonsEnabled);
        QFETCH(int, statusArt);

        KontoStand stand{phase, signedIn, QString("anna@example.de"), std::nullopt, kProvisioniert};
        const KontoAnzeige out = kontoAnzeige(stand);
        QCOMPARE(out.nurAnmelden, nurAnmelden);
        QCOMPARE(out.fusszeile, fusszeile);
        if (nurAnmelden) {
            QVERIFY(out.zeilen.isEmpty());
            return;
        }
        // The extra parentheses keep the commas inside the braces from being read as further
        // arguments of the macro.
        QCOMPARE(out.zeilen.first(), (Wertzeile{"Konto", "anna@example.de", {}}));
        QCOMPARE(out.neuAnmelden, neuAnmelden);
        QCOMPARE(out.erneuernEnabled, buttonsEnabled);
        QCOMPARE(out.abmeldenEnabled, buttonsEnabled);
        QCOMPARE(int(out.statusZeile.art), statusArt);
    }

    void statusLineTexts()
    {
        QCOMPARE(statusZeile(ZelvanoPhase::provisioning(), std::nullopt).text,
                 QString("Nebenstelle wird eingerichtet ..."));
        QCOMPARE(statusZeile(ZelvanoPhase::blocked("Nebenstelle gesperrt"), std::nullopt).text,
                 QString("Nebenstelle gesperrt"));
        // An empty reason still yields a line of kind Gesperrt with empty text; it does not fall
        // back to Keine.
        QCOMPARE(statusZeile(ZelvanoPhase::blocked(""), std::nullopt), (StatusZeile{StatusZeile::Art::Gesperrt, ""}));
        QCOMPARE(statusZeile(ZelvanoPhase::sessionExpired(), std::nullopt).text,
                 QString("Anmeldung abgelaufen - bitte neu anmelden."));
        // Ready before any provisioning in this run: no line.
        QCOMPARE(statusZeile(ZelvanoPhase::ready(), std::nullopt).art, StatusZeile::Art::Keine);
        QCOMPARE(statusZeile(ZelvanoPhase::ready(), kProvisioniert).text, QString("3. Dez. 2026, 14:07"));
    }

    // Each list is the complete, ordered set of labels. Tarif appears only with the flat rate,
    // between the extension's status and the devices.
    void rows_data()
    {
        QTest::addColumn<bool>("withStatus");
        QTest::addColumn<bool>("withNebenstelle");
        QTest::addColumn<bool>("mobilFlat");
        QTest::addColumn<bool>("withEmail");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("no status") << false << false << false << true << QStringList{"Konto"};
        QTest::newRow("status without extension") << true << false << false << true << QStringList{"Konto", "Geraete"};
        QTest::newRow("extension") << true << true << false << true
                                   << QStringList{"Konto", "Nebenstelle", "Nebenstellen-Status", "Geraete"};
        QTest::newRow("extension with flat rate")
            << true << true << true << false
            << QStringList{"Konto", "Nebenstelle", "Nebenstellen-Status", "Tarif", "Geraete"};
    }

    void rows()
    {
        QFETCH(bool, withStatus);
        QFETCH(bool, withNebenstelle);
        QFETCH(bool, mobilFlat);
        QFETCH(bool, withEmail);
        QFETCH(QStringList, labels);

        KontoStand stand{ZelvanoPhase::ready(), true, std::nullopt, std::nullopt, std::nullopt};
        if (withEmail) stand.email = QString("anna@example.de");
        if (withStatus) {
            stand.status = SoftphoneProvisioning::Status{};
            // One active and one revoked device, so the last row must read "1 aktiv".
            stand.status->geraete = {geraet("aktiv"), geraet("widerrufen")};
            if (withNebenstelle) stand.status->nebenstelle = nebenstelle("Anna", "+49301234", mobilFlat);
        }
        const KontoAnzeige out = kontoAnzeige(stand);
        QCOMPARE(::labels(out.zeilen), labels);
        // A missing address keeps the account row and shows "-" as its value.
        QCOMPARE(out.zeilen.first().wert, withEmail ? QString("anna@example.de") : QString("-"));
        if (withStatus) QCOMPARE(out.zeilen.last().wert, QString("1 aktiv"));
        // Tarif is at index 3, after Konto, Nebenstelle and Nebenstellen-Status. That holds only
        // if a table row with mobilFlat also sets withStatus and withNebenstelle.
        if (mobilFlat) QCOMPARE(out.zeilen.at(3).wert, QString("mit Mobil-Flat"));
    }

    // The status must equal "aktiv" exactly: other capitals or a leading space do not count, so
    // the mixed list of four gives 2.
    void deviceCount_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList{} << "0 aktiv";
        QTest::newRow("capital Aktiv not counted") << QStringList{"Aktiv", "AKTIV", " aktiv"} << "0 aktiv";
        QTest::newRow("mixed") << QStringList{"aktiv", "gesperrt", "aktiv", "Aktiv"} << "2 aktiv";
        QStringList many;
        for (int i = 0; i < 12; ++i) many.append("aktiv");
        QTest::newRow("twelve") << many << "12 aktiv";
    }

    void deviceCount()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, text);
        QList<SoftphoneProvisioning::Geraet> geraete;
        for (const QString &s : states) geraete.append(geraet(s));
        QCOMPARE(geraeteAktiv(geraete), text);
    }

    // Name and number travel as QVariant, where an invalid one stands for a missing value.
    void extensionLines_data()
    {
        QTest::addColumn<QVariant>("anzeigename");
        QTest::addColumn<QVariant>("rufnummer");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // clang-format off
        QTest::newRow("name and number") << QVariant("Anna Berg") << QVariant("+49 30 1234") << "Anna Berg"
                                         << "21 · +49 30 1234";
        QTest::newRow("no number") << QVariant("Anna Berg") << QVariant() << "Anna Berg" << "21";
        QTest::newRow("no name") << QVariant() << QVariant("+4930") << "Nebenstelle 21" << "21 · +4930";
        // QVariant("") is valid, so it reaches the function as a present but empty name and must
        // still fall back to "Nebenstelle 21".
        QTest::newRow("empty name") << QVariant("") << QVariant() << "Nebenstelle 21" << "21";
        // clang-format on
    }

    void extensionLines()
    {
        QFETCH(QVariant, anzeigename);
        QFETCH(QVariant, rufnummer);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const auto opt = [](const QVariant &v) {
            return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        const Wertzeile zeile = nebenstelleZeile(nebenstelle(opt(anzeigename), opt(rufnummer), false));
        QCOMPARE(zeile.wert, first);
        QCOMPARE(zeile.zweiteZeile, second);
    }

    // SIP-Konto is listed only when settings exist. The long id is shortened to its first eight
    // characters, while "abc" is shown whole.
    void infoRows_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("geraeteId");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("kennung");
        QTest::newRow("complete settings")
            << true << "0f3e9a2c-1111-2222-3333-444455556666"
            << QStringList{"Version", "liblinphone", "SIP-Status", "SIP-Konto", "Geraete-Kennung"} << "0f3e9a2c";
        QTest::newRow("incomplete, short id")
            << false << "abc" << QStringList{"Version", "liblinphone", "SIP-Status", "Geraete-Kennung"} << "abc";
    }

    void infoRows()
    {
        QFETCH(bool, complete);
        QFETCH(QString, geraeteId);
        QFETCH(QStringList, labels);
        QFETCH(QString, kennung);
        // Starts without settings; they are filled in below for the complete case only.
        InfoStand stand{"1.4 (77)", "5.1.0", RegistrationState::registering(), {}, geraeteId};
        if (complete)
            stand.settings =
                SipSettings{"sip.zelvano.test", "", "anna21", "pw", SipTransport::Tls, SipSettingsSource::Zelvano};
        const QList<Wertzeile> zeilen = infoZeilen(stand);
        QCOMPARE(::labels(zeilen), labels);
        QCOMPARE(zeilen.at(0).wert, QString("1.4 (77)"));
        QCOMPARE(zeilen.at(1).wert, QString("5.1.0"));
        QCOMPARE(zeilen.at(2).wert, QString("Registrierung laeuft ..."));
        // User and domain are joined with "@". Index 3 is this row only with settings; without
        // them it holds the device id.
        if (complete) QCOMPARE(zeilen.at(3).wert, QString("anna21@sip.zelvano.test"));
        QCOMPARE(zeilen.last().wert, kennung);
    }

    // The last two numbers of a device decide where it is offered: Headset with 1 and 2 appears in
    // both lists, Lautsprecher with 0 and 2 only for output, Mikrofon with 1 and 0 only for input.
    // A choice carries the device's name, not its number.
    void devicePickers()
    {
        const QList<SipAudioDevice> devices{
            {0, "Headset", "alsa", 1, 2}, {1, "Lautsprecher", "pulse", 0, 2}, {2, "Mikrofon", "pulse", 1, 0}};
        const QList<Geraetewahl> eingabe = geraeteWahl(devices, Richtung::Eingabe);
        const QList<Geraetewahl> ausgabe = geraeteWahl(devices, Richtung::Ausgabe);
        QCOMPARE(eingabe, (QList<Geraetewahl>{{"Systemstandard", std::nullopt},
                                              {"Headset", QString("Headset")},
                                              {"Mikrofon", QString("Mikrofon")}}));
        QCOMPARE(ausgabe, (QList<Geraetewahl>{{"Systemstandard", std::nullopt},
                                              {"Headset", QString("Headset")},
                                              {"Lautsprecher", QString("Lautsprecher")}}));
        // The system default, which has no device name, is offered even when there are no devices.
        QCOMPARE(geraeteWahl({}, Richtung::Ausgabe), (QList<Geraetewahl>{{"Systemstandard", std::nullopt}}));
    }
};

// Creates only a core application, so the test needs no display; a widget built in here would
// abort.
QTEST_GUILESS_MAIN(TestSettingsModel)
#include "tst_settings_model.moc"
