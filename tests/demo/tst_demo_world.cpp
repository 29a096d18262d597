// The local demo's dashboard as a device sees it over the wire: the code it prints pairs one
// device and a new code is shown after the pairing; a code nobody entered in time is replaced
// by a fresh one and then refused.

#include "demo_world.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QtTest>

using namespace testsupport;

class TestDemoWorld : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printedCodePairsOnce();
    void expiredCodeIsReplacedAndRefused();

private:
    // Submits `code` to the pairing function as a device does; the answer's status and body.
    std::pair<int, QJsonObject> submit(const QString &code);

    // One world per process: its keyring's bus becomes the process's session bus. Its codes
    // are short-lived here, so that one expires within the test.
    DemoWorld world_;
};

std::pair<int, QJsonObject> TestDemoWorld::submit(const QString &code)
{
    QNetworkAccessManager network;
    QNetworkRequest request(world_.service().baseUrl().toString() + QStringLiteral("/functions/v1/softphone-kopplung"));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(world_.folder() + QStringLiteral("/ca.pem"), QSsl::Pem);
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", world_.service().anonKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + world_.service().anonKey().toUtf8());
    const QJsonObject body{{"aktion", "einreichen"},
                           {"code", code},
                           {"plattform", "linux"},
                           {"geraete_name", "Testgeraet"},
                           {"app_version", "1.0.0"}};
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000)) return {0, {}};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return {status, answer};
}

void TestDemoWorld::initTestCase()
{
    world_.setCodeLifetime(std::chrono::seconds(10));
    QString error;
    QVERIFY2(world_.start(&error), qPrintable(error));
}

void TestDemoWorld::printedCodePairsOnce()
{
    QCOMPARE(DemoWorld::displayCode(QStringLiteral("ABCDEFGH")), QStringLiteral("ABCD-EFGH"));
    // What the terminal shows is what the sign-in screen takes (hyphen and all).
    const QString code = world_.pairingCode();
    const QString shown = DemoWorld::displayCode(code);
    QVERIFY2(QRegularExpression("[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}").match(shown).hasMatch(), qPrintable(shown));

    QSignalSpy paired(&world_, &DemoWorld::paired);
    QCOMPARE(submit(code).first, 200);
    // The dashboard approves it by itself and shows the next code; the used one is spent.
    QVERIFY(paired.wait(10000));
    const QString next = paired.first().first().toString();
    QVERIFY(next != code);
    QCOMPARE(world_.pairingCode(), next);
    QCOMPARE(submit(code).first, 404);
}

void TestDemoWorld::expiredCodeIsReplacedAndRefused()
{
    const QString shown = world_.pairingCode();
    QSignalSpy expired(&world_, &DemoWorld::codeExpired);
    QVERIFY(expired.wait(20000));
    const QString fresh = expired.first().first().toString();
    QCOMPARE(world_.pairingCode(), fresh);
    QVERIFY(fresh != shown);

    // The old code is no longer known; the fresh one pairs.
    QCOMPARE(submit(shown).first, 404);
    QCOMPARE(submit(fresh).first, 200);
}

QTEST_GUILESS_MAIN(TestDemoWorld)
#include "tst_demo_world.moc"
