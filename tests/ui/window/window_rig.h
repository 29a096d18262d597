#pragma once

// The real main window over the real controller with the data a user has: Anna signed in at
// the fake service with a phone book (a caller with number and company, a very long name),
// a substitution flow with a long name, recent calls, and on demand the states the screens
// must show whole: do-not-disturb with that substitution, the failed-call notice, a dial job
// waiting for the line, a ringing call, two calls, the in-call keypad, the number sheet.

#include "../shell/shell_rig.h"

#include "domain/anruf_hinweis.h"
#include "features/kontaktbuch.h"
#include "features/vertretung_manager.h"
#include "ui/call/call_screen.h"
#include "ui/shell/seitenleiste.h"
#include "core/anrufe.h"

#include <QJsonArray>
#include <QTest>

namespace windowtest {

using namespace shelltest;

inline const QString kLangerName = QStringLiteral("Maximiliane Alexandra von Hohenberg-Schwarzenfels");
inline const QString kLangeVertretung = QStringLiteral("Feierabend und Wochenende mit KI-Empfang");
// The caller of the call states: a contact with number and company.
inline const QString kAnrufer = QStringLiteral("<sip:+4930555011@sip.example.org>");
inline const QString kZweiter = QStringLiteral("<sip:0302222@sip.example.org>");

inline QJsonObject kontakt(const QString &id, const QString &vorname, const QString &nachname, const QString &firma,
                           const QString &nummer)
{
    const auto text = [](const QString &v) { return v.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(v); };
    return QJsonObject{{"id", id},
                       {"first_name", text(vorname)},
                       {"last_name", text(nachname)},
                       {"company_name", text(firma)},
                       {"contact_type", vorname.isEmpty() && nachname.isEmpty() ? "company" : "person"},
                       {"is_spam", false},
                       {"contact_phone_numbers",
                        QJsonArray{QJsonObject{{"phone_number", nummer}, {"label", "Buero"}, {"is_primary", true}}}},
                       {"owner_id", "user-anna"}};
}

struct WindowRig : ShellRig {
    // Contacts, substitution flows and presence at the service, before the start.
    void seed()
    {
        testsupport::FakeService &service = fixture.service();
        service.seedRows(
            "contacts",
            QJsonArray{kontakt("c-erika", "Erika", "Mustermann", "Praxis Dr. Mustermann & Partner", "+49 30 555011"),
                       kontakt("c-lang", "Maximiliane Alexandra", "von Hohenberg-Schwarzenfels",
                               "Hohenberg-Schwarzenfels Immobilienverwaltung", "+49 30 555022"),
                       kontakt("c-lang2", "Maximilian", "Hohenberg-Schwarzenfels von Altenstadt", "Kanzlei Hohenberg",
                               "+49 30 555033"),
                       kontakt("c-bert", "Bert", "Kollege", "Kavoro Demo GmbH", "0302222")});
        const auto flow = [](const QString &id, const QString &name) {
            return QJsonObject{{"id", id},
                               {"name", name},
                               {"beschreibung", "Der KI-Agent nimmt Anrufe an und notiert Rueckrufwuensche."},
                               {"aktiv", true},
                               {"veroeffentlicht_am", "2026-11-02T08:00:00Z"},
                               {"art", "vertretung"},
                               {"nebenstelle_id", "nst-user-anna"},
                               {"deleted_at", QJsonValue::Null}};
        };
        service.seedRows("softphone_callflows",
                         QJsonArray{flow("f-lang", kLangeVertretung), flow("f-mittag", "Mittag")});
        service.seedRows("softphone_nebenstellen", QJsonArray{QJsonObject{{"id", "nst-user-anna"},
                                                                          {"vertretung_callflow_id", "f-lang"},
                                                                          {"owner_id", "user-anna"}}});
    }

