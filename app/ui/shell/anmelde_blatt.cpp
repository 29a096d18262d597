/*
 * Wraps the sign-in screen in a window-modal dialog: the screen's own close request ends it as
 * accepted, while closing it from outside first asks the screen.
 */
#include "ui/shell/anmelde_blatt.h"

#include "ui/signin/sign_in_screen.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace kavoro {

AnmeldeBlatt::AnmeldeBlatt(Softphone &softphone, QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("anmeldeBlatt"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    screen_ = new SignInScreen(softphone, false, this);
    layout->addWidget(screen_);
    resize(480, 560);
    connect(screen_, &SignInScreen::schliessenAngefragt, this, &QDialog::accept);
}

void AnmeldeBlatt::closeEvent(QCloseEvent *event)
{
    if (screen_->kannSchliessen())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Escape arrives here without a close event, so the screen has to be asked here too.
void AnmeldeBlatt::reject()
{
    if (screen_->kannSchliessen()) QDialog::reject();
}

} // namespace kavoro
