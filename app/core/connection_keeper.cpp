#include "core/connection_keeper.h"

#include "engine/sip_engine_error.h"
#include "engine/sip_engine_interface.h"
#include "platform/sleep_wake_source.h"

#include <QPointer>

namespace kavoro {

ConnectionKeeper::ConnectionKeeper(SipEngineInterface &engine, Phone &phone, std::unique_ptr<NetworkMonitor> network)
    : engine_(engine), phone_(phone), network_(std::move(network))
{
}

ConnectionKeeper::~ConnectionKeeper()
{
    // No network change or sleep/wake report may reach a half-destroyed phone.
    network_->onChange = nullptr;
    network_->stop();
    if (sleepWake_) sleepWake_->disconnect(this);
}

void ConnectionKeeper::start(std::unique_ptr<SleepWakeSource> sleepWake)
{
    sleepWake_ = std::move(sleepWake);
    connect(sleepWake_.get(), &SleepWakeSource::didWake, this, &ConnectionKeeper::handleWake, Qt::QueuedConnection);
    connect(sleepWake_.get(), &SleepWakeSource::willSleep, this, &ConnectionKeeper::handleSleep, Qt::QueuedConnection);

    network_->onChange = [self = QPointer<ConnectionKeeper>(this)](const NetworkMonitor::Change &change) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, change] {
                if (self) self->handleNetworkChange(change);
            },
            Qt::QueuedConnection);
    };
    network_->start();
}

void ConnectionKeeper::handleNetworkChange(const NetworkMonitor::Change &change)
{
    if (!phone_.hasConnection()) return;
    switch (change.kind) {
    case NetworkMonitor::Change::Kind::lost: phone_.log(QStringLiteral("Netz verloren")); return;
    case NetworkMonitor::Change::Kind::restored:
        phone_.log(QStringLiteral("Netz zurueck (") + change.to + QStringLiteral(")"));
        break;
    case NetworkMonitor::Change::Kind::changed:
        phone_.log(QStringLiteral("Netzwechsel ") + change.from + QStringLiteral(" -> ") + change.to);
        break;
    }
    reconnectUnlessRinging();
    phone_.resume();
}

void ConnectionKeeper::reconnectUnlessRinging()
{
    // Rebuilding the transports would drop the INVITE transaction of the ringing call.
    if (phone_.isRinging()) {
        phone_.log(QStringLiteral("Netz-Ereignis waehrend eingehendem Anruf: Verbindung bleibt"));
        // The transports still point at the old network: rebuilt once the call stops ringing.
        pending_ = true;
        return;
    }
    pending_ = false;
    reconnect();
}

void ConnectionKeeper::catchUp()
{
    if (!pending_ || phone_.isRinging()) return;
    pending_ = false;
    if (!phone_.hasConnection()) return;
    reconnect();
}

void ConnectionKeeper::reconnect()
{
    const int32_t result = engine_.handleIpChange();
    const auto error = sipResultError(QStringLiteral("ksip_handle_ip_change"), result);
    if (!error) return;
    phone_.log(QStringLiteral("Netzwechsel: Neuverbindung fehlgeschlagen (") + error->description() +
               QStringLiteral("), registriere neu"));
    // The bridge keeps retrying on its own; its result adds nothing here.
    if (const std::optional<int32_t> account = phone_.account()) engine_.setRegistration(*account, true);
}

void ConnectionKeeper::handleWake()
{
    if (!phone_.hasConnection() || !phone_.account()) return;
    phone_.log(QStringLiteral("Computer aufgewacht: SIP verbindet neu"));
    // The old registration may have lapsed while asleep; show it as pending at once.
    phone_.setRegistering();
    reconnect();
    phone_.resume();
}

void ConnectionKeeper::handleSleep()
{
    phone_.log(QStringLiteral("Computer geht in den Ruhezustand"));
}

} // namespace kavoro