    // Signed in, registered, contacts and substitution loaded, a few recent calls.
    bool startWithData()
    {
        seed();
        if (!startSignedIn()) return false;
        if (!AccountFixture::waitUntil([this] { return phone->kontakte().kontakte().size() == 4; })) return false;
        if (!AccountFixture::waitUntil([this] { return phone->vertretung().nebenstelleId().has_value(); }))
            return false;
        phone->vertretung().load();
        if (!AccountFixture::waitUntil([this] { return phone->vertretung().aktiveVertretung().has_value(); }))
            return false;
        anrufliste();
        return true;
    }

    void anrufliste()
    {
        const QString lang = "<sip:+4930555022@sip.example.org>";
        rig.raise(incomingJson(100, lang));
        rig.raise(stateJson(100, "DISCONNECTED", true, 487, "Request Terminated", lang));
        const qint32 id = rig.connectedOutgoing("+4930555011");
        rig.advance(std::chrono::seconds(75));
        rig.raise(stateJson(id, "DISCONNECTED", false, 200, "OK", "<sip:+4930555011@sip.example.org>"));
        rig.raise(incomingJson(101, "<sip:anonymous@anonymous.invalid>"));
        rig.raise(stateJson(101, "DISCONNECTED", true, 487, "Request Terminated", "<sip:anonymous@anonymous.invalid>"));
    }

    void nichtStoerenMitVertretung() { phone->setNichtStoerenLokal(true); }

    void fehlerHinweis()
    {
        phone->setAnrufHinweis(AnrufHinweis::neu(QStringLiteral("Nicht erreichbar oder keine Annahme"),
                                                 kLangerName + QStringLiteral(" (+49 30 555022)")));
    }

    void klingelt() { rig.raise(incomingJson(200, "\"Erika Mustermann\" " + kAnrufer)); }

    // The caller answered; then a second call connected, the first held.
    void zweiGespraeche()
    {
        rig.raise(incomingJson(200, kAnrufer));
        phone->anrufe().answer(*phone->anrufe().currentCall());
        rig.raise(stateJson(200, "CONFIRMED", true, 200, "OK", kAnrufer));
        rig.advance(std::chrono::seconds(83));
        rig.connectedOutgoing("0302222");
        rig.advance(std::chrono::seconds(12));
    }

    void einGespraech()
    {
        rig.raise(incomingJson(200, kAnrufer));
        phone->anrufe().answer(*phone->anrufe().currentCall());
        rig.raise(stateJson(200, "CONFIRMED", true, 200, "OK", kAnrufer));
        rig.advance(std::chrono::seconds(83));
    }

    CallScreen *callScreen() const { return window->findChild<CallScreen *>(); }
};

} // namespace windowtest

