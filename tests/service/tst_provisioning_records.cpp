// Provisioning answers decode strictly and as a whole; SIP access becomes SIP settings by the
// transport and proxy rules; display name, standard number and equality.

#include "service/provisioning.h"
#include "service/json_fields.h"

#include <QJsonDocument>
#include <QTest>

using namespace kavoro;
using namespace kavoro::SoftphoneProvisioning;

// QTest calls each data slot to fill a table, then runs the test of the same name once per row.
// The rows start from complete answers built by the small functions below, and with() changes,
// adds or removes single members, so a failing row points at the member that was touched. A
// refused answer comes back as an empty optional, so the tests settle whether there is a value
// before they look inside it. The metatype declaration lets the transport enum travel through a
// test column, which stores its cells as QVariant.
Q_DECLARE_METATYPE(kavoro::SipTransport)

namespace {

QJsonObject nebenstelle()
{
    // gesperrt_am is present but null, so this record decodes only as long as null is accepted for
    // a date that may be missing.
    return QJsonObject{{"id", "nst-1"},
                       {"nebenstelle", "21"},
                       {"mobil_flat", true},
                       {"status", "aktiv"},
                       {"sip_benutzer", "u21"},
                       {"sip_domain", "sip.example.de"},
                       {"anzeigename", "Empfang"},
                       {"gesperrt_am", QJsonValue::Null}};
}

QJsonObject geraet()
{
    return QJsonObject{{"id", "g-1"},
                       {"geraete_id", "3f1c"},
                       {"plattform", "linux"},
                       {"push_registriert", false},
                       {"zuletzt_provisioniert_am", "2026-12-16T10:00:00.123Z"},
                       {"status", "aktiv"}};
}

QJsonObject konto()
{
    return QJsonObject{
        {"modul_aktiv", true}, {"beta", false}, {"mobil_flat_standard", false}, {"max_geraete_je_nebenstelle", 3}};
}

QJsonObject status()
{
    // The members are built by the functions above, so a change to one of those reaches the status
    // and the registration answer alike.
    return QJsonObject{
        {"konto", konto()},
        {"darf_verwalten", true},
        {"nebenstelle", nebenstelle()},
        {"geraete", QJsonArray{geraet()}},
        {"ausgehende_rufnummern",
         QJsonObject{{"clir_erlaubt", true},
                     {"auswahl", QJsonArray{QJsonObject{
                                     {"phone_number_id", "p1"}, {"rufnummer", "+49301"}, {"standard", false}}}}}}};
}

QJsonObject registrierung()
{
    return QJsonObject{{"nebenstelle", nebenstelle()},
                       {"geraet", geraet()},
                       {"sip", QJsonObject{{"username", "u21"}, {"password", "pw"}, {"domain", "sip.example.de"}}},
                       {"beta", false}};
}

// Replaces the value at a dotted path ("nebenstelle.gesperrt_am"); an undefined value removes the member.
QJsonObject with(QJsonObject object, const QString &path, const QJsonValue &value)
{
    // Works from the outside in. For "nebenstelle.gesperrt_am" the dot is at 11, so the head is
    // "nebenstelle" and the call below gets "gesperrt_am", which has no dot and ends the
    // recursion.
    const qsizetype dot = path.indexOf('.');
    if (dot < 0) {
        // Undefined means the member is gone, while QJsonValue::Null leaves it in place with a
        // null value. The tables rely on the two being different answers.
        if (value.isUndefined())
            object.remove(path);
        else
            object.insert(path, value);
        return object;
    }
    const QString head = path.left(dot);
    // A nested object comes out of value() as a copy, so the changed copy must be put back under
    // its head. A head that is missing or not an object reads as an empty object, and the path is
    // then created.
    object.insert(head, with(object.value(head).toObject(), path.mid(dot + 1), value));
    return object;
}

} // namespace

class TestProvisioningRecords : public QObject {
    Q_OBJECT

private slots:
    void statusDecoding_data();
    void statusDecoding();
    void registrationDecoding_data();
    void registrationDecoding();
    void revocationDecoding();
    void sipSettings_data();
    void sipSettings();
    void displayName_data();
    void displayName();
    void standardEntry_data();
    void standardEntry();
    void equality();
};

