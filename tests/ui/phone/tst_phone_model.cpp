// The phone screen's rules without widgets: the call button, the caller-ID picker, the
// readiness card's first-match tables and extension line, the call row's texts, the
// dial-job card and the key filter with the handler each key reaches.

#include "ui/components/anruf_zeile_model.h"
#include "ui/phone/bereitschaft_model.h"
#include "ui/phone/gespraechs_bereich_model.h"
#include "ui/phone/tastatureingabe_model.h"
#include "ui/phone/waehlspalte_model.h"

#include <QTimeZone>
#include <QtTest>

using namespace kavoro;

// Checks the phone screen's free model functions by calling them with plain values and comparing
// the returned texts, colours, flags and actions, without a window or event loop. Small builders
// in the unnamed namespace create settings, extensions, caller-ID offers and call entries, so a
// row names only what it varies. Most tests come as a pair: a slot ending in _data fills a table,
// and QtTest then runs the slot of the same name once for each row. The test slots keep no state
// between rows. The metatype declarations let QtTest carry these types in table columns.
Q_DECLARE_METATYPE(kavoro::RegistrationState)
Q_DECLARE_METATYPE(kavoro::BereitschaftsFarbe)
Q_DECLARE_METATYPE(kavoro::TastenWirkung)
Q_DECLARE_METATYPE(kavoro::Taste)
Q_DECLARE_METATYPE(kavoro::PraesenzStatus)
Q_DECLARE_METATYPE(kavoro::Anruflisteneintrag)
Q_DECLARE_METATYPE(kavoro::AusgehendeRufnummer)
Q_DECLARE_METATYPE(std::optional<kavoro::AusgehendeRufnummer>)
Q_DECLARE_METATYPE(std::optional<kavoro::SoftphoneProvisioning::Nebenstelle>)
Q_DECLARE_METATYPE(kavoro::SipSettings)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Shared failure state. Code and reason both reach the screen: the button title shows "(403
// Forbidden)" and the extension line ends in "403 Forbidden", so changing either value here means
// changing those expected texts too.
const RegistrationState kFailed = RegistrationState::failed(403, "Forbidden");

// Builds settings that the readiness rows treat as complete although the second field is empty.
// The source matters to callers: the caller-ID picker and the extension line give different
// results for Zelvano and for Manual.
SipSettings vollstaendig(SipSettingsSource quelle = SipSettingsSource::Zelvano)
{
    return SipSettings{"sip.example.org", "", "4711", "geheim", SipTransport::Tls, quelle};
}

// Takes name and number as optionals so that a row can tell a missing value from an empty one. The
// extension stays "21", which is why the rows without a usable name expect "Nebenstelle 21".
SoftphoneProvisioning::Nebenstelle nebenstelle(std::optional<QString> anzeigename, std::optional<QString> rufnummer)
{
    SoftphoneProvisioning::Nebenstelle n;
    n.id = "nst-1";
    n.nebenstelle = "21";
    n.anzeigename = std::move(anzeigename);
    n.rufnummer = std::move(rufnummer);
    return n;
}

// Builds the offer behind the picker. The first number is present in each offer and carries the
// flag true, and it is the one shown as "Standard (+4930123400)". The second one, "pn-2", is the
// number the fallback rows select and then withdraw by passing false for zweite.
AusgehendeRufnummernAngebot angebot(bool clir, bool zweite, std::optional<bool> nachStandort = std::nullopt)
{
    AusgehendeRufnummernAngebot a;
    a.clirErlaubt = clir;
    a.nachStandort = nachStandort;
    a.auswahl.append({"pn-1", "+4930123400", true});
    if (zweite) a.auswahl.append({"pn-2", "+4930123499", false});
    return a;
}

// Each entry gets a fresh random id, so two entries built from the same arguments still differ. A
// test that compares entries must therefore compare copies of the same object, as the recent-calls
// test does with its list.
Anruflisteneintrag eintrag(Anruflisteneintrag::Art art, const QString &nummer, std::optional<QString> name,
                           qint64 dauer)
{
    Anruflisteneintrag e;
    e.id = QUuid::createUuid();
    e.art = art;
    e.nummer = nummer;
    e.name = std::move(name);
    e.dauer = dauer;
    return e;
}

} // namespace

// QtTest finds the tests through the private slots and pairs data and test by name, so a renamed
// slot needs its partner renamed as well. Column names must match the QFETCH names exactly, and
// the values of a row must follow the order and the exact types of the columns. A new case is
// normally just one more row.
class TestPhoneModel : public QObject {
    Q_OBJECT

private slots:
    // The call button: title per registration, enabled with a dialable character,
    // registered and room for a call.
    void callButton_data()
    {
        // Two functions share this table. The title is compared in each row although only the
        // registration feeds it, so rows that differ in number or room must still show the same
        // "Anrufen".
        QTest::addColumn<RegistrationState>("registration");
        QTest::addColumn<bool>("canPlaceCall");
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<QString>("titel");
        QTest::addColumn<bool>("aktiv");

        const auto reg = RegistrationState::registered();
        // clang-format off
        QTest::newRow("registered, digits") << reg << true << "030" << "Anrufen" << true;
        // One dialable character among letters is enough: "abc1" enables the button, while "abc"
        // further down does not. The number is not required to be well formed.
        QTest::newRow("registered, letters and one digit") << reg << true << "abc1" << "Anrufen" << true;
        QTest::newRow("registered, star code") << reg << true << "*31#" << "Anrufen" << true;
        // A plus sign counts as dialable by itself, so the button is already active before the
        // first digit.
        QTest::newRow("registered, plus only") << reg << true << "+" << "Anrufen" << true;
        QTest::newRow("registered, empty") << reg << true << "" << "Anrufen" << false;
        QTest::newRow("registered, letters only") << reg << true << "abc" << "Anrufen" << false;
        // Registration and number are the same as in the first row, so only the missing room can
        // turn the button off.
        QTest::newRow("registered, no room for a call") << reg << false << "030" << "Anrufen" << false;
        // From here on number and room would both allow a call. The false result can therefore
        // come only from the registration state.
        QTest::newRow("unregistered") << RegistrationState::unregistered() << true << "030" << "Nicht registriert"
                                      << false;
        QTest::newRow("registering") << RegistrationState::registering() << true << "030"
                                     << "Registrierung laeuft ..." << false;
        QTest::newRow("failed") << kFailed << true << "030" << "Registrierung fehlgeschlagen (403 Forbidden)"
                                << false;
        // clang-format on
    }

