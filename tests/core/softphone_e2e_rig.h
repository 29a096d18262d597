#pragma once

// The Softphone end to end for calls: Anna signed in at the fake service (provisioned with
// a caller-ID offer, contacts, presence and voice agents), the real SIP engine registered
// at kamailio on loopback, and baresip phones registered there as the other parties. The
// notification centre and the sound output are recorders behind the real adapters, so
// that what the controller asks of them can be read back. Start a Keyring and a
// PulseAudio server once per executable, before the first rig.

#include "account_fixture.h"
#include "baresip.h"
#include "call_rig.h"
#include "fake_features.h"
#include "kamailio.h"

#include "engine/sip_engine.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "service/zelvano_account.h"
#include "core/anrufe.h"

#include <QJsonArray>
#include <QtTest>

#include <map>

namespace softphonetest {

// The other parties' extensions at the registrar; the agent's is the number of the
// voice agent the service lists.
inline const QString kBob = QStringLiteral("0301234");
inline const QString kCarol = QStringLiteral("0305678");
inline const QString kAgent = QStringLiteral("0309999");

struct E2eRig {
    E2eRig()
        : kamailio(
              {{{"anna21", "sip-pass-anna"}, {kBob, "pw-bob"}, {kCarol, "pw-carol"}, {kAgent, "pw-agent"}}, nullptr}),
          fixture(rig.keychain)
    {
        testsupport::installFeatureTables(fixture.service());
        fixture.service().seedRows("voice_agents", QJsonArray{QJsonObject{{"id", "va-1"},
                                                                          {"name", "Empfang"},
                                                                          {"phone_number", "030 999-9"},
                                                                          {"status", "veroeffentlicht"},
                                                                          {"deleted_at", QJsonValue::Null}}});
        connection =
            QObject::connect(&SipEngine::shared(), &SipEngineInterface::eventReceived, [this](const SipEvent &event) {
                if (const auto *m = event.get<CallMediaStateEvent>()) media.append(*m);
                if (const auto *c = event.get<CallStateEvent>()) states.append(*c);
            });
    }

    ~E2eRig()
    {
        QObject::disconnect(connection);
        rig.phone.reset();
    }

    // Kamailio up, Anna signed in, the phone built on the real engine and registered.
    bool start()
    {
        if (!kamailio.start()) return false;
        domain = QString("localhost:%1").arg(kamailio.port());
        auto &extension = fixture.provisioning().extension("user-anna");
        extension.sip = QJsonObject{
            {"username", "anna21"}, {"password", "sip-pass-anna"}, {"domain", domain}, {"transport", "udp"}};
        extension.ausgehendeRufnummern = QJsonObject{
            {"clir_erlaubt", true},
            {"auswahl",
             QJsonArray{QJsonObject{{"phone_number_id", "pn-1"}, {"rufnummer", "+4930123400"}, {"standard", true}},
                        QJsonObject{{"phone_number_id", "pn-2"}, {"rufnummer", "+4930123499"}, {"standard", false}}}}};
        if (!fixture.signInAnna()) return false;

        SoftphoneParts &parts = rig.parts;
        parts.engine = &SipEngine::shared();
        parts.client = [this] { return fixture.service().client(rig.clock); };
        parts.missedCalls = [this] {
            auto recording = std::make_unique<RecordingCenter>();
            center = recording.get();
            return std::make_unique<MissedCallNotifier>(std::move(recording));
        };
        parts.ringtone = [this] {
            auto recording = std::make_unique<RecordingPlayback>();
            sounds = recording.get();
            return std::make_unique<RingtonePlayer>(std::move(recording), rig.clock, RingtonePlayer::builtInSoundDir());
        };
        phone = &rig.build();
        return testsupport::AccountFixture::waitUntil(
            [this] {
                return phone->registration() == RegistrationState::registered() && phone->account().status() &&
                       phone->praesenz().aktualisiertAm() && !phone->praesenz().laedt();
            },
            20000);
    }

    // A baresip phone registered at kamailio as `user`; null (with its output) when it failed.
    testsupport::Baresip *peer(const QString &user, int toneHz = 1000)
    {
        auto phoneOfPeer = std::make_unique<testsupport::Baresip>();
        testsupport::Baresip::Options o;
        o.user = user;
        o.password = user == kBob ? "pw-bob" : user == kCarol ? "pw-carol" : "pw-agent";
        o.registrar = QString("localhost:%1").arg(kamailio.port());
        o.toneHz = toneHz;
        if (!phoneOfPeer->start(o)) {
            qWarning().noquote() << phoneOfPeer->output();
            return nullptr;
        }
        return (peers[user] = std::move(phoneOfPeer)).get();
    }

    // The phone's call whose other party is `user`.
    std::optional<ActiveCall> callWith(const QString &user) const
    {
        for (const ActiveCall &call : phone->calls())
            if (call.userPart() == user) return call;
        return std::nullopt;
    }

    bool isConfirmed(const QString &user) const
    {
        const auto call = callWith(user);
        return call && call->state == CallState::Confirmed;
    }

    // An outgoing call dialled by the user to `user`, connected at both ends.
    bool dialAndConnect(const QString &user, testsupport::Baresip &other)
    {
        phone->anrufe().dial(user);
        if (!testsupport::AccountFixture::waitUntil([&] { return isConfirmed(user); }, 15000)) return false;
        return !other.waitEvent("CALL_ESTABLISHED").isEmpty();
    }

    // Whether the engine reported the call's media with this side's hold as `held`.
    bool waitMediaHold(qint32 callId, bool held, qsizetype from = 0)
    {
        return testsupport::AccountFixture::waitUntil(
            [&] {
                for (qsizetype i = from; i < media.size(); ++i)
                    if (media[i].callId == callId && media[i].localHold == held) return true;
                return false;
            },
            10000);
    }

    // Whether the engine reported a call with `user` as ended.
    bool sawEnd(const QString &user) const
    {
        for (const CallStateEvent &e : states)
            if (e.state == CallState::Disconnected && e.remoteUri.contains("sip:" + user + "@")) return true;
        return false;
    }

    // Re-INVITEs and other requests from Anna through the proxy.
    int requestsFromAnna(const QString &method)
    {
        return int(kamailio.logLines(QRegularExpression("KREQ " + method + " user=anna21 ")).size());
    }

    QStringList logLines() const
    {
        QStringList lines = texts(phone->log());
        std::reverse(lines.begin(), lines.end());
        return lines;
    }

    QString dump() const { return phone ? logLines().join('\n') : QString(); }

    testsupport::KamailioPeer kamailio;
    SoftphoneRig rig;
    testsupport::AccountFixture fixture;
    Softphone *phone = nullptr;
    RecordingCenter *center = nullptr;
    RecordingPlayback *sounds = nullptr;
    QString domain;
    std::map<QString, std::unique_ptr<testsupport::Baresip>> peers;
    // What the engine reported, in order (seen before the phone handles it).
    QList<CallMediaStateEvent> media;
    QList<CallStateEvent> states;
    QMetaObject::Connection connection;
};

} // namespace softphonetest
