#pragma once

// The pairing function "softphone-kopplung" of the fake Zelvano service, registered on a
// FakeService: a code shown in the dashboard can be submitted once ("einreichen"), the device
// then asks for the decision ("abholen") with the pairing's identifier and device secret. The
// test acts as the dashboard: it approves (the answer then carries a one-time token that the
// service redeems for a session of the code's user), denies or expires a pairing. A pairing
// also expires by itself when the clock passes its end, unless the fake is told to ignore that.

#include "fake_service.h"

#include "platform/clock.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace testsupport {

class FakePairing {
public:
    FakePairing(FakeService &service, kavoro::Clock &clock);

    // The dashboard shows `code` to `userId`; once submitted, the pairing lasts `lifetime`.
    void showCode(const QString &code, const QString &userId,
                  std::chrono::seconds lifetime = std::chrono::seconds(300));

    // The dashboard's decisions on the pairing of `code`. An approval answers with a token
    // hash (and, when given, the e-mail); its token signs in as the code's user once.
    void approve(const QString &code, const std::optional<QString> &email = std::nullopt);
    void deny(const QString &code);
    void expire(const QString &code);
    // The dashboard stops showing `code` before anyone submitted it: it is unknown from now on.
    void withdraw(const QString &code);

    // Members added to every submit or poll answer (for example "abfrage_intervall_s").
    void setSubmitExtras(const QJsonObject &extras) { submitExtras_ = extras; }
    void setPollExtras(const QJsonObject &extras) { pollExtras_ = extras; }
    // The next polls are answered with these bodies (status 200), one each, whatever the state.
    void answerNextPoll(const QJsonObject &body) { pollAnswers_.append(body); }
    // A service that does not notice the end of a pairing and keeps answering "wartet".
    void setIgnoresExpiry(bool ignores) { ignoresExpiry_ = ignores; }

    // Request bodies received, in order.
    QList<QJsonObject> submissions() const { return submissions_; }
    QList<QJsonObject> polls() const { return polls_; }

    // What was handed out for the pairing of `code` (empty before it was submitted).
    QString kopplungId(const QString &code) const { return pairings_.value(code).kopplungId; }
    QString geraeteGeheimnis(const QString &code) const { return pairings_.value(code).secret; }
    QString tokenHash(const QString &code) const { return pairings_.value(code).tokenHash; }
    QDateTime laeuftAb(const QString &code) const { return pairings_.value(code).expiry; }

private:
    struct Pairing {
        QString userId;
        std::chrono::seconds lifetime{300};
        bool submitted = false;
        QString kopplungId;
        QString secret;
        QDateTime expiry;
        QString status = QStringLiteral("wartet");
        QString tokenHash;
        std::optional<QString> email;
    };

    FakeResponse handle(const FakeRequest &request);
    FakeResponse submit(const QJsonObject &body);
    FakeResponse poll(const QJsonObject &body);

    FakeService &service_;
    kavoro::Clock &clock_;
    QHash<QString, Pairing> pairings_;
    QJsonObject submitExtras_;
    QJsonObject pollExtras_;
    QList<QJsonObject> pollAnswers_;
    bool ignoresExpiry_ = false;
    QList<QJsonObject> submissions_;
    QList<QJsonObject> polls_;
};

} // namespace testsupport
