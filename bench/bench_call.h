#pragma once

// What the call benchmarks share: an account configured as the application configures one
// over UDP, and waiting for a call state as the application receives it.

#include "engine/sip_engine.h"
#include "engine/sip_event.h"
#include "ksip.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

namespace benchcall {

// Runs the main loop until the engine reports the call in that state; false after 10 s.
inline bool waitState(kavoro::SipEngine &engine, int32_t id, kavoro::CallState state)
{
    QEventLoop loop;
    bool seen = false;
    QObject::connect(&engine, &kavoro::SipEngineInterface::eventReceived, &loop, [&](const kavoro::SipEvent &e) {
        const auto *call = e.get<kavoro::CallStateEvent>();
        if (!call || call->callId != id || call->state != state) return;
        seen = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return seen;
}

// An account at the peer without registering; SRTP optional, as the application asks for
// over UDP, so that what is measured is what the application pays.
inline int32_t addAccount(int serverPort)
{
    const QByteArray registrar = QString("sip:127.0.0.1:%1").arg(serverPort).toUtf8();
    ksip_account_config a{};
    a.id_uri = "sip:alice@127.0.0.1";
    a.registrar_uri = registrar.constData();
    a.srtp = 1;
    ksip_set_suspended(1);
    const int32_t account = ksip_account_add(&a);
    ksip_account_set_registration(account, 0);
    ksip_set_suspended(0);
    return account;
}

} // namespace benchcall
