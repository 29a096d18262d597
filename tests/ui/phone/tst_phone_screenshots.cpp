// Screenshots of the phone screen in its main states, light and dark, for the eye:
// unregistered, registering, registered with recent calls, do-not-disturb with a
// substitution, a dial-job offer.

#include "../../core/signed_in_call_rig.h"
#include "keyring_home.h"
#include "screenshots.h"

#include "features/vertretung_manager.h"
#include "service/zelvano_account.h"
#include "ui/phone/phone_screen.h"
#include "ui/phone/waehlfeld.h"
#include "ui/shell/area_pages.h"

#include <QJsonArray>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

namespace {

// Anna signed in at the fake service, her phone provisioned and registered.
struct ServiceRig : SignedInCallRig {

    // Returns false when signing in, registering or the wait fails; callers wrap it in QVERIFY,
    // because a QVERIFY inside a helper would leave only the helper and let the test run on.
    bool start()
    {
        // Two outgoing numbers, pn-1 being the standard one, are set on the fake service before
        // signing in, so that they are there for whatever the sign-in fetches.
        fixture.provisioning().extension("user-anna").ausgehendeRufnummern = QJsonObject{
            {"clir_erlaubt", true},
            {"auswahl",
             QJsonArray{QJsonObject{{"phone_number_id", "pn-1"}, {"rufnummer", "+4930123400"}, {"standard", true}},
                        QJsonObject{{"phone_number_id", "pn-2"}, {"rufnummer", "+4930123499"}, {"standard", false}}}}};
        if (!signInAndRegister()) return false;
        // The account status arrives asynchronously; returning earlier would let a picture be
        // taken without it.
        return AccountFixture::waitUntil([this] { return phone->account().status().has_value(); });
    }
};

// Fills the call list with four ended calls, oldest first: two incoming ones that end unanswered
// with 487, then two outgoing ones that were connected.
void anrufe(CallRig &rig)
{
    const QString bert = "<sip:0301234567@sip.example.org>";
    rig.raise(incomingJson(100, bert));
    rig.raise(stateJson(100, "DISCONNECTED", true, 487, "Request Terminated", bert));
    rig.raise(incomingJson(101, "<sip:anonymous@anonymous.invalid>"));
    rig.raise(stateJson(101, "DISCONNECTED", true, 487, "Request Terminated", "<sip:anonymous@anonymous.invalid>"));
    const qint32 id = rig.connectedOutgoing("004940123456");
    // Time moves between connecting and hanging up, so this call lasts 75 seconds (1:15) and the
    // next one 42.
    rig.advance(std::chrono::seconds(75));
    rig.raise(stateJson(id, "DISCONNECTED", false, 200, "OK", "<sip:004940123456@sip.example.org>"));
    const qint32 kurz = rig.connectedOutgoing("21");
    rig.advance(std::chrono::seconds(42));
    rig.raise(stateJson(kurz, "DISCONNECTED", false, 200, "OK", "<sip:21@sip.example.org>"));
}

} // namespace

// Every test builds its own rig and sets the phone's state first, then takes the picture; only the
// keyring home is shared between them.
class TestPhoneScreenshots : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

    // Builds a new screen on the phone as it stands, so the state to be shown must be complete
    // before the call. The screen is gone on return; the result goes back to the caller's QVERIFY.
    static bool aufnehmen(Softphone &phone, const QString &name, const QString &feld = QString())
    {
        PhoneScreen screen(phone, erzeugeGespraechView);
        screen.setObjectName("main");
        screen.waehlfeld().setText(feld);
        // The same size at which cardTextsWholeAtTheDefaultSize checks that the card's texts are
        // shown whole.
        screen.resize(888, 760);
        return kavorotest::saveScreenshots(screen, name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.start());
        // Formatting through a default QLocale would otherwise follow the machine's settings and
        // change the pictures.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void unregistered()
    {
        CallRig rig;
        // The second false makes the difference to registering(): start(false) alone leaves the
        // line registering, not unregistered.
        Softphone &phone = rig.start(false, false);
        QCOMPARE(phone.registration(), RegistrationState::unregistered());
        QVERIFY(aufnehmen(phone, "telefon-nicht-registriert"));
    }

    void registering()
    {
        CallRig rig;
        Softphone &phone = rig.start(false);
        QCOMPARE(phone.registration(), RegistrationState::registering());
        QVERIFY(aufnehmen(phone, "telefon-registrierung", "0301234"));
    }

    void registeredWithRecentCalls()
    {
        ServiceRig s;
        QVERIFY(s.start());
        anrufe(s.rig);
        QCOMPARE(s.phone->anrufliste().size(), 4);
        QVERIFY(aufnehmen(*s.phone, "telefon-bereit", "030 1234567"));
    }

    void doNotDisturbWithSubstitution()
    {
        ServiceRig s;
        // The two rows point at each other: callflow f-b names nst-user-anna as its extension, and
        // that extension names f-b as its substitution. Changing one id means changing both
        // places.
        s.fixture.service().seedRows("softphone_callflows",
                                     QJsonArray{QJsonObject{{"id", "f-b"},
                                                            {"name", "Buero Vertretung"},
                                                            {"beschreibung", "Empfang"},
                                                            {"aktiv", true},
                                                            {"veroeffentlicht_am", "2026-12-01T08:00:00Z"},
                                                            {"art", "vertretung"},
                                                            {"nebenstelle_id", "nst-user-anna"},
                                                            {"deleted_at", QJsonValue::Null}}});
        s.fixture.service().seedRows("softphone_nebenstellen", QJsonArray{QJsonObject{{"id", "nst-user-anna"},
                                                                                      {"vertretung_callflow_id", "f-b"},
                                                                                      {"owner_id", "user-anna"}}});
        QVERIFY(s.start());
        // Wait for the extension id before load(), then for the active substitution, since both
        // turn up asynchronously.
        QVERIFY(AccountFixture::waitUntil([&] { return s.phone->vertretung().nebenstelleId().has_value(); }));
        s.phone->vertretung().load();
        QVERIFY(AccountFixture::waitUntil([&] { return s.phone->vertretung().aktiveVertretung().has_value(); }));
        s.phone->setNichtStoerenLokal(true);
        QVERIFY(s.phone->isNichtStoeren());
        QVERIFY(aufnehmen(*s.phone, "telefon-nicht-stoeren"));
    }

    void dialJobOffer()
    {
        CallRig rig;
        // The line stays at registering, so the job waits as an offer and is not dialled. Time is
        // not advanced either: after waehlauftragRegistrierungTimeout the automatic start would be
        // given up and the card would lose its spinner.
        Softphone &phone = rig.start(false);
        phone.waehlauftragStarter().start(
            Waehlauftrag{QUuid::createUuid(), "+49301234567", QString("Bert Beispiel"), {}, QString("CRM Vertrieb")});
        QVERIFY(phone.waehlauftragVorbelegung());
        QVERIFY(aufnehmen(phone, "telefon-waehlauftrag"));
    }
};

// QTEST_MAIN creates the QApplication that widgets need; the moc file is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPhoneScreenshots)
#include "tst_phone_screenshots.moc"
