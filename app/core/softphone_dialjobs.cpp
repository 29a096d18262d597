// The Softphone's side of dial jobs: the manager that claims jobs at the service, and the
// starter's view of this controller and of the manager. The starter itself
// (waehlauftrag_starter.cpp) settles each job's start exactly once.

#include "softphone.h"
#include "softphone_seam.h"

#include "core/anrufe.h"
#include "core/missed_call_notifier.h"
#include "engine/sip_engine_interface.h"
#include "features/waehlauftrag_manager.h"
#include "core/service_account.h"
#include "service/zelvano_account.h"

#include <QPointer>

namespace kavoro {

void Softphone::createWaehlauftragStarter()
{
    // The seam is passed twice because it serves the starter in two roles, as its Phone and as its
    // Manager. It has to exist before this call.
    starter_ = std::make_unique<WaehlauftragStarter>(*seam_, *seam_, clock_);
    connect(starter_.get(), &WaehlauftragStarter::vorbelegungChanged, this, &Softphone::waehlauftragVorbelegungChanged);
}

// ---- the manager

void Softphone::createWaehlauftragManager()
{
    // The service account is read here and missedCalls_ is written to further down, so both must
    // be set up before the manager.
    waehlauftraege_ = std::make_unique<WaehlauftragManager>(WaehlauftragKonto::of(service_->account()));

    // The callbacks that need the Softphone hold this guarded pointer. Once the Softphone is gone
    // they do nothing, and kannWaehlen answers false instead of reaching into a destroyed starter.
    const QPointer<Softphone> self(this);
    waehlauftraege_->log = [self](const QString &line) {
        if (self) self->appendLog(line);
    };
    waehlauftraege_->kannWaehlen = [self] { return self && self->starter_->canStart(); };
    waehlauftraege_->istAktiv = [] { return true; };
    waehlauftraege_->onStart = [self](const Waehlauftrag &auftrag) {
        if (self) self->starter_->start(auftrag);
    };
    waehlauftraege_->onMitteilung = [self](const Waehlauftrag &auftrag) {
        if (self) self->missedCalls_->notifyWaehlauftrag(auftrag);
    };
    waehlauftraege_->onMitteilungEntfernen = [self](const QUuid &auftragId) {
        if (self) self->missedCalls_->removeWaehlauftrag(auftragId);
    };
    missedCalls_->onWaehlauftrag = [self](const QUuid &auftragId) {
        if (self) self->waehlauftragTapped(auftragId);
    };
}

void Softphone::handleForegroundWaehlauftraege()
{
    if (waehlauftraege_->wartenAufTipp().isEmpty()) return;
    // Queued, so the manager acts only after the event at hand is finished. The guarded pointer
    // covers a manager destroyed in between.
    QMetaObject::invokeMethod(
        waehlauftraege_.get(),
        [manager = QPointer<WaehlauftragManager>(waehlauftraege_.get())] {
            if (manager) manager->handleForeground();
        },
        Qt::QueuedConnection);
}

// ---- the dial-job card and the notification

void Softphone::callVorbelegung()
{
    // An empty result dials nothing. A number goes through the ordinary dial, and no job id is
    // handed over with it here.
    if (const std::optional<QString> nummer = starter_->callVorbelegung()) anrufe_->dial(*nummer);
}

void Softphone::discardVorbelegung()
{
    starter_->discardVorbelegung();
}

void Softphone::waehlauftragTapped(const QUuid &auftragId)
{
    QMetaObject::invokeMethod(
        waehlauftraege_.get(),
        [manager = QPointer<WaehlauftragManager>(waehlauftraege_.get()), auftragId] {
            if (manager) manager->handleNotificationTap(auftragId);
        },
        Qt::QueuedConnection);
    // The tap is still queued at this point, so the window is asked to show before the manager
    // acts on the job.
    showMainWindow();
}

} // namespace kavoro