namespace windowtest {

// The states of the window a user meets, as the table rows of the layout and screenshot tests.
enum class Zustand {
    TelefonBereit,  // registered, do-not-disturb with the substitution, failed-call notice, recent calls
    Waehlauftrag,   // a dial job waiting for the line, the failed-call notice
    Klingelt,       // a caller with number and company rings
    ZweiGespraeche, // one held, one connected
    Tastatur,       // the in-call keypad
    NeuerAnruf,     // the number sheet over a call, with long suggestion names
    Anrufe,
    Telefonbuch,
    Rufweiterleitung,
    Einstellungen,
    Anmeldeblatt,
};

inline QString zustandName(Zustand z)
{
    switch (z) {
    case Zustand::TelefonBereit: return QStringLiteral("telefon-bereit");
    case Zustand::Waehlauftrag: return QStringLiteral("waehlauftrag");
    case Zustand::Klingelt: return QStringLiteral("klingelt");
    case Zustand::ZweiGespraeche: return QStringLiteral("zwei-gespraeche");
    case Zustand::Tastatur: return QStringLiteral("tastatur");
    case Zustand::NeuerAnruf: return QStringLiteral("neuer-anruf");
    case Zustand::Anrufe: return QStringLiteral("anrufe");
    case Zustand::Telefonbuch: return QStringLiteral("telefonbuch");
    case Zustand::Rufweiterleitung: return QStringLiteral("rufweiterleitung");
    case Zustand::Einstellungen: return QStringLiteral("einstellungen");
    case Zustand::Anmeldeblatt: return QStringLiteral("anmeldeblatt");
    }
    return {};
}

inline const QList<Zustand> &alleZustaende()
{
    static const QList<Zustand> alle{Zustand::TelefonBereit,  Zustand::Waehlauftrag, Zustand::Klingelt,
                                     Zustand::ZweiGespraeche, Zustand::Tastatur,     Zustand::NeuerAnruf,
                                     Zustand::Anrufe,         Zustand::Telefonbuch,  Zustand::Rufweiterleitung,
                                     Zustand::Einstellungen,  Zustand::Anmeldeblatt};
    return alle;
}

// The window sizes: the smallest the window allows, the default, and a large one.
enum class Groesse { Minimum, Standard, Gross };

inline QString groesseName(Groesse g)
{
    switch (g) {
    case Groesse::Minimum: return QStringLiteral("minimum");
    case Groesse::Standard: return QStringLiteral("1120x780");
    case Groesse::Gross: return QStringLiteral("gross");
    }
    return {};
}

inline void setzeGroesse(QWidget &window, Groesse g)
{
    switch (g) {
    case Groesse::Minimum: window.resize(1, 1); break; // the window keeps its minimum
    case Groesse::Standard: window.resize(1120, 780); break;
    case Groesse::Gross: window.resize(1680, 1050); break;
    }
}

// Starts the rig and brings the window into `z`; false when a step did not come about.
// The dial job waits for the line, so that state starts unregistered.
inline bool herstellen(WindowRig &s, Zustand z)
{
    if (z == Zustand::Waehlauftrag) {
        s.seed();
        if (!s.signInAndBuild()) return false;
        if (!AccountFixture::waitUntil([&s] { return !s.rig.engine.addedAccounts().isEmpty(); })) return false;
        s.window = std::make_unique<MainWindow>(*s.phone, s.menu);
        s.phone->waehlauftragStarter().start(
            Waehlauftrag{QUuid::createUuid(),
                         "+493012345678990",
                         QStringLiteral("Erika Mustermann"),
                         {},
                         QStringLiteral("Rueckruf zur Terminvereinbarung aus dem CRM Vertrieb")});
        s.fehlerHinweis();
        s.window->show();
        return s.phone->waehlauftragVorbelegung().has_value();
    }
    if (!s.startWithData()) return false;
    s.window->show();
    switch (z) {
    case Zustand::TelefonBereit:
        s.nichtStoerenMitVertretung();
        s.fehlerHinweis();
        s.view().setWaehlfeld(QStringLiteral("+49 30 555022"));
        break;
    case Zustand::Waehlauftrag: break;
    case Zustand::Klingelt: s.klingelt(); break;
    case Zustand::ZweiGespraeche: s.zweiGespraeche(); break;
    case Zustand::Tastatur:
        s.einGespraech();
        s.window->findChild<QAbstractButton *>(QStringLiteral("tasten"))->click();
        break;
    case Zustand::NeuerAnruf: {
        s.einGespraech();
        s.callScreen()->openNumberSheet(CallScreen::NumberSheet::secondCall);
        if (!s.callScreen()->sheet()) return false;
        s.callScreen()->sheet()->setNumber(QStringLiteral("Hohen"));
        break;
    }
    case Zustand::Anrufe: s.view().setBereich(Bereich::anrufe); break;
    case Zustand::Telefonbuch: s.view().setBereich(Bereich::telefonbuch); break;
    case Zustand::Rufweiterleitung:
        s.nichtStoerenMitVertretung();
        s.view().setBereich(Bereich::rufweiterleitung);
        break;
    case Zustand::Einstellungen: s.view().setBereich(Bereich::einstellungen); break;
    case Zustand::Anmeldeblatt: s.view().setShowLogin(true); break;
    }
    QCoreApplication::processEvents();
    return true;
}

} // namespace windowtest