void TestProvisioningRecords::statusDecoding_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("hasExtension");

    QTest::newRow("complete") << status() << true << true;
    // A missing extension and a null one are both accepted and leave the optional empty.
    QTest::newRow("no extension") << with(status(), "nebenstelle", QJsonValue::Undefined) << true << false;
    QTest::newRow("extension null") << with(status(), "nebenstelle", QJsonValue::Null) << true << false;
    // The device list may be empty but not missing, so an account without devices can be told from
    // an incomplete answer.
    QTest::newRow("no devices") << with(status(), "geraete", QJsonValue::Undefined) << false << false;
    QTest::newRow("devices empty") << with(status(), "geraete", QJsonArray{}) << true << true;
    // The value is there under another spelling, which does not count: the required key is looked
    // up exactly as written.
    QTest::newRow("camel case key") << with(with(status(), "darf_verwalten", QJsonValue::Undefined), "darfVerwalten",
                                            true)
                                    << false << false;
    QTest::newRow("unknown keys everywhere")
        << with(with(with(status(), "neu", 1), "konto.extra", "x"), "nebenstelle.zusatz", QJsonArray{}) << true << true;
    // An optional member may be left out, but once present it must be readable, or the whole
    // answer is refused.
    QTest::newRow("bad optional date") << with(status(), "nebenstelle.zugang_rotiert_am", "gestern") << false << false;
    // A time with no zone and a one-digit fraction is still accepted. This row checks that it
    // decodes, not which instant results.
    QTest::newRow("date without zone repaired")
        << with(status(), "nebenstelle.gesperrt_am", "2026-12-16T10:00:00.5") << true << true;
    // The first device is valid and the second has a null status. The list is not shortened to its
    // good entries; the answer as a whole fails.
    QTest::newRow("bad device in list") << with(status(), "geraete",
                                                QJsonArray{geraet(), with(geraet(), "status", QJsonValue::Null)})
                                        << false << false;
    QTest::newRow("integer as text") << with(status(), "konto.max_geraete_je_nebenstelle", "3") << false << false;
    QTest::newRow("fraction for integer") << with(status(), "konto.max_geraete_je_nebenstelle", 2.5) << false << false;
    QTest::newRow("bad optional record") << with(status(), "ausgehende_rufnummern", QJsonObject{{"clir_erlaubt", true}})
                                         << false << false;
    // An empty object is what QJsonValue::toObject() gives for a value of another type, so such an
    // answer fails through its missing members.
    QTest::newRow("not an object") << QJsonObject() << false << false;
}

void TestProvisioningRecords::statusDecoding()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, decodes);
    QFETCH(bool, hasExtension);

    const std::optional<Status> decoded = Status::fromJson(answer);
    QCOMPARE(decoded.has_value(), decodes);
    // A refused row ends here, because reading through the empty optional would be undefined. Its
    // hasExtension cell is therefore never compared.
    if (!decoded) return;
    QCOMPARE(decoded->nebenstelle.has_value(), hasExtension);
    QVERIFY(decoded->konto.modulAktiv);
    QCOMPARE(decoded->geraete.size(), answer.value("geraete").toArray().size());
}

void TestProvisioningRecords::registrationDecoding_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("minimal sip") << registrierung() << true;
    QTest::newRow("port as text") << with(registrierung(), "sip.port", "5060") << false;
    // A null port counts as no port, whereas a port written as text refuses the answer.
    QTest::newRow("port null") << with(registrierung(), "sip.port", QJsonValue::Null) << true;
    QTest::newRow("password missing") << with(registrierung(), "sip.password", QJsonValue::Undefined) << false;
    // The password must be present but may be empty; the decoder checks for the member, not for
    // useful content.
    QTest::newRow("password empty") << with(registrierung(), "sip.password", "") << true;
    QTest::newRow("beta missing") << with(registrierung(), "beta", QJsonValue::Undefined) << false;
    // A date without a time is refused, unlike the time without a zone that the status table
    // accepts.
    QTest::newRow("device date unreadable")
        << with(registrierung(), "geraet.zuletzt_provisioniert_am", "2026-12-16") << false;
    QTest::newRow("sip not an object") << with(registrierung(), "sip", QJsonArray{}) << false;
}

