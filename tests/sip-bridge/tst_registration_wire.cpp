// Registration as it shows on the wire, against sipp as a scripted registrar.

#include "account_fixture.h"
#include "sipp.h"

#include <QTest>

using testsupport::SippPeer;

namespace {

// Challenges the first REGISTER with the realm given (-set realm), accepts a retry
// whose credentials check out (403 otherwise) and then answers every further
// REGISTER (refresh or un-REGISTER) with 200.
const char *const kRegistrar = R"XML(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="challenging registrar">
  <Global variables="user,pass,realm"/>
  <recv request="REGISTER"/>
  <send>
    <![CDATA[
      SIP/2.0 401 Unauthorized
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      WWW-Authenticate: Digest realm="[$realm]", nonce="[pid]n[call_number]x[clock_tick]", algorithm=MD5, qop="auth"
      Content-Length: 0

    ]]>
  </send>
  <recv request="REGISTER" timeout="8000" ontimeout="end">
    <action>
      <verifyauth assign_to="authvalid" username="[$user]" password="[$pass]"/>
    </action>
  </recv>
  <nop hide="true" test="authvalid" next="good"/>
  <send next="end">
    <![CDATA[
      SIP/2.0 403 Forbidden
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0

    ]]>
  </send>
  <label id="good"/>
  <send>
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=300
      Content-Length: 0

    ]]>
  </send>
  <label id="more"/>
  <recv request="REGISTER" timeout="15000" ontimeout="end"/>
  <send next="more">
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:]
      Content-Length: 0

    ]]>
  </send>
  <label id="end"/>
</scenario>
)XML";

QStringList registers(SippPeer &sipp)
{
    QStringList out;
    for (const auto &m : sipp.received())
        if (m.startsWith("REGISTER ")) out << m;
    return out;
}

QString header(const QString &message, const QString &name)
{
    const QRegularExpression re("^" + QRegularExpression::escape(name) + "\\s*:\\s*(.*)$",
                                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(message);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

class RegistrationWireTest : public QObject {
    Q_OBJECT

    fixture::Engine engine_;

private slots:
    void init() { fixture::events().clear(); }
    void cleanup() { ksip_shutdown(); }

    void challengedRegistration_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("expires");
        QTest::addColumn<QByteArray>("contactParams");
        QTest::newRow("default expiry") << 0 << 300 << QByteArray();
        QTest::newRow("negative expiry") << -5 << 300 << QByteArray();
        QTest::newRow("600 s with contact parameters") << 600 << 600 << QByteArray("app-id=kavoro;x-line=7");
    }

    // WHEN the registrar challenges THEN the retry carries credentials for its realm,
    // the expiry and Contact parameters asked for, and success is reported as 200.
    void challengedRegistration()
    {
        QFETCH(int, timeout);
        QFETCH(int, expires);
        QFETCH(QByteArray, contactParams);
        SippPeer sipp;
        QVERIFY(sipp.start(kRegistrar, {"-m", "1", "-set", "user", "alice", "-set", "pass", "alicepw", "-set",
                                        "realm", "localhost"}));
        QVERIFY(engine_.start());
        fixture::Account acc;
        acc.registrarUri = sipp.uri().toUtf8();
        acc.regTimeoutS = timeout;
        acc.contactParams = contactParams;
        const int id = acc.add();
        QCOMPARE(id, 0);

        const auto ok = fixture::waitRegState(id, true, 200);
        QVERIFY2(!ok.isEmpty(), fixture::eventTrail().constData());
        QCOMPARE(ok.value("reason").toString(), "OK");
        QCOMPARE(ok.value("uri").toString(), "sip:alice@localhost");
        QCOMPARE(ok.value("expires_s").toInt(), expires);

        const auto regs = registers(sipp);
        QVERIFY(regs.size() >= 2);
        QVERIFY(header(regs[0], "Authorization").isEmpty());
        const QString auth = header(regs[1], "Authorization");
        QVERIFY2(auth.contains("username=\"alice\"") && auth.contains("realm=\"localhost\""), qPrintable(auth));
        for (const auto &reg : regs.mid(0, 2)) {
            QCOMPARE(header(reg, "Expires"), QString::number(expires));
            const QString contact = header(reg, "Contact");
            for (const auto &param : contactParams.split(';'))
                if (!param.isEmpty()) QVERIFY2(contact.contains(";" + param), qPrintable(contact));
        }
    }
};

QTEST_GUILESS_MAIN(RegistrationWireTest)
#include "tst_registration_wire.moc"
