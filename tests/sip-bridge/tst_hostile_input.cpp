// Hostile SIP input against the bridge on loopback: chat requests inside and outside a
// call, a packet with an endless SDES key, transfer requests whose target hides another
// destination or names a foreign host. After each the process still runs and a normal
// call works.

#include "call_fixture.h"

#include <QTemporaryDir>

#include <malloc.h>
#include <QNetworkDatagram>
#include <QUdpSocket>

using namespace callfixture;

namespace {

// A UDP socket that only collects what reaches it: the account's registrar (where the
// account's requests are routed) or a foreign host that must hear nothing.
class Listener {
public:
    bool bind(const QString &address) { return socket_.bind(QHostAddress(address), quint16(testsupport::freePort())); }
    int port() const { return socket_.localPort(); }
    QByteArray received()
    {
        while (socket_.hasPendingDatagrams()) {
            QByteArray datagram(int(socket_.pendingDatagramSize()), '\0');
            socket_.readDatagram(datagram.data(), datagram.size());
            all_ += datagram;
        }
        return all_;
    }

private:
    QUdpSocket socket_;
    QByteArray all_;
};

QByteArray request(const QString &method, int enginePort, int ownPort, const QByteArray &extra = {})
{
    const QByteArray body = "hello";
    return QString("%1 sip:alice@127.0.0.1:%2 SIP/2.0\r\n"
                   "Via: SIP/2.0/UDP 127.0.0.1:%3;branch=z9hG4bK-hostile-%4\r\n"
                   "From: <sip:mallory@127.0.0.1:%3>;tag=h1\r\n"
                   "To: <sip:alice@127.0.0.1:%2>\r\n"
                   "Call-ID: hostile-%4@127.0.0.1\r\n"
                   "CSeq: 1 %1\r\n"
                   "Max-Forwards: 70\r\n")
               .arg(method)
               .arg(enginePort)
               .arg(ownPort)
               .arg(QDateTime::currentMSecsSinceEpoch())
               .toUtf8() +
           extra + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class HostileInputTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir_;
    QTemporaryDir scenarioDir_;
    Engine engine_;
    std::unique_ptr<Listener> registrar_;
    int32_t account_ = -1;

    // A normal outgoing call to a sipp peer, answered, connected and ended.
    void normalCallWorks()
    {
        Sipp uas;
        QVERIFY(uas.startUas(scenario("uas_answer.xml")));
        const int32_t account = engine_.addAccount(uas.hostPort(), "bob");
        QVERIFY(account >= 0);
        const int32_t id = ksip_call_make_no_headers(account, uas.uri("zelvano").toUtf8().constData());
        QVERIFY(id >= 0);
        QVERIFY(!waitState(id, "CONFIRMED", 20000).isEmpty());
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED", 20000).isEmpty());
        QCOMPARE(uas.finish(), 0);
    }

    // An incoming call from a sipp UAC that sends `method` inside the call once answered.
    int32_t answeredCallSending(Sipp &uac, const QString &method, const QString &header)
    {
        // sipp takes no variable for a method: the scenario gets it written in.
        QFile in(scenario("uac_in_dialog.xml"));
        QFile out(scenarioDir_.filePath(method + ".xml"));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return -1;
        out.write(in.readAll().replace("@METHOD@", method.toUtf8()));
        out.close();
        QSet<int> known;
        for (const auto &e : KsipEvents::instance().ofType("incoming_call")) known.insert(e.value("call_id").toInt());
        if (!uac.startUac(out.fileName(), engine_.hostPort(), "alice", {"-set", "hdr", header})) return -1;
        const int id = KsipEvents::instance()
                           .waitFor(
                               [&](const QJsonObject &e) {
                                   return e.value("type").toString() == "incoming_call" &&
                                          !known.contains(e.value("call_id").toInt());
                               },
                               20000)
                           .value("call_id")
                           .toInt(-1);
        if (id < 0 || waitState(id, "EARLY", 20000).isEmpty()) return -1;
        if (ksip_call_answer(id, 200) != 0 || waitState(id, "CONFIRMED", 20000).isEmpty()) return -1;
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir_.isValid());
        qputenv("KSIP_DATA_DIR", dataDir_.path().toUtf8());
    }

