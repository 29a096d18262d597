#pragma once

// A Softphone whose account is signed in as anna (extension 21, id "nst-user-anna") at the
// fake service with the feature tables, on a scripted SIP engine in virtual time: the contact
// book, the presence and the substitution managers load from the fake over real HTTPS.
// Start a Keyring once per test executable (testsupport::AccountTestHome) before the first rig.

#include "../core/signed_in_call_rig.h"

#include "core/softphone.h"
#include "features/kontaktbuch.h"
#include "features/praesenz_manager.h"
#include "features/vertretung_manager.h"
#include "service/zelvano_account.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

namespace screentest {

inline constexpr const char *kNebenstelle = "nst-user-anna";

// A row of the service's "contacts" table of anna.
inline QJsonObject kontaktZeile(const QString &id, const QJsonValue &vorname, const QJsonValue &nachname,
                                const QJsonValue &firma, const QJsonArray &nummern, bool spam = false)
{
    return QJsonObject{{"id", id},
                       {"first_name", vorname},
                       {"last_name", nachname},
                       {"company_name", firma},
                       {"contact_type", "person"},
                       {"is_spam", spam},
                       {"contact_phone_numbers", nummern},
                       {"owner_id", "user-anna"}};
}

inline QJsonObject nummer(const QString &phone, const QString &label = QString(), bool primary = false)
{
    return QJsonObject{
        {"phone_number", phone}, {"label", label.isNull() ? QJsonValue() : QJsonValue(label)}, {"is_primary", primary}};
}

struct ScreenServiceRig : softphonetest::SignedInCallRig {
    ScreenServiceRig()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        fixture.service().seedRows("softphone_nebenstellen",
                                   QJsonArray{QJsonObject{{"id", kNebenstelle},
                                                          {"vertretung_callflow_id", QJsonValue::Null},
                                                          {"owner_id", "user-anna"}}});
    }

    testsupport::FakeService &service() { return fixture.service(); }

    // Signs anna in, builds the phone and waits for the provisioning status; `loaded` also
    // waits until the contact book and both managers have finished their first loads.
    bool start(bool loaded = true)
    {
        if (!signInAndBuild()) return false;
        if (!testsupport::AccountFixture::waitUntil([this] { return phone->account().status().has_value(); }, 20000))
            return false;
        return !loaded || waitIdle();
    }

    bool waitIdle()
    {
        return testsupport::AccountFixture::waitUntil(
            [this] {
                return !phone->kontakte().laeuftLaden() && !phone->praesenz().laedt() && !phone->vertretung().laedt() &&
                       !phone->vertretung().schaltet();
            },
            20000);
    }
};

} // namespace screentest
