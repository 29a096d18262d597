// Registration as it shows on the wire, against sipp as a scripted registrar.

#include "account_fixture.h"
#include "sipp.h"

#include <QCryptographicHash>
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

// Refuses every REGISTER with 403.
const char *const kRefusingRegistrar = R"XML(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="refusing registrar">
  <label id="again"/>
  <recv request="REGISTER" timeout="15000" ontimeout="end"/>
  <send next="again">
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
  <label id="end"/>
</scenario>
)XML";

// Calls alice at the engine and waits for the ringing; accepts whatever final answer
// ends the call and acknowledges it.
const char *const kCaller = R"XML(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="caller">
  <send retrans="500">
    <![CDATA[
      INVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:carol@localhost>;tag=[pid]SIPpTag00[call_number]
      To: <sip:alice@localhost>
      Call-ID: [call_id]
      CSeq: 1 INVITE
      Contact: <sip:carol@[local_ip]:[local_port];transport=[transport]>
      Max-Forwards: 70
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=sipp 1 1 IN IP[local_ip_type] [local_ip]
      s=-
      c=IN IP[media_ip_type] [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0
      a=rtpmap:0 PCMU/8000
    ]]>
  </send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
  <recv response="480" optional="true" next="ack"/>
  <recv response="486" optional="true" next="ack"/>
  <recv response="487" optional="true" next="ack"/>
  <recv response="500" optional="true" next="ack"/>
  <recv response="603"/>
  <label id="ack"/>
  <send>
    <![CDATA[
      ACK sip:alice@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      CSeq: 1 ACK
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
</scenario>
)XML";

// Keeps just the messages whose text starts with the method and a space, in the order of
// sipp.received(). The tests read index 0 as the first attempt and index 1 as the answer to the
// challenge, and check the size before they index.
QStringList registers(SippPeer &sipp)
{
    QStringList out;
    for (const auto &m : sipp.received())
        if (m.startsWith("REGISTER ")) out << m;
    return out;
}

// Returns the value of the first line that starts with the name, in either letter case. The name
// is escaped, so it is matched literally, and the anchors work per line, so the same word inside
// another header's value does not count. An absent header gives a null string, which is why the
// tests use isEmpty() to prove that no credentials were sent.
QString header(const QString &message, const QString &name)
{
    const QRegularExpression re("^" + QRegularExpression::escape(name) + "\\s*:\\s*(.*)$",
                                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(message);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

// Each test starts its sipp peer before it adds the account, since the account's URI needs the
// peer's port, then waits for the registration event, and lastly compares the event with the
// requests sipp recorded. The engine is started inside each test and shut down after it, so
// account ids begin again at 0.
class RegistrationWireTest : public QObject {
    Q_OBJECT

    fixture::Engine engine_;

private slots:
    // The event store is shared by all tests; without clearing it a wait could be satisfied by a
    // registration event of the test before.
    void init() { fixture::events().clear(); }
    // Runs even when a failed QVERIFY has left the test early, so the next test can start its own
    // engine. After removeWhileCallRings it is a second shutdown in a row.
    void cleanup() { ksip_shutdown(); }

    // "timeout" is what the account asks for, "expires" what must appear both in the REGISTER and
    // in the event. Zero and negative values both stand for the default of 300 s: -5 must go out
    // as 300, while 600 passes unchanged.
    void challengedRegistration_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("expires");
        QTest::addColumn<QByteArray>("contactParams");
        QTest::newRow("default expiry") << 0 << 300 << QByteArray();
        QTest::newRow("negative expiry") << -5 << 300 << QByteArray();
        // The scripted 200 appends ;expires=300 to the echoed Contact, yet 600 is expected in the
        // event, so this row tells the requested value apart from the appended one.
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
        QVERIFY(sipp.start(
            kRegistrar, {"-m", "1", "-set", "user", "alice", "-set", "pass", "alicepw", "-set", "realm", "localhost"}));
        QVERIFY(engine_.start());
        fixture::Account acc;
        acc.registrarUri = sipp.uri().toUtf8();
        acc.regTimeoutS = timeout;
        acc.contactParams = contactParams;
        const int id = acc.add();
        // The first account of a freshly started engine gets id 0.
        QCOMPARE(id, 0);

        const auto ok = fixture::waitRegState(id, true, 200);
        QVERIFY2(!ok.isEmpty(), fixture::eventTrail().constData());
        QCOMPARE(ok.value("reason").toString(), "OK");
        QCOMPARE(ok.value("uri").toString(), "sip:alice@localhost");
        QCOMPARE(ok.value("expires_s").toInt(), expires);

        const auto regs = registers(sipp);
        // At least two, not exactly two: the indexing below needs the first attempt and the retry,
        // and the scenario goes on answering further REGISTERs.
        QVERIFY(regs.size() >= 2);
        QVERIFY(header(regs[0], "Authorization").isEmpty());
        const QString auth = header(regs[1], "Authorization");
        QVERIFY2(auth.contains("username=\"alice\"") && auth.contains("realm=\"localhost\""), qPrintable(auth));
        // Both the first attempt and the retry are checked, so an expiry or Contact parameter lost
        // while adding the credentials would show.
        for (const auto &reg : regs.mid(0, 2)) {
            QCOMPARE(header(reg, "Expires"), QString::number(expires));
            const QString contact = header(reg, "Contact");
            // Splitting an empty array can yield one empty element, hence the isEmpty() test. For
            // "app-id=kavoro;x-line=7" the Contact must contain ";app-id=kavoro" and ";x-line=7".
            for (const auto &param : contactParams.split(';'))
                if (!param.isEmpty()) QVERIFY2(contact.contains(";" + param), qPrintable(contact));
        }
    }

    // WHEN the account names an outbound proxy THEN the REGISTER goes there, even though
    // the registrar's own host cannot be reached.
    void registrationThroughProxy()
    {
        SippPeer sipp;
        QVERIFY(sipp.start(
            kRegistrar, {"-m", "1", "-set", "user", "alice", "-set", "pass", "alicepw", "-set", "realm", "localhost"}));
        QVERIFY(engine_.start());
        fixture::Account acc;
        // The top-level domain "invalid" is reserved and does not resolve, so a REGISTER that
        // arrives at sipp can only have been routed by proxyUri.
        acc.registrarUri = "sip:localhost.invalid;transport=udp";
        acc.proxyUri = sipp.uri().toUtf8();
        const int id = acc.add();
        QVERIFY(id >= 0);
        const auto ok = fixture::waitRegState(id, true, 200);
        QVERIFY2(!ok.isEmpty(), fixture::eventTrail().constData());
        const auto regs = registers(sipp);
        QVERIFY(regs.size() >= 2);
        QVERIFY2(regs[0].startsWith("REGISTER sip:"), qPrintable(regs[0].left(80)));
    }

    void answeredChallenges_data()
    {
        QTest::addColumn<QByteArray>("registrarHost");
        QTest::addColumn<QByteArray>("realm"); // "null": no realm given
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<QString>("challengeRealm");
        QTest::addColumn<bool>("answered");
        QTest::newRow("no realm: the account's domain")
            << QByteArray("localhost") << QByteArray("null") << true << "localhost" << true;
        QTest::newRow("realm *: the registrar's host")
            << QByteArray("127.0.0.1") << QByteArray("*") << true << "127.0.0.1" << true;
        QTest::newRow("configured realm")
            << QByteArray("localhost") << QByteArray("zelvano") << true << "zelvano" << true;
        QTest::newRow("no realm: foreign realm")
            << QByteArray("localhost") << QByteArray("null") << true << "evil.example" << false;
        QTest::newRow("realm *: foreign realm")
            << QByteArray("localhost") << QByteArray("*") << true << "evil.example" << false;
        // The challenge names the account's own domain, which would be answered if no realm were
        // configured: a configured realm replaces the hosts, it is not added to them.
        QTest::newRow("configured realm: another realm")
            << QByteArray("localhost") << QByteArray("zelvano") << true << "localhost" << false;
        // The realm would match here, so the missing user name alone must keep the credentials
        // back.
        QTest::newRow("no user name") << QByteArray("localhost") << QByteArray("null") << false << "localhost" << false;
    }

    // WHEN a challenge names a realm THEN the credentials answer it only when it is the
    // configured realm or, without one, a host of the account (domain, registrar).
    void answeredChallenges()
    {
        QFETCH(QByteArray, registrarHost);
        QFETCH(QByteArray, realm);
        QFETCH(bool, withUser);
        QFETCH(QString, challengeRealm);
        QFETCH(bool, answered);
        SippPeer sipp;
        QVERIFY(sipp.start(kRegistrar, {"-m", "1", "-set", "user", "alice", "-set", "pass", "alicepw", "-set", "realm",
                                        challengeRealm}));
        QVERIFY(engine_.start());
        fixture::Account acc;
        // Built by hand instead of taken from sipp.uri(), because the host part is what the "*"
        // rows are compared with.
        acc.registrarUri = "sip:" + registrarHost + ":" + QByteArray::number(sipp.port());
        // The table's word "null" is turned into a flag, which keeps "no realm given" distinct
        // from any realm text.
        acc.nullRealm = realm == "null";
        acc.realm = realm;
        acc.nullUser = !withUser;
        const int id = acc.add();
        QVERIFY(id >= 0);

        // With no credentials to send, the 401 challenge itself becomes the final result, reported
        // as inactive; an answered one ends in 200 and active.
        const auto ev = fixture::waitRegState(id, answered, answered ? 200 : 401);
        QVERIFY2(!ev.isEmpty(), fixture::eventTrail().constData());
        const auto regs = registers(sipp);
        if (answered) {
            QVERIFY(regs.size() >= 2);
            QVERIFY(header(regs[1], "Authorization").contains("realm=\"" + challengeRealm + "\""));
        } else {
            // A REGISTER with credentials could still arrive after the 401 was reported. The pause
            // gives it time, and the list is fetched anew because regs was taken before the pause.
            QTest::qWait(500);
            for (const auto &reg : registers(sipp)) QVERIFY2(header(reg, "Authorization").isEmpty(), qPrintable(reg));
        }
    }

    // WHEN the registrar refuses THEN its status is reported and the account is
    // retried after the long delay for as long as it is wanted.
    void refusedRegistration()
    {
        SippPeer sipp;
        QVERIFY(sipp.start(kRefusingRegistrar));
        QVERIFY(engine_.start());
        fixture::Account acc;
        acc.registrarUri = sipp.uri().toUtf8();
        const int id = acc.add();
        const auto ev = fixture::waitRegState(id, false, 403);
        QVERIFY2(!ev.isEmpty(), fixture::eventTrail().constData());
        QCOMPARE(ev.value("reason").toString(), "Forbidden");
        QCOMPARE(ev.value("expires_s").toInt(), 0);
        // The announced delay is compared, not waited for: QTRY_COMPARE gives up after five
        // seconds by default, long before 30000 ms have passed.
        QTRY_COMPARE(fixture::retryDelays(id), QList<int>{30000});
        // The next attempt is 30 s away, so a second REGISTER here would mean that the refusal was
        // retried at once.
        QCOMPARE(registers(sipp).size(), 1);
    }

    // WHEN the stack logs whole SIP messages THEN a REGISTER with credentials reaches
    // the log callback only with its Authorization value replaced, and neither the
    // password nor its digest hash appears anywhere.
    void logsCarryNoSecrets()
    {
        SippPeer sipp;
        QVERIFY(sipp.start(
            kRegistrar, {"-m", "1", "-set", "user", "alice", "-set", "pass", "alicepw", "-set", "realm", "localhost"}));
        QVERIFY(engine_.start(5));
        fixture::Account acc;
        acc.registrarUri = sipp.uri().toUtf8();
        // Success is awaited first, because only then has the request with the credentials been
        // sent and the search below has something to find.
        QVERIFY(!fixture::waitRegState(acc.add(), true, 200).isEmpty());

        // The digest scheme's hash of user, realm and password. Whoever holds it can answer
        // challenges for this realm without the password, so it counts as a secret too. Its three
        // parts must equal the values handed to sipp above.
        const QByteArray ha1 = QCryptographicHash::hash("alice:localhost:alicepw", QCryptographicHash::Md5).toHex();
        // value(1) yields an empty string when there was no second REGISTER; header and response
        // are then empty as well and the check below stops the test.
        const QString authorization = header(registers(sipp).value(1), "Authorization");
        const QString response = QRegularExpression("response=\"([0-9a-f]+)\"").match(authorization).captured(1);
        // Needed before the loop: an empty string is contained in every text, so each log entry
        // would seem to leak the response.
        QVERIFY(!response.isEmpty());
        // Counts the masked requests, as the checks for absent secrets would also pass if no SIP
        // message had been logged at all.
        int scrubbed = 0;
        for (const auto &text : fixture::events().raw()) {
            if (!text.contains("\"type\":\"log\"")) continue;
            QVERIFY2(!text.contains("alicepw") && !text.contains(ha1) && !text.contains(response.toUtf8()),
                     text.constData());
            if (text.contains("REGISTER sip:") && text.contains("Authorization: ***")) ++scrubbed;
        }
        QVERIFY(scrubbed >= 1);
    }

    // WHEN an account is removed while a call for it rings THEN nothing breaks: the
    // engine goes on, and its shutdown still ends the call properly.
    void removeWhileCallRings()
    {
        // The port is chosen in advance because the caller must be told where to send its INVITE;
        // therefore the engine is configured and initialised by hand here.
        const int port = testsupport::freePort(true);
        QVERIFY(port > 0);
        fixture::events().clear();
        ksip_set_ca_pem(nullptr);
        auto c = fixture::engineConfig();
        c.port = port;
        // Set before ksip_init, so that the engine finds the fixture's directory when it starts.
        qputenv("KSIP_DATA_DIR", engine_.dataDir.path().toUtf8());
        QCOMPARE(ksip_init(&c, &testsupport::KsipEvents::callback), 0);
        fixture::Account acc;
        // No registration is awaited in this test: the INVITE goes straight to the engine's own
        // port.
        acc.registrarUri = "sip:127.0.0.1:9";
        const int id = acc.add();
        QCOMPARE(id, 0);

        SippPeer caller;
        QVERIFY(caller.start(kCaller, {"-m", "1"}, SippPeer::Transport::Udp, "127.0.0.1:" + QString::number(port)));
        // The removal must wait for the 180, otherwise it could overtake the INVITE and no ringing
        // call would be tested.
        QVERIFY(caller.waitForReceived(QRegularExpression("^SIP/2.0 180")));
        QCOMPARE(ksip_account_remove(id), 0);
        QTest::qWait(300);
        // Shows that the engine still takes accounts, and that the removed account's id 0 is not
        // handed out again.
        QCOMPARE(acc.add(), 1);
        // Must come before waitFinished: the caller's scenario ends only after a final answer
        // (480, 486, 487, 500 or 603), which it acknowledges, and the shutdown is what ends a call
        // still ringing. The exit code 0 then confirms that the exchange was complete.
        QCOMPARE(ksip_shutdown(), 0);
        QCOMPARE(caller.waitFinished(), 0);
    }
};

// Runs the tests with an event loop but without a display. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RegistrationWireTest)
#include "tst_registration_wire.moc"