    void init()
    {
        KsipEvents::instance().clear();
        QVERIFY(engine_.start());
        registrar_ = std::make_unique<Listener>();
        QVERIFY(registrar_->bind("127.0.0.1"));
        account_ = engine_.addAccount(QString("127.0.0.1:%1").arg(registrar_->port()));
        QVERIFY(account_ >= 0);
    }

    void cleanup()
    {
        dumpEventsIfFailed();
        ksip_shutdown();
        registrar_.reset();
    }

    // WHEN a MESSAGE arrives outside any call THEN it is answered 501 and nothing else happens.
    void messageOutsideCall()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        const QByteArray message = request("MESSAGE", engine_.port, peer.localPort());
        QVERIFY(peer.writeDatagram(message, QHostAddress::LocalHost, quint16(engine_.port)) > 0);
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT((answer += peer.receiveDatagram().data(), answer.contains("SIP/2.0 501")), 20000);
        QVERIFY(KsipEvents::instance().ofType("incoming_call").isEmpty());
        normalCallWorks();
    }

    // WHEN a MESSAGE arrives inside a running call THEN it is answered 501 and the call
    // goes on.
    void messageInsideCall()
    {
        Sipp uac;
        const int32_t id = answeredCallSending(uac, "MESSAGE", "X-Hostile: 1");
        QVERIFY2(id >= 0, uac.messages().right(3000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(uac.messages().contains("SIP/2.0 501"), 20000);
        QVERIFY(!statesOf(id).contains("DISCONNECTED"));
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED", 20000).isEmpty());
        QCOMPARE(uac.finish(), 0);
        normalCallWorks();
    }

    // WHEN a packet the stack cannot parse carries "inline:" and 40,000 characters THEN
    // the key never shows in the log and the engine keeps working.
    void endlessKeyInUnparsablePacket()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        const QByteArray key(40000, 'K');
        QByteArray packet = "INVITE sip:alice@127.0.0.1 SIP/2.0\r\nVia: \x01\x02 broken\r\nCSeq: x\r\n"
                            "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
                            key + "\r\n\r\n";
        QVERIFY(peer.writeDatagram(packet, QHostAddress::LocalHost, quint16(engine_.port)) > 0);
        normalCallWorks();
        for (const auto &e : KsipEvents::instance().ofType("log"))
            QVERIFY(!e.value("msg").toString().contains(QString(64, 'K')));
    }

    // WHEN the other side asks for a transfer to a target that hides another destination,
    // names a foreign host, or asks for a transport the stack has none for (once enough to
    // crash liblinphone 5.1) THEN the request is refused and logged, neither the target
    // nor the account's registrar hears an INVITE (the stack's call fails on this host),
    // and the call stays up and ends up running, not held.
    void refusedTransferTargets_data()
    {
        QTest::addColumn<QString>("referTo");
        QTest::newRow("own domain with a Route header parameter")
            << "<sip:bob@127.0.0.1?Route=%3Csip:127.0.0.2:FOREIGN;lr%3E>";
        QTest::newRow("own domain with P-Asserted-Identity and Replaces headers")
            << "<sip:bob@127.0.0.1?P-Asserted-Identity=%3Csip:boss@127.0.0.1%3E&Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%"
               "3D2>";
        QTest::newRow("own domain with maddr") << "<sip:bob@127.0.0.1:FOREIGN;maddr=127.0.0.2>";
        QTest::newRow("foreign host that listens") << "<sip:mallory@127.0.0.2:FOREIGN>";
        QTest::newRow("foreign host over TLS") << "<sip:mallory@127.0.0.2:FOREIGN;transport=tls>";
        QTest::newRow("foreign host over SCTP") << "<sip:mallory@127.0.0.2:FOREIGN;transport=sctp>";
        QTest::newRow("foreign host over WSS") << "<sip:mallory@127.0.0.2:FOREIGN;transport=wss>";
        QTest::newRow("foreign host, user part of 3,000 characters")
            << "<sip:" + QString(3000, 'm') + "@127.0.0.2:FOREIGN>";
        QTest::newRow("shortest foreign host") << "<sip:m@ab>";
    }

    void refusedTransferTargets()
    {
        QFETCH(QString, referTo);
        Listener foreign;
        QVERIFY(foreign.bind("127.0.0.2"));
        referTo.replace("FOREIGN", QString::number(foreign.port()));
        Sipp uac;
        const int32_t id = answeredCallSending(uac, "REFER", "Refer-To: " + referTo);
        QVERIFY(id >= 0);

        QVERIFY(
            !waitEvent(
                 "log",
                 [](const QJsonObject &e) { return e.value("msg").toString().contains("transfer request refused"); },
                 20000)
                 .isEmpty());
        // Whatever the stack does with the refused transfer is over once it told the
        // other side how the transfer went.
        QTRY_VERIFY_WITH_TIMEOUT(uac.messages().contains("NOTIFY sip:"), 20000);
        QVERIFY(KsipEvents::instance().ofType("transfer_request").isEmpty());
        // liblinphone 5.1 holds the call before it dials the target, out of the bridge's
        // reach; the call is resumed, and the application never hears of a hold.
        const auto resumed = [&] {
            const int invites = int(uac.messages().count("\nINVITE sip:"));
            const QByteArray last = uac.message("INVITE sip:", invites - 1);
            return invites >= 3 && !last.contains("a=sendonly") && !last.contains("a=inactive");
        };
        QTRY_VERIFY_WITH_TIMEOUT(resumed(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!callEvents("call_media_state", id).isEmpty() &&
                                     callEvents("call_media_state", id).last().value("audio_active").toBool(),
                                 20000);
        QTest::qWait(1000);
        QVERIFY2(foreign.received().isEmpty(), foreign.received().constData());
        QVERIFY2(!registrar_->received().contains("INVITE"), registrar_->received().constData());
        for (const auto &e : callEvents("call_media_state", id)) QVERIFY(!e.value("local_hold").toBool());
        for (const auto &e : KsipEvents::instance().ofType("call_state")) QCOMPARE(e.value("call_id").toInt(), id);
        QVERIFY(!statesOf(id).contains("DISCONNECTED"));
        // What the stack tells the other side of the refused transfer.
        for (int i = 0; i < int(uac.messages().count("\nNOTIFY sip:")); ++i) {
            const QByteArray notify = uac.message("NOTIFY sip:", i);
            qInfo("NOTIFY to the referrer: %s",
                  notify.mid(notify.indexOf("SIP/2.0 ", notify.indexOf("\r\n\r\n"))).trimmed().constData());
        }

        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED", 20000).isEmpty());
        QCOMPARE(uac.finish(), 0);
        normalCallWorks();
    }

    // WHEN the other side asks for a transfer to a target of the account's domain whose
    // URI asks for another transport, a port, user parameters or a display name THEN the
    // stack's INVITE goes to the account's registrar (its route) over the account's
    // transport, to the plain target, without SDES keys (the account has no SRTP) and
    // with no Route but the account's own; the application is told the plain target.
    void allowedTransferTargets_data()
    {
        QTest::addColumn<QString>("referTo");
        QTest::addColumn<QString>("dialled");
        // clang-format off
        QTest::newRow("plain") << "<sip:bob@127.0.0.1>" << "sip:bob@127.0.0.1";
        QTest::newRow("over TLS") << "<sip:bob@127.0.0.1;transport=tls>" << "sip:bob@127.0.0.1";
        QTest::newRow("over SCTP") << "<sip:bob@127.0.0.1;transport=sctp>" << "sip:bob@127.0.0.1";
        QTest::newRow("port and TCP") << "<sip:bob@127.0.0.1:5999;transport=tcp>" << "sip:bob@127.0.0.1:5999";
        QTest::newRow("sips, display name, user=phone")
            << "\"Bob\" <sips:+4930123@127.0.0.1;user=phone>" << "sip:+4930123@127.0.0.1";
        // Long, but the INVITE still fits a UDP datagram (a larger one would go over TCP).
        QTest::newRow("user part of 400 characters")
            << "<sip:" + QString(400, 'b') + "@127.0.0.1>" << "sip:" + QString(400, 'b') + "@127.0.0.1";
        // clang-format on
    }

    void allowedTransferTargets()
    {
        QFETCH(QString, referTo);
        QFETCH(QString, dialled);
        // A second account with optional SRTP, as the application's, turns SRTP on for
        // the whole stack; the call below belongs to the first one, without SRTP.
        QVERIFY(engine_.addAccount(QString("127.0.0.1:%1").arg(registrar_->port()), "alice", 1) > account_);
        Sipp uac;
        const int32_t id = answeredCallSending(uac, "REFER", "Refer-To: " + referTo);
        QVERIFY(id >= 0);
        const QJsonObject request = KsipEvents::instance().waitForType("transfer_request", 20000);
        QCOMPARE(request.value("call_id").toInt(), id);
        QCOMPARE(request.value("dst_uri").toString(), dialled);

        const QByteArray startLine = "INVITE " + dialled.toUtf8() + " SIP/2.0\r\n";
        QTRY_VERIFY_WITH_TIMEOUT(registrar_->received().contains(startLine), 20000);
        const QByteArray all = registrar_->received();
        QByteArray invite = all.mid(all.indexOf(startLine));
        invite = invite.left(invite.indexOf("\r\n\r\n"));
        QVERIFY2(invite.contains("\r\nVia: SIP/2.0/UDP "), invite.constData());
        QVERIFY2(!all.contains("inline:") && !all.contains("RTP/SAVP"), all.constData());
        QVERIFY2(!invite.contains("P-Asserted-Identity") && !invite.contains("Replaces"), invite.constData());
        for (const QByteArray &line : invite.split('\n'))
            if (line.startsWith("Route:"))
                QVERIFY2(line.contains(QByteArray::number(registrar_->port())), invite.constData());
        QVERIFY(!statesOf(id).contains("DISCONNECTED"));

        // The call to the target is the application's to end. (Left ringing after the
        // referring call ended, liblinphone 5.1 crashes when the network comes back and
        // it repairs that call: its referrer has no SIP dialog any more.)
        int32_t transferCall = -1;
        for (const auto &e : KsipEvents::instance().ofType("call_state"))
            if (e.value("call_id").toInt() != id) transferCall = e.value("call_id").toInt();
        QVERIFY(transferCall >= 0);
        QCOMPARE(ksip_call_hangup(transferCall, 0), 0);
        QVERIFY(!waitState(transferCall, "DISCONNECTED", 20000).isEmpty());
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED", 20000).isEmpty());
        QCOMPARE(uac.finish(), 0);
        normalCallWorks();
    }

    // WHEN the Refer-To cannot be parsed THEN nothing is called, the call stays up and
    // the engine keeps working.
    void unparsableTransferTargets_data()
    {
        QTest::addColumn<QString>("referTo");
        QTest::newRow("nested brackets") << "<<sip:bob@127.0.0.1>>";
        QTest::newRow("no host") << "<sip:>";
        QTest::newRow("bad escape and empty parameters") << "<sip:b%ZZ@127.0.0.1;;=;>";
        QTest::newRow("no scheme") << "<:::>";
        QTest::newRow("empty") << "";
    }

    void unparsableTransferTargets()
    {
        QFETCH(QString, referTo);
        Sipp uac;
        const int32_t id = answeredCallSending(uac, "REFER", "Refer-To: " + referTo);
        QVERIFY(id >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(uac.messages().contains("SIP/2.0 400") || uac.messages().contains("NOTIFY sip:"),
                                 20000);
        QTest::qWait(1000);
        qInfo("REFER answered %s", uac.messages().contains("SIP/2.0 400") ? "400 by the stack" : "202, then refused");
        QVERIFY2(!registrar_->received().contains("INVITE"), registrar_->received().constData());
        QVERIFY(KsipEvents::instance().ofType("transfer_request").isEmpty());
        QVERIFY(!statesOf(id).contains("DISCONNECTED"));
        QCOMPARE(ksip_call_hangup(id, 0), 0);
        QVERIFY(!waitState(id, "DISCONNECTED", 20000).isEmpty());
        QCOMPARE(uac.finish(), 0);
        normalCallWorks();
    }

    // WHEN the other side asks for a transfer while as many calls run as the stack takes
    // THEN the engine survives (liblinphone 5.1 dereferences the call it could not add)
    // and the call to the target is placed all the same.
    void transferAtMostCalls_data()
    {
        QTest::addColumn<QString>("referTo");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allowed") << "<sip:bob@127.0.0.1>" << true;
        QTest::newRow("refused") << "<sip:mallory@127.0.0.2:5099>" << false;
    }

    void transferAtMostCalls()
    {
        QFETCH(QString, referTo);
        QFETCH(bool, allowed);
        // The engine takes eight calls: seven that only wait, and one that asks for a transfer.
        std::vector<std::unique_ptr<Sipp>> waiting;
        std::vector<int32_t> ids;
        for (int i = 0; i < 7; ++i) {
            waiting.push_back(std::make_unique<Sipp>());
            const int32_t id = answeredCallSending(*waiting.back(), "MESSAGE", "X-Waiting: 1");
            QVERIFY(id >= 0);
            ids.push_back(id);
        }
        Sipp uac;
        const int32_t id = answeredCallSending(uac, "REFER", "Refer-To: " + referTo);
        QVERIFY(id >= 0);
        ids.push_back(id);
        if (allowed) {
            QTRY_VERIFY_WITH_TIMEOUT(registrar_->received().contains("INVITE sip:bob@127.0.0.1 SIP/2.0"), 20000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(uac.messages().contains("NOTIFY sip:"), 20000);
            QTest::qWait(1000);
            QVERIFY2(!registrar_->received().contains("INVITE"), registrar_->received().constData());
        }
        QVERIFY(!statesOf(id).contains("DISCONNECTED"));
        for (const auto &e : KsipEvents::instance().ofType("call_state")) {
            const int32_t other = e.value("call_id").toInt();
            if (std::find(ids.begin(), ids.end(), other) == ids.end() && !statesOf(other).contains("DISCONNECTED"))
                ids.push_back(other);
        }
        for (const int32_t call : ids) {
            ksip_call_hangup(call, 0);
            QVERIFY(!waitState(call, "DISCONNECTED", 20000).isEmpty());
        }
        normalCallWorks();
    }

    // WHEN the other side asks for a transfer and its call ends 1.5 s later THEN nothing
    // of the transfer outlives the call: the engine still works once the stack's call to
    // the target (through a registrar that never answers) has timed out.
    void transferThenHangUp_data()
    {
        QTest::addColumn<QString>("referTo");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("refused: foreign host") << "<sip:mallory@127.0.0.2:5099>" << false;
        QTest::newRow("allowed: own domain") << "<sip:bob@127.0.0.1>" << true;
    }

    void transferThenHangUp()
    {
        QFETCH(QString, referTo);
        QFETCH(bool, allowed);
        // Freed memory is overwritten at once: a use after free shows as a crash.
        mallopt(M_PERTURB, 0x5a);
        // A second account with optional SRTP, as the application's, turns SRTP on for
        // the whole stack; the call below belongs to the first one, without SRTP.
        QVERIFY(engine_.addAccount(QString("127.0.0.1:%1").arg(registrar_->port()), "alice", 1) > account_);
        Sipp uac;
        const int32_t id = answeredCallSending(uac, "REFER", "Refer-To: " + referTo);
        QVERIFY(id >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(uac.messages().contains("SIP/2.0 202"), 20000);
        QTest::qWait(1500);
        ksip_call_hangup(id, 0);
        QVERIFY(!waitState(id, "DISCONNECTED", 20000).isEmpty());
        // An unanswered INVITE fails after the SIP transaction time-out (32 s).
        QTest::qWait(40000);
        // The call to the target left through the account's route, with the account's
        // media security: no SDES key.
        const QByteArray atRegistrar = registrar_->received();
        if (allowed) QVERIFY2(atRegistrar.contains("INVITE sip:bob@127.0.0.1"), atRegistrar.constData());
        QVERIFY2(!atRegistrar.contains("inline:"), atRegistrar.constData());
        for (const auto &e : KsipEvents::instance().ofType("call_state"))
            if (e.value("call_id").toInt() != id)
                QVERIFY(!waitState(e.value("call_id").toInt(), "DISCONNECTED", 1000).isEmpty());
        normalCallWorks();
    }
};

QTEST_GUILESS_MAIN(HostileInputTest)
#include "tst_hostile_input.moc"
