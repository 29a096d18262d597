#pragma once

// A context object for service requests that belong to one operation: destroying it drops
// the requests started with it, so nothing of an abandoned operation arrives later. It is a
// child of its owner and is deleted from the event loop, never inside a callback it serves.

#include <QObject>

#include <memory>

namespace kavoro {

struct DeleteLaterContext {
    void operator()(QObject *context) const { context->deleteLater(); }
};
using RequestContext = std::unique_ptr<QObject, DeleteLaterContext>;

inline RequestContext makeRequestContext(QObject *owner)
{
    return RequestContext(new QObject(owner));
}

} // namespace kavoro