    void callButton()
    {
        QFETCH(RegistrationState, registration);
        QFETCH(bool, canPlaceCall);
        QFETCH(QString, nummer);
        QFETCH(QString, titel);
        QFETCH(bool, aktiv);

        QCOMPARE(anrufTasteTitel(registration), titel);
        // All three conditions must hold together. The title above takes the registration alone,
        // which is why a disabled button can still read "Anrufen".
        QCOMPARE(kannWaehlen(nummer, registration, canPlaceCall), aktiv);
    }

    // The expected list holds the picker's texts in display order. An empty list stands for no
    // picker at all.
    void callerIdPicker_data()
    {
        QTest::addColumn<bool>("vomDienst");
        QTest::addColumn<std::optional<AusgehendeRufnummernAngebot>>("angebot");
        QTest::addColumn<QStringList>("texte");

        QTest::newRow("standard plus one")
            << true << std::optional(angebot(false, true)) << QStringList{"Standard (+4930123400)", "+4930123499"};
        // Withholding adds its entry after the numbers, so the order is standard, other numbers,
        // anonymous.
        QTest::newRow("standard plus one, withholding")
            << true << std::optional(angebot(true, true))
            << QStringList{"Standard (+4930123400)", "+4930123499", "Anonym (Rufnummer unterdruecken)"};
        // With the location flag set, the first entry changes its label but keeps the standard
        // number as the fallback in brackets. The other numbers are listed as before.
        QTest::newRow("by location") << true << std::optional(angebot(false, true, true))
                                     << QStringList{"Automatisch nach Standort (sonst +4930123400)", "+4930123499"};
        // A single number together with withholding still makes two choices, so the picker is
        // shown.
        QTest::newRow("standard only, withholding")
            << true << std::optional(angebot(true, false))
            << QStringList{"Standard (+4930123400)", "Anonym (Rufnummer unterdruecken)"};
        // With one number and no withholding there is nothing to choose. The result is an empty
        // list and not a list with one entry.
        QTest::newRow("standard only") << true << std::optional(angebot(false, false)) << QStringList{};
        QTest::newRow("no record") << true << std::optional<AusgehendeRufnummernAngebot>() << QStringList{};
        // The offer here is the fullest one of the table, so the empty result comes from the
        // source of the settings alone.
        QTest::newRow("settings not from the service") << false << std::optional(angebot(true, true)) << QStringList{};
    }

    void callerIdPicker()
    {
        QFETCH(bool, vomDienst);
        QFETCH(std::optional<AusgehendeRufnummernAngebot>, angebot);
        QFETCH(QStringList, texte);

        // Only the texts are collected, which compares both their number and their order. What
        // each entry selects is covered by the fallback test.
        QStringList shown;
        for (const auto &e :
             anruferAuswahl(vomDienst ? SipSettingsSource::Zelvano : SipSettingsSource::Manual, angebot))
            shown.append(e.text);
        QCOMPARE(shown, texte);
    }

    // WHEN the choices change while the picker is shown THEN a choice no longer offered falls
    // back to the standard number; a number is matched by its identifier.
    void callerIdFallBack_data()
    {
        QTest::addColumn<AusgehendeRufnummer>("aktuell");
        QTest::addColumn<bool>("zweite");
        QTest::addColumn<bool>("clir");
        // An empty optional means that the current choice stays and nothing has to be set. A value
        // is the new choice to switch to.
        QTest::addColumn<std::optional<AusgehendeRufnummer>>("neu");

        const auto pn2 = AusgehendeRufnummer::rufnummerMit("pn-2", "+4930123499");
        QTest::newRow("still offered") << pn2 << true << false << std::optional<AusgehendeRufnummer>();
        // The text differs from the offered "+4930123499" but the id is still "pn-2", so the
        // choice counts as offered. Comparing texts would reset it each time a number is written
        // differently.
        QTest::newRow("same id, new text") << AusgehendeRufnummer::rufnummerMit("pn-2", "030 123499") << true << false
                                           << std::optional<AusgehendeRufnummer>();
        // Without the second number, but with withholding, the picker still holds the standard and
        // the anonymous entry. "pn-2" is in neither, so the choice goes back to the standard
        // number.
        QTest::newRow("withdrawn") << pn2 << false << true << std::optional(AusgehendeRufnummer::standard());
        QTest::newRow("anonymous no longer allowed")
            << AusgehendeRufnummer::anonym() << true << false << std::optional(AusgehendeRufnummer::standard());
        // Without a second number and without withholding the picker list is empty. An empty list
        // leaves the choice untouched, unlike a list that merely lacks it in the row "withdrawn".
        QTest::newRow("picker disappears") << pn2 << false << false << std::optional<AusgehendeRufnummer>();
        QTest::newRow("standard stays") << AusgehendeRufnummer::standard() << true << true
                                        << std::optional<AusgehendeRufnummer>();
    }

