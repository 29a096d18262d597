#pragma once

// Anna signed in at the fake service (with the feature tables), her phone on a scripted engine
// in virtual time over the service's client, with the call rig's recorders. Start a Keyring
// once per test executable (testsupport::KeyringHome) before the first rig.

#include "account_fixture.h"
#include "call_rig.h"
#include "fake_features.h"

#include "service/zelvano_account.h"

namespace softphonetest {

// The rig's phone built over the fixture's service client, in the rig's virtual time.
inline kavoro::Softphone &buildOnService(SoftphoneRig &rig, testsupport::AccountFixture &fixture)
{
    rig.parts.client = [&rig, &fixture] { return fixture.service().client(rig.clock); };
    return rig.build();
}

struct SignedInCallRig {
    SignedInCallRig() : fixture(rig.keychain) { testsupport::installFeatureTables(fixture.service()); }

    // Signs anna in and builds the phone on the service; it is not registered yet.
    bool signInAndBuild()
    {
        if (!fixture.signInAnna()) return false;
        rig.parts.client = [this] { return fixture.service().client(rig.clock); };
        phone = &rig.start(false, false);
        return true;
    }

    // signInAndBuild(), then the provisioned account registers as soon as the engine has it.
    bool signInAndRegister()
    {
        if (!signInAndBuild()) return false;
        if (!testsupport::AccountFixture::waitUntil([this] { return !rig.engine.addedAccounts().isEmpty(); }))
            return false;
        rig.raise(regStateJson(0, true, 200, "OK", "sip:anna21@sip.zelvano.test"));
        return true;
    }

    CallRig rig;
    testsupport::AccountFixture fixture;
    kavoro::Softphone *phone = nullptr;
};

} // namespace softphonetest
