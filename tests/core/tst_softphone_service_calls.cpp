// The call rules that depend on the service, with the account, the contact book and the
// presence manager running against the fake service over HTTPS (the SIP engine scripted):
// the caller ID the provisioning status offers, contact names in calls and the call list,
// do-not-disturb by the presence set at the service, and the switch that sets it there.

#include "keyring_home.h"
#include "signed_in_call_rig.h"

#include "core/anrufe.h"
#include "features/kontaktbuch.h"
#include "features/praesenz_manager.h"
#include "service/zelvano_account.h"

#include <QJsonArray>
#include <QtTest>

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

Q_DECLARE_METATYPE(kavoro::AusgehendeRufnummer)

namespace {

const QString kRpc = QStringLiteral("/rest/v1/rpc/softphone_praesenz_setzen");
const QString kBert = QStringLiteral("<sip:0301234567@sip.zelvano.test>");

QJsonObject bertContact()
{
    return QJsonObject{
        {"id", "k1"},
        {"first_name", "Bert"},
        {"last_name", "Beispiel"},
        {"company_name", QJsonValue::Null},
        {"contact_type", "person"},
        {"is_spam", false},
        {"contact_phone_numbers",
         QJsonArray{QJsonObject{{"phone_number", "030 1234567"}, {"label", "mobil"}, {"is_primary", true}}}},
        {"owner_id", "user-anna"}};
}

// Anna signed in, her phone provisioned, registered, with contacts and presence loaded.
struct ServiceCallRig : SignedInCallRig {
    explicit ServiceCallRig(const std::optional<QJsonObject> &praesenz = std::nullopt)
    {
        fixture.service().seedRows("contacts", QJsonArray{bertContact()});
        if (praesenz) fixture.service().seedRows("softphone_praesenz", QJsonArray{*praesenz});
    }

    bool start()
    {
        if (!signInAndRegister()) return false;
        return AccountFixture::waitUntil([this] {
            return phone->account().status() && phone->kontakte().zustand() == Kontaktbuch::Zustand::bereit &&
                   phone->praesenz().aktualisiertAm() && !phone->praesenz().laedt();
        });
    }
};

} // namespace

class TestSoftphoneServiceCalls : public QObject {
    Q_OBJECT

    testsupport::KeyringHome home_;

private slots:
    void initTestCase() { QVERIFY(home_.start()); }

    // WHEN the user dials with a chosen caller ID THEN the INVITE names it while the
    // provisioning status offers it, and falls back to the standard number otherwise.
    void callerIdFromTheStatus_data()
    {
        QTest::addColumn<AusgehendeRufnummer>("chosen");
        QTest::addColumn<bool>("clirErlaubt");
        QTest::addColumn<QString>("expectedHeaders");
        QTest::addColumn<QString>("expectedLog");

        const auto pn2 = AusgehendeRufnummer::rufnummerMit("pn-2", "+4930123499");
        // clang-format off
        QTest::newRow("offered number") << pn2 << true << "X-Kavoro-CLI: pn-2"
                                        << "Rufe 0301234567 an (ausgehende Rufnummer gewaehlt)";
        QTest::newRow("anonymous allowed") << AusgehendeRufnummer::anonym() << true << "X-Kavoro-CLI: anonym"
                                           << "Rufe 0301234567 an (ausgehende Rufnummer gewaehlt)";
        QTest::newRow("anonymous not allowed") << AusgehendeRufnummer::anonym() << false << ""
                                               << "Rufe 0301234567 an";
        QTest::newRow("number withdrawn") << AusgehendeRufnummer::rufnummerMit("pn-9", "+4930999") << true << ""
                                          << "Rufe 0301234567 an";
        QTest::newRow("standard") << AusgehendeRufnummer::standard() << true << "" << "Rufe 0301234567 an";
        // clang-format on
    }

    void callerIdFromTheStatus()
    {
        QFETCH(AusgehendeRufnummer, chosen);
        QFETCH(bool, clirErlaubt);
        QFETCH(QString, expectedHeaders);
        QFETCH(QString, expectedLog);

        ServiceCallRig s;
        s.fixture.provisioning().extension("user-anna").ausgehendeRufnummern = QJsonObject{
            {"clir_erlaubt", clirErlaubt},
            {"auswahl",
             QJsonArray{QJsonObject{{"phone_number_id", "pn-1"}, {"rufnummer", "+4930123400"}, {"standard", true}},
                        QJsonObject{{"phone_number_id", "pn-2"}, {"rufnummer", "+4930123499"}, {"standard", false}}}}};
        QVERIFY(s.start());
        s.phone->setAusgehendeRufnummer(chosen);

        s.phone->anrufe().dial("030 1234567");

        const auto makes = s.rig.engine.callsOf("ksip_call_make");
        QCOMPARE(makes.size(), 1);
        QCOMPARE(makes.first().arguments.value(1).toString(), "sip:0301234567@sip.zelvano.test");
        QCOMPARE(makes.first().arguments.value(2).toString(), expectedHeaders);
        QCOMPARE(s.rig.logLines().last(), expectedLog);
        const bool fellBack = expectedHeaders.isEmpty() && chosen != AusgehendeRufnummer::standard();
        QCOMPARE(s.rig.logLines().contains("Ausgehende Rufnummer nicht mehr freigegeben, Standard"), fellBack);
        QCOMPARE(s.phone->ausgehendeRufnummer(), fellBack ? AusgehendeRufnummer::standard() : chosen);
    }

