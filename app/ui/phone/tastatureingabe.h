#pragma once

#include "ui/phone/tastatureingabe_model.h"

#include <QObject>

#include <functional>

class QKeyEvent;

namespace kavoro {

// Dialling from the keyboard while the phone screen is shown, without first clicking into
// the number field: watches the application's key presses, picks out the dial-pad keys
// (tasteFiltern) and hands each to the phone screen's handler. A handler answers whether it
// acted; only then is the key taken, so every other key (and Return or Escape while the call
// screen shows) reaches the window unchanged.
class Tastatureingabe : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(const TastenWahl &)>;

    explicit Tastatureingabe(QObject *parent = nullptr) : QObject(parent) {}
    ~Tastatureingabe() override { stop(); }

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Starting twice watches once; stopping is harmless when stopped.
    void start();
    void stop();
    bool laeuft() const { return laeuft_; }

    // The situation of a key press as the filter reads it.
    static TastenLage lageFuer(QObject *empfaenger, const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler handler_;
    bool laeuft_ = false;
};

} // namespace kavoro