    void callerIdFallBack()
    {
        QFETCH(AusgehendeRufnummer, aktuell);
        QFETCH(bool, zweite);
        QFETCH(bool, clir);
        QFETCH(std::optional<AusgehendeRufnummer>, neu);

        // The list comes from anruferAuswahl and is not written by hand, so this test also depends
        // on the picker's rules, including the empty list for a single choice.
        QCOMPARE(auswahlNachWechsel(aktuell, anruferAuswahl(SipSettingsSource::Zelvano, angebot(clir, zweite))), neu);
    }

    // The line is never an empty string in these cases: without a contact name it is one space. A
    // name left over while the number field is empty is ignored as well, so the number is what
    // decides first.
    void contactLine()
    {
        QCOMPARE(kontaktZeile("030", QString("Bert Beispiel")), "Bert Beispiel");
        QCOMPARE(kontaktZeile("030", std::nullopt), " ");
        QCOMPARE(kontaktZeile("", QString("Bert Beispiel")), " ");
    }

    // Symbol, colour and text of the readiness card, each the first match of its table.
    void readiness_data()
    {
        QTest::addColumn<bool>("nichtStoeren");
        QTest::addColumn<bool>("gesperrt");
        QTest::addColumn<RegistrationState>("registration");
        QTest::addColumn<bool>("vollstaendig");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<BereitschaftsFarbe>("farbe");
        QTest::addColumn<QString>("text");

        using F = BereitschaftsFarbe;
        const auto reg = RegistrationState::registered();
        const auto unreg = RegistrationState::unregistered();
        const auto regging = RegistrationState::registering();
        // Do-not-disturb, a blocked account and a failed registration are all set at once. Lilac
        // winning over red fixes the order of the colour table.
        QTest::newRow("do-not-disturb wins over everything")
            << true << true << kFailed << true << "moon.fill" << F::Lila << "Nicht stoeren";
        QTest::newRow("do-not-disturb while registered")
            << true << false << reg << true << "moon.fill" << F::Lila << "Nicht stoeren";
        QTest::newRow("unregistered with settings")
            << false << false << unreg << true << "phone.down.fill" << F::Grau << "Abgemeldet";
        // Differs from the row before only in the settings. Symbol and colour stay the same, and
        // the text alone tells a missing account from one that is signed out.
        QTest::newRow("unregistered without settings")
            << false << false << unreg << false << "phone.down.fill" << F::Grau << "Kein Zugang";
        QTest::newRow("registering") << false << false << regging << true << "antenna.radiowaves.left.and.right"
                                     << F::Orange << "Verbinde ...";
        QTest::newRow("registered") << false << false << reg << true << "phone.fill" << F::Gruen << "Bereit";
        QTest::newRow("failed") << false << false << kFailed << true << "exclamationmark.triangle.fill" << F::Rot
                                << "Nicht erreichbar";
        // Blocked is red while the symbol and text follow the registration.
        QTest::newRow("blocked, registered") << false << true << reg << true << "phone.fill" << F::Rot << "Bereit";
        QTest::newRow("blocked, unregistered")
            << false << true << unreg << true << "phone.down.fill" << F::Rot << "Abgemeldet";
        // The settings are incomplete here, yet the text is "Verbinde ..." and not "Kein Zugang".
        // A registration in progress therefore takes precedence over the check for missing
        // settings.
        QTest::newRow("blocked, registering")
            << false << true << regging << false << "antenna.radiowaves.left.and.right" << F::Rot << "Verbinde ...";
    }

    void readiness()
    {
        QFETCH(bool, nichtStoeren);
        QFETCH(bool, gesperrt);
        QFETCH(RegistrationState, registration);
        QFETCH(bool, vollstaendig);
        QFETCH(QString, symbol);
        QFETCH(BereitschaftsFarbe, farbe);
        QFETCH(QString, text);

        BereitschaftsLage lage;
        lage.nichtStoeren = nichtStoeren;
        lage.kontoGesperrt = gesperrt;
        lage.registration = registration;
        // The fetched bool hides the helper function of the same name, so the call needs the
        // leading :: to reach the function. Incomplete settings are simply default-constructed
        // ones.
        lage.settings = vollstaendig ? ::vollstaendig() : SipSettings{};
        // Symbol, colour and text are computed by three separate functions from the same state.
        // Comparing all three in each row keeps their tables in step when one of them is changed.
        QCOMPARE(bereitschaftsSymbol(lage), symbol);
        QCOMPARE(bereitschaftsFarbe(lage), farbe);
        QCOMPARE(bereitschaftsText(lage), text);
    }

