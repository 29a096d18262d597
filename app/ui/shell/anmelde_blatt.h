#pragma once

#include <QDialog>

namespace kavoro {

class SignInScreen;
class Softphone;

// The sheet that holds the sign-in screen over the settings; it cannot be closed while the
// account is busy.
class AnmeldeBlatt : public QDialog {
    Q_OBJECT

public:
    AnmeldeBlatt(Softphone &softphone, QWidget *parent);

    SignInScreen &screen() const { return *screen_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    SignInScreen *screen_;
};

} // namespace kavoro
