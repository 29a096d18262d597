#pragma once

// Everything the application needs to be tried on one machine without a service account:
// the fake service seeded with a demo user (extension, caller IDs, contacts, presence, voice
// agents, call flows), a pairing code that the fake approves by itself once it is entered,
// kamailio on loopback as the registrar, a baresip phone as a colleague who answers calls and
// can call the user, dial jobs on demand, and a private D-Bus session with an unlocked keyring
// for the application's secrets. Used by the demo program and by the end-to-end tests.
//
// The world writes what the application must be started with into its folder: the service
// configuration ("info.json"), the service's CA ("ca.pem") and "demo.env", one
// NAME=value line per environment variable.

#include "baresip.h"
#include "fake_account.h"
#include "fake_dialjobs.h"
#include "fake_pairing.h"
#include "fake_realtime.h"
#include "fake_service.h"
#include "kamailio.h"
#include "keyring.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace testsupport {

class DemoWorld : public QObject {
    Q_OBJECT
public:
    static inline const QString kUserId = QStringLiteral("demo-benutzer");
    static inline const QString kEmail = QStringLiteral("demo@kavoro.test");
    static inline const QString kSipUser = QStringLiteral("demo21");
    // The colleague's extension at the registrar, also in the demo user's phone book.
    static inline const QString kColleague = QStringLiteral("0301234");

    explicit DemoWorld(QObject *parent = nullptr);
    ~DemoWorld() override;

    // Starts every part; false with a reason when one did not come up.
    bool start(QString *error);

    QString folder() const { return dir_.path(); }
    QString envFile() const { return folder() + QStringLiteral("/demo.env"); }
    // The environment the application is started with (also written to envFile()).
    QProcessEnvironment appEnvironment() const;
    // The whole environment for the real application on the X display `display`, with its
    // widgets exposed over the accessibility bus and a home of its own inside the world.
    QProcessEnvironment windowEnvironment(const QString &display) const;

    // The code that pairs the application now; a new one is shown after each pairing.
    QString pairingCode() const { return code_; }
    QString password() const { return password_; }

    // A new open dial job for the demo user, calling the colleague; its identifier.
    QString pushDialJob();
    // The colleague calls the demo user; false when baresip refused the command.
    bool colleagueCalls();

    FakeService &service() { return *service_; }
    FakeDialJobs &dialJobs() { return *jobs_; }
    KamailioPeer &kamailio() { return *kamailio_; }
    Baresip &colleague() { return *colleague_; }

signals:
    // A pairing was approved; `nextCode` now pairs the next device.
    void paired(const QString &nextCode);

private:
    void seed();
    void showNewCode();
    void approveSubmittedCode();
    bool writeFiles(QString *error);

    QTemporaryDir dir_;
    std::unique_ptr<Keyring> keyring_;
    std::unique_ptr<FakeService> service_;
    std::unique_ptr<FakeProvisioning> provisioning_;
    std::unique_ptr<FakePairing> pairing_;
    std::unique_ptr<FakeRealtime> realtime_;
    std::unique_ptr<FakeDialJobs> jobs_;
    std::unique_ptr<KamailioPeer> kamailio_;
    std::unique_ptr<Baresip> colleague_;
    QTimer dashboard_;
    QString code_;
    QString password_;
    QString sipPassword_;
    QString colleaguePassword_;
};

} // namespace testsupport
