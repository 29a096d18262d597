#pragma once

// Shared by the bridge's registration tests: engine start per test function and an
// account record that keeps its texts alive.

#include "ksip_events.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace fixture {

inline ksip_config engineConfig(int logLevel = 3)
{
    ksip_config c{};
    c.user_agent = "kavoro-softphone/1.0 (Linux)";
    c.log_level = logLevel;
    c.port = 0;
    c.stun_server = nullptr;
    c.reserved = 0;
    c.ec_tail_ms = 200;
    return c;
}

// Texts of a ksip_account_config; an empty QByteArray with `null` set is passed as null.
struct Account {
    QByteArray idUri = "sip:alice@localhost";
    QByteArray registrarUri;
    QByteArray proxyUri;
    QByteArray realm;
    QByteArray username = "alice";
    QByteArray password = "alicepw";
    QByteArray contactParams;
    int transport = 0;
    int srtp = 1;
    int regTimeoutS = 300;
    bool nullRealm = true;
    bool nullUser = false;

    ksip_account_config record() const
    {
        ksip_account_config c{};
        c.id_uri = idUri.constData();
        c.registrar_uri = registrarUri.constData();
        c.proxy_uri = proxyUri.isEmpty() ? nullptr : proxyUri.constData();
        c.realm = nullRealm ? nullptr : realm.constData();
        c.username = nullUser ? nullptr : username.constData();
        c.password = password.constData();
        c.transport = transport;
        c.srtp = srtp;
        c.reg_timeout_s = regTimeoutS;
        c.contact_uri_params = contactParams.isEmpty() ? nullptr : contactParams.constData();
        return c;
    }

    int add() const
    {
        const auto c = record();
        return ksip_account_add(&c);
    }
};

inline testsupport::KsipEvents &events()
{
    return testsupport::KsipEvents::instance();
}

// Where the event list stands now; waits can start from there.
inline int mark()
{
    return int(events().raw().size());
}

// The first event from position `from` on that matches; empty after the timeout.
inline QJsonObject waitFrom(int from, const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const auto all = events().all();
        for (int i = from; i < all.size(); ++i)
            if (match(all[i])) return all[i];
        if (deadline.hasExpired()) return {};
        QTest::qWait(10);
    }
}

// The first "reg_state" of the account from position `from` on with that activity and status.
inline QJsonObject waitRegState(int accId, bool active, int code, int timeoutMs = 10000, int from = 0)
{
    return waitFrom(
        from,
        [&](const QJsonObject &e) {
            return e.value("type") == "reg_state" && e.value("acc_id").toInt() == accId &&
                   e.value("active").toBool() == active && e.value("status_code").toInt() == code;
        },
        timeoutMs);
}

inline QList<QJsonObject> regStates(int accId)
{
    QList<QJsonObject> out;
    for (const auto &e : events().ofType("reg_state"))
        if (e.value("acc_id").toInt() == accId) out << e;
    return out;
}

// The delays of the bridge's re-registration schedule, in the order it planned them
// (from its log line "ksip: re-registration of account N in D ms").
inline QList<int> retryDelays(int accId)
{
    static const QRegularExpression line("ksip: re-registration of account (\\d+) in (\\d+) ms");
    QList<int> out;
    for (const auto &e : events().ofType("log")) {
        const auto m = line.match(e.value("msg").toString());
        if (m.hasMatch() && m.captured(1).toInt() == accId) out << m.captured(2).toInt();
    }
    return out;
}

// The events other than log lines, for failure messages.
inline QByteArray eventTrail()
{
    QByteArrayList out;
    for (const auto &text : events().raw())
        if (!text.contains("\"type\":\"log\"")) out << text;
    return out.join('\n');
}

// Starts the engine with a private data folder; stopped in cleanup() by the tests.
struct Engine {
    QTemporaryDir dataDir;
    bool start(int logLevel = 3, const QByteArray &caPem = {})
    {
        if (!dataDir.isValid()) return false;
        ksip_set_ca_pem(caPem.isEmpty() ? nullptr : caPem.constData());
        qputenv("KSIP_DATA_DIR", dataDir.path().toUtf8());
        events().clear();
        auto c = engineConfig(logLevel);
        return ksip_init(&c, &testsupport::KsipEvents::callback) == 0;
    }
};

} // namespace fixture