    void extensionLine_data()
    {
        QTest::addColumn<std::optional<SoftphoneProvisioning::Nebenstelle>>("nebenstelle");
        QTest::addColumn<SipSettings>("settings");
        QTest::addColumn<RegistrationState>("registration");
        QTest::addColumn<QString>("zeile");

        // The number's space does not break: a wrapped line never splits a number.
        const auto reg = RegistrationState::registered();
        // The number is shown with its country code split off: "+4930123421" becomes "+49", a
        // non-breaking space and "30123421". The middle dot between name and number keeps ordinary
        // spaces, so the line can still wrap there.
        QTest::newRow("name and international number")
            << std::optional(nebenstelle("Anna Muster", "+4930123421")) << vollstaendig() << reg
            << "Anna Muster \u00B7 +49\u00A030123421";
        // The national number is brought to the same form: the leading 0 of "030123421" gives way
        // to +49. Without a name the extension number takes its place.
        QTest::newRow("no name, national number") << std::optional(nebenstelle(std::nullopt, "030123421"))
                                                  << vollstaendig() << reg << "Nebenstelle 21 \u00B7 +49\u00A030123421";
        // An empty name is treated like a missing one. Without a number the separator is left out
        // too.
        QTest::newRow("empty name, no number")
            << std::optional(nebenstelle("", std::nullopt)) << vollstaendig() << reg << "Nebenstelle 21";
        QTest::newRow("number without a normalised form")
            << std::optional(nebenstelle("Anna", "unknown")) << vollstaendig() << reg << "Anna \u00B7 ";
        // With manual settings the extension is ignored even though it is present, and the line
        // shows the SIP account instead.
        QTest::newRow("extension but manual settings")
            << std::optional(nebenstelle("Anna", "+4930123421")) << vollstaendig(SipSettingsSource::Manual) << reg
            << "4711@sip.example.org";
        // A failed registration adds its code and reason after whatever identifies the line, here
        // the account. The longer wording of the button title is not used.
        QTest::newRow("no extension, failed registration")
            << std::optional<SoftphoneProvisioning::Nebenstelle>() << vollstaendig() << kFailed
            << "4711@sip.example.org \u00B7 403 Forbidden";
        QTest::newRow("extension, failed registration") << std::optional(nebenstelle("Anna", std::nullopt))
                                                        << vollstaendig() << kFailed << "Anna \u00B7 403 Forbidden";
        // Neither an extension nor usable settings are there to name, so the line turns into the
        // hint to sign in.
        QTest::newRow("nothing") << std::optional<SoftphoneProvisioning::Nebenstelle>() << SipSettings{}
                                 << RegistrationState::unregistered() << "In den Einstellungen mit Zelvano anmelden";
    }

    void extensionLine()
    {
        QFETCH(std::optional<SoftphoneProvisioning::Nebenstelle>, nebenstelle);
        QFETCH(SipSettings, settings);
        QFETCH(RegistrationState, registration);
        QFETCH(QString, zeile);

        BereitschaftsLage lage;
        lage.nebenstelle = nebenstelle;
        lage.settings = settings;
        lage.registration = registration;
        QCOMPARE(nebenstellenZeile(lage), zeile);
        // Do-not-disturb leaves the line alone.
        lage.nichtStoeren = true;
        // The same state object is checked a second time with only the flag changed, so any
        // difference would come from do-not-disturb.
        QCOMPARE(nebenstellenZeile(lage), zeile);
    }

    void chips()
    {
        BereitschaftsLage lage;
        // A default-constructed state must give no chips. This also fixes the defaults: neither
        // do-not-disturb nor a deputy is set unless someone sets it.
        QVERIFY(bereitschaftsKapseln(lage).isEmpty());
        lage.nichtStoeren = true;
        lage.aktiveVertretung = "Empfang";
        // The lists are compared element by element, so the order counts: do-not-disturb comes
        // before the deputy. Each chip is compared by text, colour and symbol.
        const QList<BereitschaftsKapsel> expected{
            {"Nicht stoeren", BereitschaftsFarbe::Lila, "moon.fill"},
            {"Vertretung: Empfang", BereitschaftsFarbe::Orange, "arrow.triangle.branch"}};
        QCOMPARE(bereitschaftsKapseln(lage), expected);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("sekunden");
        QTest::addColumn<QString>("text");
        // The cast is needed because QtTest checks the type of each value against its column. A
        // plain 0 would be an int and would not match qint64.
        QTest::newRow("0") << qint64(0) << "0 s";
        QTest::newRow("59") << qint64(59) << "59 s";
        // The change of format happens at exactly 60 seconds, and the seconds are still written
        // when they are zero.
        QTest::newRow("60") << qint64(60) << "1 min 0 s";
        QTest::newRow("61") << qint64(61) << "1 min 1 s";
        // 3600 divided by 60 is 60 with no remainder, and the minutes are not carried over into
        // hours.
        QTest::newRow("3600, no hours") << qint64(3600) << "60 min 0 s";
    }

    void durationText()
    {
        QFETCH(qint64, sekunden);
        QFETCH(QString, text);
        QCOMPARE(dauerText(sekunden), text);
    }

    void rowTexts_data()
    {
        QTest::addColumn<Anruflisteneintrag>("e");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("anzeige");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("rueckruf"); // empty: disabled

        using A = Anruflisteneintrag::Art;
        // clang-format off
        QTest::newRow("missed with name") << eintrag(A::Verpasst, "0301234567", "Bert", 0) << "phone.arrow.down.left"
                                          << "Bert" << "Verpasst \u00B7 +49 301234567" << "0301234567";
        // An empty name and a missing name differ here. Both show the number as the title, but
        // only the empty name repeats it in the detail line; compare the next row, which has no
        // name at all. The 61 seconds become "1 min 1 s".
        QTest::newRow("empty name still adds the number") << eintrag(A::Eingehend, "0301234567", "", 61)
                                                          << "phone.arrow.down.left" << "+49 301234567"
                                                          << "Eingehend \u00B7 +49 301234567 \u00B7 1 min 1 s"
                                                          << "0301234567";
        // A short internal number is left as it is, with no country code added. Formatting it like
        // an outside number would show something nobody dialled.
        QTest::newRow("outgoing 59 s") << eintrag(A::Ausgehend, "21", std::nullopt, 59) << "phone.arrow.up.right" << "21"
                                       << "Ausgehend \u00B7 59 s" << "21";
        QTest::newRow("outgoing 60 s") << eintrag(A::Ausgehend, "+4930999", std::nullopt, 60) << "phone.arrow.up.right"
                                       << "+49 30999" << "Ausgehend \u00B7 1 min 0 s" << "+4930999";
        // "anonymous" is displayed as it stands but cannot be called back, so the callback number
        // is absent.
        QTest::newRow("rejected anonymous") << eintrag(A::Abgewiesen, "anonymous", std::nullopt, 0) << "phone.down"
                                            << "anonymous" << "Abgewiesen" << "";
        // Star codes keep their * and # both on display and for calling back, and they are not
        // reformatted as phone numbers.
        QTest::newRow("star code with hash") << eintrag(A::Ausgehend, "*31#0301", std::nullopt, 0)
                                             << "phone.arrow.up.right" << "*31#0301" << "Ausgehend" << "*31#0301";
        // clang-format on
    }