void TestProvisioningRecords::registrationDecoding()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, decodes);
    const std::optional<Registrierung> decoded = Registrierung::fromJson(answer);
    QCOMPARE(decoded.has_value(), decodes);
    if (decoded) QCOMPARE(decoded->nebenstelle.nebenstelle, QString("21"));
}

void TestProvisioningRecords::revocationDecoding()
{
    // widerrufen is a number, so true is refused although it might pass for 1. The last line shows
    // that rotiert may not be left out.
    QVERIFY(Widerruf::fromJson(QJsonObject{{"widerrufen", 1}, {"rotiert", false}}).has_value());
    QVERIFY(!Widerruf::fromJson(QJsonObject{{"widerrufen", true}, {"rotiert", false}}).has_value());
    QVERIFY(!Widerruf::fromJson(QJsonObject{{"widerrufen", 1}}).has_value());
}

void TestProvisioningRecords::sipSettings_data()
{
    QTest::addColumn<QJsonObject>("sip");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<SipTransport>("transport");
    // One column serves both outcomes: the expected proxy when ok is true, the expected error text
    // when it is false. In the failing rows the transport cell is only a filler.
    QTest::addColumn<QString>("proxyOrError");

    const QJsonObject base{{"username", "u"}, {"password", "p"}, {"domain", "sip.example.de"}};
    QTest::newRow("transport absent") << base << true << SipTransport::Tls << "";
    QTest::newRow("UDP in capitals") << with(base, "transport", "UDP") << true << SipTransport::Udp << "";
    QTest::newRow("tls mixed case") << with(base, "transport", "TlS") << true << SipTransport::Tls << "";
    QTest::newRow("tcp") << with(base, "transport", "tcp") << true << SipTransport::Tcp << "";
    // Only an absent transport falls back to TLS. An empty one is an unknown name, and the message
    // ends in the blank that precedes the empty value.
    QTest::newRow("empty transport") << with(base, "transport", "") << false << SipTransport::Tls
                                     << "unbekannter SIP-Transport ";
    QTest::newRow("sctp") << with(base, "transport", "SCTP") << false << SipTransport::Tls
                          << "unbekannter SIP-Transport SCTP";
    // The value is not trimmed before the lookup. The two blanks in the message are the one in the
    // text and the one in the value.
    QTest::newRow("leading blank") << with(base, "transport", " udp") << false << SipTransport::Tls
                                   << "unbekannter SIP-Transport  udp";
    // A port alone yields no proxy, since there is no server to attach it to.
    QTest::newRow("no server, port") << with(base, "port", 5070) << true << SipTransport::Tls << "";
    QTest::newRow("server is domain, no port")
        << with(base, "server", "sip.example.de") << true << SipTransport::Tls << "";
    // A server equal to the domain is left out as a proxy only while no port is given. With port
    // 5070 it is needed to carry the port.
    QTest::newRow("server is domain, port") << with(with(base, "server", "sip.example.de"), "port", 5070) << true
                                            << SipTransport::Tls << "sip.example.de:5070";
    // Server and domain are compared case-sensitively, so this spelling counts as a different host
    // and stays as the proxy.
    QTest::newRow("server differs in case")
        << with(base, "server", "SIP.example.de") << true << SipTransport::Tls << "SIP.example.de";
    // Zero is a given port, not a missing one, so it is written out as "edge:0".
    QTest::newRow("port 0") << with(with(base, "server", "edge"), "port", 0) << true << SipTransport::Tls << "edge:0";
    QTest::newRow("empty server with port")
        << with(with(base, "server", ""), "port", 5070) << true << SipTransport::Tls << "";
}

