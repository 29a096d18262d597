// glib's headers use "signals" as a member name, which Qt defines as a macro: they
// must come before any Qt header.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include "libsecret_store.h"

#include <QList>

namespace kavoro {

namespace {

const QString kLockedText = QStringLiteral("Schluesselbund gesperrt");
const QString kNoCollectionText = QStringLiteral("kein Standard-Schluesselbund");

// Owns the GError of a library call. GLib expects the pointer behind out() to be null on entry, so
// an Error may serve a second call only while isSet() is false; defaultCollectionState does this,
// leaving before its second call when the first one failed.
class Error {
public:
    ~Error()
    {
        if (error_) g_error_free(error_);
    }
    GError **out() { return &error_; }
    bool isSet() const { return error_ != nullptr; }
    // Copies the message, so the text outlives the GError. It is null when no error was set, which
    // is why some callers put in a text of their own.
    QString text() const { return error_ ? QString::fromUtf8(error_->message) : QString(); }

private:
    GError *error_ = nullptr;
};

// Everything one operation needs: the service, the schema and the item's attributes.
class Session {
public:
    explicit Session(const SecretQuery &query)
    {
        const QByteArray schema = query.schema.toUtf8();
        service_ = query.service.toUtf8();
        account_ = query.account.toUtf8();
        // With SECRET_SCHEMA_NONE the schema name is part of the match as well, so an item with
        // the same two attributes stored under another schema is not found. The schema has to
        // exist before the attributes are built against it.
        schema_ = secret_schema_new(schema.constData(), SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                    "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
        attributes_ =
            secret_attributes_build(schema_, "service", service_.constData(), "account", account_.constData(), nullptr);
        Error error;
        // A failure does not leave the constructor early: secretService_ stays null, and read,
        // write and remove ask connected() before they use service().
        secretService_ = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out());
        if (!secretService_) connectError_ = error.isSet() ? error.text() : QStringLiteral("kein Secret Service");
    }
    ~Session()
    {
        // libsecret hands out one shared service proxy; this gives back only the session's own
        // reference.
        if (secretService_) g_object_unref(secretService_);
        if (attributes_) g_hash_table_unref(attributes_);
        if (schema_) secret_schema_unref(schema_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool connected() const { return secretService_ != nullptr; }
    QString connectError() const { return connectError_; }
    SecretService *service() const { return secretService_; }
    SecretSchema *schema() const { return schema_; }
    GHashTable *attributes() const { return attributes_; }

private:
    QByteArray service_;
    QByteArray account_;
    SecretSchema *schema_ = nullptr;
    GHashTable *attributes_ = nullptr;
    SecretService *secretService_ = nullptr;
    QString connectError_;
};

// Missing is kept apart from Failed because the operations take it differently: for nothingFound
// it means an absent item, for write a failure.
enum class CollectionState { Unlocked, Locked, Missing, Failed };

// Asked of the service each time: a lookup in a locked collection returns nothing and
// no error, exactly like an absent item, and cached proxy properties may be stale.
CollectionState defaultCollectionState(SecretService *service, QString *errorText)
{
    Error error;
    gchar *path = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, error.out());
    if (error.isSet()) {
        *errorText = error.text();
        return CollectionState::Failed;
    }
    if (!path) return CollectionState::Missing;
    GDBusConnection *connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    // Get answers with a variant inside a tuple. Naming the type "(v)" makes GLib turn any other
    // reply into an error, so the unpacking below can rely on it.
    GVariant *reply = g_dbus_connection_call_sync(
        connection, g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
    g_free(path);
    if (!reply) {
        *errorText = error.text();
        return CollectionState::Failed;
    }
    GVariant *value = nullptr;
    // Unpacking "v" returns a reference of its own, so value and reply are both released.
    g_variant_get(reply, "(v)", &value);
    const bool locked = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return locked ? CollectionState::Locked : CollectionState::Unlocked;
}

// ok tells a failed search from one without matches, where both lists are empty too. The entries
// are D-Bus object paths, not secrets.
struct Search {
    bool ok = false;
    QString errorText;
    QList<QByteArray> unlocked;
    QList<QByteArray> locked;
};

Search search(const Session &session)
{
    Search result;
    Error error;
    gchar **unlocked = nullptr;
    gchar **locked = nullptr;
    if (!secret_service_search_for_dbus_paths_sync(session.service(), session.schema(), session.attributes(), nullptr,
                                                   &unlocked, &locked, error.out())) {
        result.errorText = error.text();
        return result;
    }
    // The strings are copied into QByteArrays before g_strfreev frees the arrays; the loops also
    // accept a null array.
    for (gchar **p = unlocked; p && *p; ++p) result.unlocked.append(QByteArray(*p));
    for (gchar **p = locked; p && *p; ++p) result.locked.append(QByteArray(*p));
    g_strfreev(unlocked);
    g_strfreev(locked);
    result.ok = true;
    return result;
}

// Nothing unlocked was found: absent, unless the collection it would be in is locked.
SecretResult nothingFound(const Session &session, const Search &found)
{
    // A locked match already proves that the item exists, which saves asking about the collection.
    if (!found.locked.isEmpty()) return SecretResult::failed(kLockedText);
    QString errorText;
    switch (defaultCollectionState(session.service(), &errorText)) {
    case CollectionState::Locked: return SecretResult::failed(kLockedText);
    case CollectionState::Failed: return SecretResult::failed(errorText);
    case CollectionState::Unlocked:
    // A default collection that is unlocked or does not exist cannot be hiding the item, so it
    // counts as absent.
    case CollectionState::Missing: break;
    }
    return SecretResult::notFound();
}

} // namespace

SecretResult LibsecretStore::read(const SecretQuery &query)
{
    Session session(query);
    if (!session.connected()) return SecretResult::failed(session.connectError());
    const Search found = search(session);
    if (!found.ok) return SecretResult::failed(found.errorText);
    // Locked matches matter only when there is no unlocked one: with one of each, the unlocked
    // item is read. Of several unlocked matches the first is taken.
    if (found.unlocked.isEmpty()) return nothingFound(session, found);

    Error error;
    SecretValue *value = secret_service_get_secret_for_dbus_path_sync(
        session.service(), found.unlocked.first().constData(), nullptr, error.out());
    if (!value) return SecretResult::failed(error.isSet() ? error.text() : QStringLiteral("kein Inhalt"));
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // bytes belongs to value, so it is copied before the unref; the explicit length keeps zero
    // bytes within the secret.
    QByteArray data(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return SecretResult::ok(std::move(data));
}

SecretResult LibsecretStore::write(const SecretQuery &query, const QString &label, const QByteArray &data)
{
    Session session(query);
    if (!session.connected()) return SecretResult::failed(session.connectError());
    // Storing into a locked collection would ask the user to unlock it.
    QString errorText;
    switch (defaultCollectionState(session.service(), &errorText)) {
    case CollectionState::Locked: return SecretResult::failed(kLockedText);
    case CollectionState::Missing: return SecretResult::failed(kNoCollectionText);
    case CollectionState::Failed: return SecretResult::failed(errorText);
    case CollectionState::Unlocked: break;
    }
    SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    Error error;
    // Replaces an item with the same attributes in that collection: one item per key.
    const gboolean stored =
        secret_service_store_sync(session.service(), session.schema(), session.attributes(), SECRET_COLLECTION_DEFAULT,
                                  label.toUtf8().constData(), value, nullptr, error.out());
    secret_value_unref(value);
    if (!stored) return SecretResult::failed(error.isSet() ? error.text() : QStringLiteral("nicht gespeichert"));
    return SecretResult::ok();
}

SecretResult LibsecretStore::remove(const SecretQuery &query)
{
    Session session(query);
    if (!session.connected()) return SecretResult::failed(session.connectError());
    const Search found = search(session);
    if (!found.ok) return SecretResult::failed(found.errorText);
    // Stricter than read: a single locked match refuses the whole removal before anything is
    // deleted. With one unlocked and one locked match, deleting the first and reporting success
    // would leave a secret behind.
    if (!found.locked.isEmpty()) return SecretResult::failed(kLockedText);
    if (found.unlocked.isEmpty()) return nothingFound(session, found);
    // Every match is deleted, not just the first. A failure ends the loop; what was deleted before
    // it stays deleted, and a repeated call searches afresh and finds only the rest.
    for (const QByteArray &path : found.unlocked) {
        Error error;
        if (!secret_service_delete_item_dbus_path_sync(session.service(), path.constData(), nullptr, error.out()))
            return SecretResult::failed(error.text());
    }
    return SecretResult::ok();
}

} // namespace kavoro