    void rowTexts()
    {
        QFETCH(Anruflisteneintrag, e);
        QFETCH(QString, symbol);
        QFETCH(QString, anzeige);
        QFETCH(QString, detail);
        QFETCH(QString, rueckruf);

        QCOMPARE(anrufArtSymbol(e.art), symbol);
        QCOMPARE(e.anzeige(), anzeige);
        QCOMPARE(anrufDetailZeile(e), detail);
        // An absent callback number is folded into an empty string to fit the column. This
        // comparison therefore cannot tell an absent number from an empty one.
        QCOMPARE(rueckrufNummer(e.nummer).value_or(QString()), rueckruf);
    }

    // The time of day today, "Gestern" for yesterday, day and month before; "today" is the
    // calendar day of the injected present, also a few minutes after midnight.
    void timeText_data()
    {
        QTest::addColumn<QDateTime>("zeitpunkt");
        QTest::addColumn<QDateTime>("jetzt");
        QTest::addColumn<QString>("text");

        // These times carry no time zone, so Qt takes them as local time. That is what the rows
        // need, since today and yesterday are local calendar days.
        const QDateTime nachMitternacht(QDate(2026, 12, 17), QTime(0, 5));
        const QDateTime mittag(QDate(2026, 12, 17), QTime(12, 0));
        QTest::newRow("today, just after midnight")
            << QDateTime(QDate(2026, 12, 17), QTime(0, 1)) << nachMitternacht << "00:01";
        // Only six minutes lie between 23:59 and 00:05, but the date has changed. Counting elapsed
        // hours would wrongly give a time of day here.
        QTest::newRow("just before midnight is yesterday")
            << QDateTime(QDate(2026, 12, 16), QTime(23, 59)) << nachMitternacht << "Gestern";
        // The opposite edge: midnight on the 16th is 36 hours before noon on the 17th and is still
        // yesterday.
        QTest::newRow("yesterday morning") << QDateTime(QDate(2026, 12, 16), QTime(0, 0)) << mittag << "Gestern";
        // Just over 24 hours have passed, yet two calendar days lie between the dates, so the day
        // and month are shown.
        QTest::newRow("the day before yesterday")
            << QDateTime(QDate(2026, 12, 15), QTime(23, 59)) << nachMitternacht << "15. Dez.";
        // The call lies nine hours after the given present. Being on the same day is enough to
        // show the time, and a moment in the future gets no special treatment.
        QTest::newRow("today in the evening") << QDateTime(QDate(2026, 12, 17), QTime(21, 7)) << mittag << "21:07";
        // Yesterday must be found by date arithmetic across the turn of the year. Subtracting day
        // numbers, 1 minus 31, would miss it.
        QTest::newRow("across a year") << QDateTime(QDate(2025, 12, 31), QTime(23, 0))
                                       << QDateTime(QDate(2026, 1, 1), QTime(0, 30)) << "Gestern";
        // Day and month equal today's, so the year has to be part of the comparison. The text
        // itself carries no year.
        QTest::newRow("a year ago") << QDateTime(QDate(2025, 12, 17), QTime(9, 0)) << mittag << "17. Dez.";
    }

    void timeText()
    {
        QFETCH(QDateTime, zeitpunkt);
        QFETCH(QDateTime, jetzt);
        QFETCH(QString, text);
        QCOMPARE(anrufZeitText(zeitpunkt, jetzt), text);
        // The same instants in UTC give the same local days.
        QCOMPARE(anrufZeitText(zeitpunkt.toUTC(), jetzt.toUTC()), text);
    }

    void recentCallsAndCallBack()
    {
        QList<Anruflisteneintrag> liste;
        // Thirty entries numbered 100 to 129 give more than the list may show. Their distinct
        // numbers and ids make a wrong order or a wrong slice visible.
        for (int i = 0; i < 30; ++i)
            liste.append(eintrag(Anruflisteneintrag::Art::Eingehend, QString::number(100 + i), std::nullopt, 0));
        const auto shown = letzteAnrufe(liste);
        // The first eight entries, 100 to 107, are kept in their given order. The function relies
        // on the caller's order and does not sort this list differently.
        QCOMPARE(shown, liste.mid(0, 8));
        // A list shorter than the limit comes back at its own length.
        QCOMPARE(letzteAnrufe(liste.mid(0, 3)).size(), 3);

        // Calling back dials at once only when the line is registered and the second argument is
        // true. In the other combinations checked below the number goes into the dial field
        // instead.
        QCOMPARE(rueckrufWeg(RegistrationState::registered(), true), Rueckruf::Waehlen);
        QCOMPARE(rueckrufWeg(RegistrationState::registered(), false), Rueckruf::InsFeld);
        QCOMPARE(rueckrufWeg(RegistrationState::registering(), true), Rueckruf::InsFeld);
        QCOMPARE(rueckrufWeg(kFailed, true), Rueckruf::InsFeld);
    }

