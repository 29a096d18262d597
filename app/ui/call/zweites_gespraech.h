#pragma once

// The compact row of the second call above the call card: avatar, name and status, and
// either decline and answer (while the call rings) or "Makeln" and "Verbinden".

#include "domain/active_call.h"
#include "ui/components/karte.h"

#include <optional>

class QLabel;

namespace kavoro {

class Avatar;
class FlacherKnopf;
class KreisTaste;
class Softphone;

class ZweitesGespraech : public Karte {
    Q_OBJECT

public:
    explicit ZweitesGespraech(Softphone &softphone, QWidget *parent = nullptr);

    // The call this row shows (the Softphone's other call); redraws from it.
    void setCall(const ActiveCall &call);
    std::optional<ActiveCall> call() const { return call_; }

    // "Makeln": hold the active call, then resume the held one, without waiting between.
    void swap();

private:
    void refresh();

    Softphone &softphone_;
    std::optional<ActiveCall> call_;
    Avatar *avatar_;
    QLabel *name_;
    QLabel *status_;
    KreisTaste *ablehnen_;
    KreisTaste *annehmen_;
    FlacherKnopf *makeln_;
    FlacherKnopf *verbinden_;
};

} // namespace kavoro
