#pragma once

// Everything the application needs to be tried on one machine without a service account:
// the fake service seeded with a demo user (extension, caller IDs, contacts, presence, voice
// agents, call flows), a pairing code that the fake approves by itself once it is entered,
// kamailio on loopback as the registrar, baresip phones as two colleagues who answer calls
// and stay in them until they are hung up (the first can also call the user), the mailbox and
// the voice agents as targets of forwarded calls (they answer, play a short tone and hang up),
// dial jobs on demand, and a private D-Bus session with an unlocked keyring for the
// application's secrets. Used by the demo program and by the end-to-end tests.
//
// As at the service, calls are forwarded by SIP transfer: the mailbox is the extension
// "voicemail" and every voice agent the number in its record, all registered here.
//
// The world writes what the application must be started with into its folder: the service
// configuration ("info.json"), the service's CA ("ca.pem") and "demo.env", one
// NAME=value line per environment variable.

#include "baresip.h"
#include "fake_account.h"
#include "fake_dialjobs.h"
#include "fake_notifyd.h"
#include "fake_pairing.h"
#include "fake_realtime.h"
#include "fake_service.h"
#include "kamailio.h"
#include "keyring.h"

#include <QDateTime>
#include <QSet>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>

namespace testsupport {

class DemoWorld : public QObject {
    Q_OBJECT
public:
    static inline const QString kUserId = QStringLiteral("demo-benutzer");
    static inline const QString kEmail = QStringLiteral("demo@kavoro.test");
    static inline const QString kSipUser = QStringLiteral("demo21");
    // The colleagues' extensions at the registrar, also in the demo user's phone book.
    static inline const QString kColleague = QStringLiteral("0301234");
    static inline const QString kSecondColleague = QStringLiteral("0301235");
    // Where the service takes calls handed to the mailbox, and the voice agent's number.
    static inline const QString kMailbox = QStringLiteral("voicemail");
    static inline const QString kAgent = QStringLiteral("0309999");
    // How long a pairing code shown in the dashboard stays valid.
    static constexpr std::chrono::minutes kCodeLifetime{5};
    // How long the colleagues talk with each other when a transfer has put them together.
    static constexpr std::chrono::seconds kColleaguesTalk{30};

    explicit DemoWorld(QObject *parent = nullptr);
    ~DemoWorld() override;

    // Starts every part; false with a reason when one did not come up.
    bool start(QString *error);
    // How long colleagues put together by a transfer talk (kColleaguesTalk unless changed).
    void setColleaguesTalk(std::chrono::seconds talk) { colleaguesTalk_ = talk; }
    // How long a shown pairing code is valid (kCodeLifetime unless changed before start()).
    void setCodeLifetime(std::chrono::seconds lifetime) { codeLifetime_ = lifetime; }

    QString folder() const { return dir_.path(); }
    QString envFile() const { return folder() + QStringLiteral("/demo.env"); }
    // The environment the application is started with (also written to envFile()).
    QProcessEnvironment appEnvironment() const;
    // The whole environment for the real application on the X display `display`, with its
    // widgets exposed over the accessibility bus and a home of its own inside the world.
    QProcessEnvironment windowEnvironment(const QString &display) const;

    // The code that pairs the application now; a new one is shown after each pairing and
    // when the shown one expires.
    QString pairingCode() const { return code_; }
    // The code as the dashboard shows it, "ABCD-EFGH".
    static QString displayCode(const QString &code);
    QString password() const { return password_; }

    // A new open dial job for the demo user, calling the colleague; its identifier.
    QString pushDialJob();
    // The colleague calls the demo user; false when baresip refused the command.
    bool colleagueCalls();

    FakeService &service() { return *service_; }
    FakeDialJobs &dialJobs() { return *jobs_; }
    KamailioPeer &kamailio() { return *kamailio_; }
    Baresip &colleague() { return *colleague_; }
    Baresip &secondColleague() { return *secondColleague_; }
    Baresip &mailbox() { return *mailbox_; }
    Baresip &agent() { return *agent_; }
    // The notification service of the demo's session bus: the application's notifications
    // arrive here (the desktop's service cannot see that bus).
    FakeNotifyd &notifications() { return *notifyd_; }

signals:
    // A pairing was approved; `nextCode` now pairs the next device.
    void paired(const QString &nextCode);
    // The shown code expired unused; `nextCode` replaces it.
    void codeExpired(const QString &nextCode);

private:
    void seed();
    void showNewCode();
    void approveSubmittedCode();
    void replaceExpiredCode();
    void endColleagueCalls();
    bool startPhone(std::unique_ptr<Baresip> &phone, const QString &user, int toneHz, bool staysInCall, QString *error);
    bool writeFiles(QString *error);
    QString runtimeFolder() const;

    QTemporaryDir dir_;
    std::unique_ptr<Keyring> keyring_;
    std::unique_ptr<FakeNotifyd> notifyd_;
    std::unique_ptr<FakeService> service_;
    std::unique_ptr<FakeProvisioning> provisioning_;
    std::unique_ptr<FakePairing> pairing_;
    std::unique_ptr<FakeRealtime> realtime_;
    std::unique_ptr<FakeDialJobs> jobs_;
    std::unique_ptr<KamailioPeer> kamailio_;
    std::unique_ptr<Baresip> colleague_;
    std::unique_ptr<Baresip> secondColleague_;
    std::unique_ptr<Baresip> mailbox_;
    std::unique_ptr<Baresip> agent_;
    QTimer dashboard_;
    QTimer codeExpiry_;
    QTimer colleagueCalls_;
    // Per colleague: how many of its events were looked at, and its calls that are up, by
    // call identifier, with the peer and since when.
    struct OpenCall {
        QString peer;
        QDateTime since;
        bool established = false;
    };
    std::chrono::seconds colleaguesTalk_ = kColleaguesTalk;
    std::chrono::seconds codeLifetime_ = kCodeLifetime;
    QHash<Baresip *, qsizetype> seenEvents_;
    QHash<Baresip *, QHash<QString, OpenCall>> openCalls_;
    // baresip still reports on a call after CALL_CLOSED (media, RTCP): such a late event must
    // not bring the call back, or the phone counts two calls and never hangs up.
    QHash<Baresip *, QSet<QString>> closedCalls_;
    QString code_;
    QString password_;
    QString sipPassword_;
    QHash<QString, QString> peerPasswords_;
};

} // namespace testsupport