    void dialJobCard_data()
    {
        QTest::addColumn<bool>("automatisch");
        QTest::addColumn<RegistrationState>("registration");
        QTest::addColumn<bool>("hatAnrufe");
        QTest::addColumn<bool>("kannAnrufen");
        QTest::addColumn<bool>("wartet");

        const auto reg = RegistrationState::registered();
        // An automatic job that cannot start yet is waiting. A manual one in the same position, as
        // in the row "manual, failed", is neither waiting nor able to call.
        QTest::newRow("automatic, registering") << true << RegistrationState::registering() << false << false << true;
        QTest::newRow("automatic, registered") << true << reg << false << true << false;
        // Registered but already in a call, an automatic job goes on waiting. The running call
        // blocks it just as a missing registration does.
        QTest::newRow("automatic, registered, a call") << true << reg << true << false << true;
        QTest::newRow("manual, failed") << false << kFailed << false << false << false;
        QTest::newRow("manual, registered") << false << reg << false << true << false;
    }

    void dialJobCard()
    {
        QFETCH(bool, automatisch);
        QFETCH(RegistrationState, registration);
        QFETCH(bool, hatAnrufe);
        QFETCH(bool, kannAnrufen);
        QFETCH(bool, wartet);

        // Filled by position: the job, the automatic flag, then the hint text. The flag is the
        // only part of it that the table varies.
        WaehlauftragVorbelegung v{Waehlauftrag{QUuid::createUuid(), "+4930123", {}, {}, {}}, automatisch, "Hinweis"};
        QCOMPARE(waehlauftragKannAnrufen(v, registration, hatAnrufe), kannAnrufen);
        QCOMPARE(waehlauftragWartet(v, registration, hatAnrufe), wartet);
    }

    void dialJobTitle()
    {
        // The job starts without a source, so the title is the bare word. The same object then
        // gets a source, which is appended after "aus" at full length.
        Waehlauftrag auftrag{QUuid::createUuid(), "+4930123", {}, {}, {}};
        QCOMPARE(waehlauftragTitel(auftrag), "Waehlauftrag");
        auftrag.quelle = QString("CRM Vertrieb Nord mit einem sehr langen Namen der nicht gekuerzt wird");
        QCOMPARE(waehlauftragTitel(auftrag), "Waehlauftrag aus CRM Vertrieb Nord mit einem sehr langen Namen der "
                                             "nicht gekuerzt wird");
    }

    // WHEN a key is pressed THEN the filter picks the dial-pad key only in the main window,
    // without a modal dialog, outside text fields and without Ctrl, Alt or Meta, and the
    // phone screen takes it only where it acts.
    void keyFilter_data()
    {
        QTest::addColumn<bool>("hauptfenster");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("textfeld");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        // The key is carried as an int, so the rows cast the Qt::Key values to match the column
        // type.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Taste>("taste");

        // An empty set of modifiers. It is the base from which the modifier rows differ by a
        // single flag.
        const Qt::KeyboardModifiers none;
        QTest::newRow("digit") << true << false << false << none << int(Qt::Key_5) << "5" << Taste::Zeichen;
        // Qt marks keys of the number pad with their own modifier. A filter that demanded no
        // modifiers at all would drop them, so only Ctrl, Alt and Meta may count as blocking.
        QTest::newRow("keypad digit") << true << false << false << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                      << int(Qt::Key_7) << "7" << Taste::Zeichen;
        // Shift must pass as well, because on many keyboard layouts plus, star and hash can be
        // typed only with it.
        QTest::newRow("shifted plus") << true << false << false << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                      << int(Qt::Key_Plus) << "+" << Taste::Zeichen;
        QTest::newRow("star") << true << false << false << none << int(Qt::Key_Asterisk) << "*" << Taste::Zeichen;
        QTest::newRow("hash") << true << false << false << none << int(Qt::Key_NumberSign) << "#" << Taste::Zeichen;
        QTest::newRow("return") << true << false << false << none << int(Qt::Key_Return) << "\r" << Taste::Return;
        QTest::newRow("keypad enter") << true << false << false << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                      << int(Qt::Key_Enter) << "\r" << Taste::Return;
        QTest::newRow("backspace") << true << false << false << none << int(Qt::Key_Backspace) << "\b"
                                   << Taste::Ruecktaste;
        // Delete and Backspace lead to the same result, so the phone screen needs just one action
        // for both.
        QTest::newRow("delete") << true << false << false << none << int(Qt::Key_Delete) << "\x7f" << Taste::Ruecktaste;
        QTest::newRow("escape") << true << false << false << none << int(Qt::Key_Escape) << "\x1b" << Taste::Escape;
        // This row and the next repeat the plain digit with one condition changed each, so either
        // condition alone must be enough to reject the key.
        QTest::newRow("other window") << false << false << false << none << int(Qt::Key_5) << "5" << Taste::Keine;
        QTest::newRow("modal dialog") << true << true << false << none << int(Qt::Key_5) << "5" << Taste::Keine;
        // Uses Return and not a digit: a focused text field keeps its control keys too, not only
        // its characters.
        QTest::newRow("text field focused")
            << true << false << true << none << int(Qt::Key_Return) << "\r" << Taste::Keine;
        QTest::newRow("ctrl+1") << true << false << false << Qt::KeyboardModifiers(Qt::ControlModifier)
                                << int(Qt::Key_1) << "1" << Taste::Keine;
        QTest::newRow("alt digit") << true << false << false << Qt::KeyboardModifiers(Qt::AltModifier) << int(Qt::Key_2)
                                   << "2" << Taste::Keine;
        QTest::newRow("meta escape") << true << false << false << Qt::KeyboardModifiers(Qt::MetaModifier)
                                     << int(Qt::Key_Escape) << "\x1b" << Taste::Keine;
        // The text is empty here, unlike in the row with Meta. The modifier has to reject the key
        // whatever text the event carries.
        QTest::newRow("ctrl+escape hangs up elsewhere")
            << true << false << false << Qt::KeyboardModifiers(Qt::ControlModifier) << int(Qt::Key_Escape) << ""
            << Taste::Keine;
        QTest::newRow("letter") << true << false << false << none << int(Qt::Key_A) << "a" << Taste::Keine;
        QTest::newRow("space") << true << false << false << none << int(Qt::Key_Space) << " " << Taste::Keine;
        QTest::newRow("tab") << true << false << false << none << int(Qt::Key_Tab) << "\t" << Taste::Keine;
        QTest::newRow("arrow") << true << false << false << none << int(Qt::Key_Left) << "" << Taste::Keine;
        // With key code 0 only the text can decide. U+0665 is a digit to Unicode, so a test with
        // QChar::isDigit would accept it; the filter has to compare with the plain characters 0 to
        // 9.
        QTest::newRow("arabic-indic digit") << true << false << false << none << 0 << "\u0665" << Taste::Keine;
        // The text begins with a valid 5 but holds two code units. Looking at the first character
        // alone would accept it, as it would the "12" in the next row.
        QTest::newRow("digit with combining mark") << true << false << false << none << 0 << "5\u20E3" << Taste::Keine;
        QTest::newRow("two characters") << true << false << false << none << 0 << "12" << Taste::Keine;
    }

