#pragma once

// The freedesktop secret service through libsecret. Never prompts: a locked collection
// is reported as a failure instead of asking the user to unlock it. Blocking calls; the
// keychain makes them on its own worker thread, never on the UI thread.

#include "secret_store.h"

namespace kavoro {

class LibsecretStore final : public SecretStore {
public:
    SecretResult read(const SecretQuery &query) override;
    SecretResult write(const SecretQuery &query, const QString &label, const QByteArray &data) override;
    SecretResult remove(const SecretQuery &query) override;
};

} // namespace kavoro
