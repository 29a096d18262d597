#pragma once

// The shell over the real controller: a Softphone on the scripted engine in virtual time,
// either alone (no session: the window shows the full-window sign-in) or with Anna signed in
// at the fake service, provisioned and registered (the working layout), with the menu
// requests and the main window on top. Start a Keyring once per executable first.

#include "../../core/signed_in_call_rig.h"

#include "features/praesenz_manager.h"
#include "service/zelvano_account.h"
#include "ui/shell/main_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/menu_requests.h"

#include <QJsonArray>

namespace shelltest {

using namespace kavoro;
using namespace softphonetest;
using testsupport::AccountFixture;

struct ShellRig : SignedInCallRig {
    ~ShellRig()
    {
        window.reset();
        rig.phone.reset();
    }

    // Anna's presence at the service, before start().
    void seedPraesenz(const QString &status, const std::optional<QDateTime> &bis)
    {
        QJsonObject row{{"nebenstelle_id", "nst-user-anna"}, {"status", status}};
        row.insert("bis", bis ? QJsonValue(bis->toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null));
        fixture.service().seedRows("softphone_praesenz", QJsonArray{row});
    }

    // Without a session; with `registered` on provisioned settings stored earlier and
    // registered with them, else unregistered without settings.
    bool startSignedOut(bool registered = false)
    {
        phone = &rig.start(registered, registered);
        window = std::make_unique<MainWindow>(*phone, menu);
        return true;
    }

    // Anna signed in, provisioned, registered; presence loaded.
    bool startSignedIn()
    {
        if (!signInAndRegister()) return false;
        if (!AccountFixture::waitUntil([this] {
                return phone->account().status() && phone->praesenz().aktualisiertAm() && !phone->praesenz().laedt();
            }))
            return false;
        window = std::make_unique<MainWindow>(*phone, menu);
        return true;
    }

    MainView &view() const { return *window->mainView(); }

    MenuRequests menu;
    std::unique_ptr<MainWindow> window;
};

} // namespace shelltest