    void keyFilter()
    {
        QFETCH(bool, hauptfenster);
        QFETCH(bool, modal);
        QFETCH(bool, textfeld);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(Taste, taste);

        // The input is filled by position: main window, modal dialog, text field, modifiers, key,
        // text. The first three are bools, so swapping two of them would still compile.
        const TastenWahl wahl = tasteFiltern({hauptfenster, modal, textfeld, mods, key, text});
        QCOMPARE(wahl.taste, taste);
        // The character is compared only when one is expected. The arrow row has an empty text,
        // for which at(0) would be out of range.
        if (taste == Taste::Zeichen) QCOMPARE(wahl.zeichen, text.at(0));
    }

    // The handler each key reaches and whether it acts: only a key that was acted on is taken,
    // so that a key the phone screen has no use for still reaches the call screen.
    void keyHandlers_data()
    {
        QTest::addColumn<Taste>("taste");
        QTest::addColumn<bool>("hatAnrufe");
        QTest::addColumn<bool>("verbunden");
        QTest::addColumn<bool>("registriert");
        QTest::addColumn<bool>("platz");
        QTest::addColumn<QString>("feld");
        QTest::addColumn<TastenWirkung>("wirkung");

        using W = TastenWirkung;
        // Typing a digit needs neither registration nor room for a call, so a number can be
        // prepared while offline.
        QTest::newRow("digit, no call") << Taste::Zeichen << false << false << false << false << "" << W::Anhaengen;
        // In a connected call the digit is sent as a tone and the field with its "12" plays no
        // part.
        QTest::newRow("digit, connected call") << Taste::Zeichen << true << true << true << true << "12" << W::Dtmf;
        // While a call exists but is not connected, a digit does nothing: it is neither sent nor
        // added to the field.
        QTest::newRow("digit, ringing call") << Taste::Zeichen << true << false << true << false << "" << W::Nichts;
        QTest::newRow("return dials") << Taste::Return << false << false << true << true << "030" << W::Waehlen;
        // Return follows the same conditions as the call button: a dialable character, a
        // registration and room for a call. This row and the next two remove one of them each.
        QTest::newRow("return, letters only") << Taste::Return << false << false << true << true << "abc" << W::Nichts;
        QTest::newRow("return, not registered")
            << Taste::Return << false << false << false << true << "030" << W::Nichts;
        QTest::newRow("return, no room") << Taste::Return << false << false << true << false << "030" << W::Nichts;
        QTest::newRow("return with a call passes to the call screen")
            << Taste::Return << true << false << true << false << "030" << W::Nichts;
        QTest::newRow("backspace") << Taste::Ruecktaste << false << false << false << false << "030"
                                   << W::ZeichenLoeschen;
        // With nothing to delete the key counts as not acted on, so it is not taken.
        QTest::newRow("backspace, empty field")
            << Taste::Ruecktaste << false << false << true << true << "" << W::Nichts;
        // The field holds text, but an existing call keeps Backspace from changing it.
        QTest::newRow("backspace with a call")
            << Taste::Ruecktaste << true << true << true << true << "030" << W::Nichts;
        QTest::newRow("escape") << Taste::Escape << false << false << true << true << "030" << W::FeldLeeren;
        QTest::newRow("escape with a call passes to the call screen")
            << Taste::Escape << true << false << true << false << "030" << W::Nichts;
    }

    void keyHandlers()
    {
        QFETCH(Taste, taste);
        QFETCH(bool, hatAnrufe);
        QFETCH(bool, verbunden);
        QFETCH(bool, registriert);
        QFETCH(bool, platz);
        QFETCH(QString, feld);
        QFETCH(TastenWirkung, wirkung);

        // Each key is passed with the character '5', also Return, Backspace and Escape, so the
        // character must have no influence on them. The state that follows is filled by position,
        // four bools and then the field text.
        QCOMPARE(tastenWirkung({taste, u'5'}, {hatAnrufe, verbunden, registriert, platz, feld}), wirkung);
    }