    // WHEN a call comes in THEN the presence set at the service decides whether it is
    // refused, and the caller is named from the contact book in the log and the call list.
    void presenceAndContactName_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("bisMinutes"); // 0: no end
        QTest::addColumn<bool>("refused");

        QTest::newRow("available") << "verfuegbar" << 0 << false;
        QTest::newRow("busy without end") << "beschaeftigt" << 0 << true;
        QTest::newRow("unreachable until later") << "nicht_erreichbar" << 30 << true;
        QTest::newRow("busy, end passed") << "beschaeftigt" << -30 << false;
    }

    void presenceAndContactName()
    {
        QFETCH(QString, status);
        QFETCH(int, bisMinutes);
        QFETCH(bool, refused);

        // The presence manager reads the end as the service wrote it; the rig's clock is
        // the controller's present.
        const QDateTime now = testsupport::VirtualClock().now();
        QJsonObject praesenz{{"nebenstelle_id", "nst-user-anna"}, {"status", status}};
        praesenz.insert("bis", bisMinutes == 0 ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(now.addSecs(bisMinutes * 60).toString(Qt::ISODate)));
        ServiceCallRig s(praesenz);
        QVERIFY(s.start());
        QVERIFY(!s.phone->nichtStoerenLokal());
        QCOMPARE(s.phone->isNichtStoeren(), refused);

        s.rig.raise(incomingJson(5, kBert));

        if (refused) {
            QCOMPARE(s.rig.engine.callsOf("ksip_call_hangup").last().arguments, (QVariantList{5, 486}));
            QCOMPARE(s.rig.logLines().last(), "Anruf von Bert Beispiel abgewiesen (Nicht stoeren)");
            QVERIFY(s.phone->calls().isEmpty());
        } else {
            QCOMPARE(s.rig.logLines().last(), "Eingehender Anruf von Bert Beispiel (Klingelton Standard)");
            QCOMPARE(s.rig.center->added.last().body, "von Bert Beispiel (0301234567)");
            s.rig.raise(stateJson(5, "DISCONNECTED", true, 487, "Request Terminated"));
        }
        const Anruflisteneintrag eintrag = s.phone->anrufliste().first();
        QCOMPARE(eintrag.art, refused ? Anruflisteneintrag::Art::Abgewiesen : Anruflisteneintrag::Art::Verpasst);
        QCOMPARE(eintrag.name, std::optional<QString>("Bert Beispiel"));
        QCOMPARE(eintrag.nummer, "0301234567");
    }

    // WHEN the user switches do-not-disturb with a known extension THEN the local switch
    // holds at once and the presence at the service follows.
    void switchSetsThePresence()
    {
        ServiceCallRig s;
        QVERIFY(s.start());
        const int before = s.fixture.service().requestCount(kRpc);

        s.phone->setNichtStoeren(true);
        QVERIFY(s.phone->isNichtStoeren());
        QVERIFY(AccountFixture::waitUntil([&] { return s.fixture.service().requestCount(kRpc) == before + 1; }));
        QJsonObject body = s.fixture.service().lastRequest(kRpc).json();
        QCOMPARE(body.value("_nebenstelle_id").toString(), "nst-user-anna");
        QCOMPARE(body.value("_status").toString(), "nicht_erreichbar");
        QVERIFY(AccountFixture::waitUntil(
            [&] { return s.phone->praesenz().praesenz().status == PraesenzStatus::nichtErreichbar; }));

        s.phone->setNichtStoeren(false);
        QVERIFY(AccountFixture::waitUntil([&] { return s.fixture.service().requestCount(kRpc) == before + 2; }));
        body = s.fixture.service().lastRequest(kRpc).json();
        QCOMPARE(body.value("_status").toString(), "verfuegbar");
        QVERIFY(AccountFixture::waitUntil([&] {
            return s.phone->praesenz().praesenz().status == PraesenzStatus::verfuegbar && !s.phone->praesenz().laedt();
        }));
        QVERIFY(!s.phone->isNichtStoeren());
    }
};

QTEST_GUILESS_MAIN(TestSoftphoneServiceCalls)
#include "tst_softphone_service_calls.moc"