void TestProvisioningRecords::sipSettings()
{
    QFETCH(QJsonObject, sip);
    QFETCH(bool, ok);
    QFETCH(SipTransport, transport);
    QFETCH(QString, proxyOrError);

    const std::optional<SipZugang> zugang = SipZugang::fromJson(sip);
    // Decoding succeeds in all these rows, even with an unknown transport. The name is judged
    // later, in sipSettings(), which can report why it failed.
    QVERIFY(zugang);
    const ZelvanoResult<SipSettings> settings = zugang->sipSettings();
    QCOMPARE(settings.ok(), ok);
    if (!ok) {
        QCOMPARE(*settings.failure().error(), ZelvanoError::network(proxyOrError));
        QCOMPARE(settings.failure().description(), "Keine Verbindung zu Zelvano: " + proxyOrError);
        return;
    }
    // The domain stays the same whatever the server is; a differing server shows up only in the
    // proxy field.
    const SipSettings expected{"sip.example.de", proxyOrError, "u", "p", transport, SipSettingsSource::Zelvano};
    QCOMPARE(settings.value(), expected);
}

void TestProvisioningRecords::displayName_data()
{
    QTest::addColumn<QJsonValue>("anzeigename");
    QTest::addColumn<QString>("bezeichnung");
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "Nebenstelle 21";
    QTest::newRow("empty") << QJsonValue("") << "Nebenstelle 21";
    // Only an absent or empty name gives way to the extension number. A single blank is kept as it
    // is.
    QTest::newRow("one blank") << QJsonValue(" ") << " ";
    QTest::newRow("name") << QJsonValue("Empfang") << "Empfang";
}

void TestProvisioningRecords::displayName()
{
    QFETCH(QJsonValue, anzeigename);
    QFETCH(QString, bezeichnung);
    const auto decoded = Nebenstelle::fromJson(with(nebenstelle(), "anzeigename", anzeigename));
    QVERIFY(decoded);
    QCOMPARE(decoded->bezeichnung(), bezeichnung);
}

void TestProvisioningRecords::standardEntry_data()
{
    QTest::addColumn<QJsonArray>("auswahl");
    QTest::addColumn<QString>("standardId");
    const auto entry = [](const char *id, bool standard) {
        return QJsonObject{{"phone_number_id", id}, {"rufnummer", "+49"}, {"standard", standard}};
    };
    // Two entries are marked, and the first in list order wins.
    QTest::newRow("two standard") << QJsonArray{entry("a", false), entry("b", true), entry("c", true)} << "b";
    QTest::newRow("none standard") << QJsonArray{entry("a", false)} << "";
    QTest::newRow("empty") << QJsonArray{} << "";
}

void TestProvisioningRecords::standardEntry()
{
    QFETCH(QJsonArray, auswahl);
    QFETCH(QString, standardId);
    // standard_phone_number_id is "a" in all rows, yet "a" is never the expected result: the entry
    // is chosen by its own flag and not by this id.
    const auto decoded = AusgehendeRufnummern::fromJson(
        QJsonObject{{"clir_erlaubt", false}, {"standard_phone_number_id", "a"}, {"auswahl", auswahl}});
    QVERIFY(decoded);
    const auto standard = decoded->standardEintrag();
    // With no entry the left side is a null string, which QString treats as equal to the empty
    // text in the table.
    QCOMPARE(standard ? standard->phoneNumberId : QString(), standardId);
}

void TestProvisioningRecords::equality()
{
    const Status a = *Status::fromJson(status());
    // Two separate decodings of the same answer must be equal, so the comparison goes by content,
    // nested records and list included.
    QCOMPARE(*Status::fromJson(status()), a);
    // The same instant written in another zone is the same date.
    QCOMPARE(*Status::fromJson(
                 with(status(), "geraete",
                      QJsonArray{with(geraet(), "zuletzt_provisioniert_am", "2026-12-16T11:00:00.123+01:00")})),
             a);
    // One second later is a different date, which shows that the device times take part in the
    // comparison.
    QVERIFY(!(*Status::fromJson(
                  with(status(), "geraete",
                       QJsonArray{with(geraet(), "zuletzt_provisioniert_am", "2026-12-16T10:00:01.123Z")})) == a));
    // A missing text and an empty text are kept apart after decoding, so a change from one to the
    // other counts as a change.
    const Konto absent = *Konto::fromJson(konto());
    const Konto empty = *Konto::fromJson(with(konto(), "tarif_modell", ""));
    QVERIFY(!(absent == empty));
}

// The main function creates a QCoreApplication, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProvisioningRecords)
#include "tst_provisioning_records.moc"