    // Backspace removes one grapheme cluster.
    void ohneLetztesZeichen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rest");
        // clang-format off
        QTest::newRow("empty") << "" << "";
        QTest::newRow("digit") << "0301" << "030";
        // clang-format on
        QTest::newRow("surrogate pair") << QString("1\U0001F600") << "1";
        QTest::newRow("emoji with modifier") << QString("1\U0001F44D\U0001F3FD") << "1";
        // Three emoji of two units each and two joiners make eight units that the user sees as one
        // sign, and one key press removes them all.
        QTest::newRow("family joined by ZWJ") << QString("1\U0001F468\u200D\U0001F469\u200D\U0001F467") << "1";
        QTest::newRow("combining accent") << QString("1e\u0301") << "1";
        // A flag is a pair of regional indicator letters. Removing just one would leave a lone
        // letter symbol behind.
        QTest::newRow("only a flag") << QString("\U0001F1E9\U0001F1EA") << "";
    }

    void ohneLetztesZeichen()
    {
        QFETCH(QString, text);
        QFETCH(QString, rest);
        // The slot has the same name as the function under test and hides it inside the class, so
        // the kavoro:: prefix is required. The same holds for the later tests named after their
        // function.
        QCOMPARE(kavoro::ohneLetztesZeichen(text), rest);
    }

    // The dial field keeps no control or format characters.
    void waehlfeldText_data()
    {
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("plain number") << "+49 (30) 123-4" << "+49 (30) 123-4";
        // clang-format on
        QTest::newRow("RLO and PDF") << QString("\u202E4321\u202C") << "4321";
        QTest::newRow("LRM, ZWSP, soft hyphen, BOM") << QString("\u200E0\u200B3\u00AD0\uFEFF") << "030";
        // The NUL is appended as a QChar, since a string literal would end at it during conversion
        // and the case would go untested.
        QTest::newRow("tab, newline, NUL") << QString("03\t0\n1") + QChar(0) << "0301";
        // \U reads eight hex digits, so the final 2 is text and the result is "12". The tag
        // characters are surrogate pairs in QString, and a check of single QChars would see only
        // surrogates, so the category must be taken from whole code points.
        QTest::newRow("tag characters outside the basic plane") << QString("1\U000E0041\U000E007F2") << "12";
        QTest::newRow("letters and emoji stay") << QString("Anna \U0001F600") << QString("Anna \U0001F600");
    }

    void waehlfeldText()
    {
        QFETCH(QString, eingabe);
        QFETCH(QString, text);
        QCOMPARE(kavoro::waehlfeldText(eingabe), text);
    }

    // When the readiness card must redraw by itself.
    void bereitschaftsAblauf_data()
    {
        QTest::addColumn<PraesenzStatus>("status");
        QTest::addColumn<std::optional<QDateTime>>("bis");
        QTest::addColumn<std::optional<QDateTime>>("ablauf");
        // Must be the same instant as the one in the test slot below, because the rows derive
        // their ends from it.
        const QDateTime jetzt(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);
        const auto spaeter = std::optional(jetzt.addSecs(3600));
        QTest::newRow("busy until later") << PraesenzStatus::beschaeftigt << spaeter << spaeter;
        // The end comes back as a full date and is not shortened. Thirty days are 2,592,000,000
        // milliseconds, more than a signed 32-bit int holds, so a caller that turns this into an
        // int timer interval has to allow for it.
        QTest::newRow("unreachable for 30 days")
            << PraesenzStatus::nichtErreichbar << std::optional(jetzt.addDays(30)) << std::optional(jetzt.addDays(30));
        // Without an end there is nothing to wait for, so no expiry is returned.
        QTest::newRow("busy, open-ended")
            << PraesenzStatus::beschaeftigt << std::optional<QDateTime>() << std::optional<QDateTime>();
        QTest::newRow("busy, already past")
            << PraesenzStatus::beschaeftigt << std::optional(jetzt.addSecs(-1)) << std::optional<QDateTime>();
        // An end equal to the present counts as already over. Only an end strictly in the future
        // gives an expiry.
        QTest::newRow("busy, ends now") << PraesenzStatus::beschaeftigt << std::optional(jetzt)
                                        << std::optional<QDateTime>();
        // The end is in the future, but the status is available, so the end has no effect.
        QTest::newRow("available with an end") << PraesenzStatus::verfuegbar << spaeter << std::optional<QDateTime>();
    }

    void bereitschaftsAblauf()
    {
        QFETCH(PraesenzStatus, status);
        QFETCH(std::optional<QDateTime>, bis);
        QFETCH(std::optional<QDateTime>, ablauf);
        const QDateTime jetzt(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);
        QCOMPARE(kavoro::bereitschaftsAblauf(status, bis, jetzt), ablauf);
    }

    // A wrapped line never splits a number.
    void nummernZusammenhalten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("gehalten");
        const QString nb(QChar(0x00A0));
        // clang-format off
        QTest::newRow("name and number") << "Erika Muster (+49 30 555022)"
                                         << "Erika Muster (+49" + nb + "30" + nb + "555022)";
        // The space after the closing bracket is replaced as well, although its left neighbour is
        // not a digit. The area code thus stays with the rest of the number.
        QTest::newRow("grouped national") << "(030) 765 43 21" << "(030)" + nb + "765" + nb + "43" + nb + "21";
        // A lone digit between words is not treated as a phone number, so its spaces stay
        // ordinary.
        QTest::newRow("words stay breakable") << "Anruf an 2 Personen" << "Anruf an 2 Personen";
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }

    void nummernZusammenhalten()
    {
        QFETCH(QString, text);
        QFETCH(QString, gehalten);
        QCOMPARE(kavoro::nummernZusammenhalten(text), gehalten);
    }
};

// Starts the tests with a QCoreApplication and no GUI, so they run without a display, and a test
// that needs widgets cannot be added here. The moc include below has to stay because the class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestPhoneModel)
#include "tst_phone_model.moc"
