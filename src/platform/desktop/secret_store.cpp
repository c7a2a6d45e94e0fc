/*
 * Keeps credentials in libsecret under one schema whose attributes are kind, host, port, realm and
 * user. Lookups and removals match only on kind, host, port and realm. The user name is therefore
 * stored as an attribute and read back from the found item, not searched for. store_secret clears
 * the key before storing, so a new user name for the same place replaces the old item. Every call
 * blocks on the secret service.
 */
#include "platform/desktop/secret_store.hpp"

#include "platform/runtime/glib_handle.hpp"

#include <libsecret/secret.h>

namespace zolvane::platform {

namespace {

const SecretSchema* password_schema() {
    // Static, so the pointer given to libsecret stays valid for the whole run. The entry with a
    // null name ends the attribute list.
    static const SecretSchema schema = {
        "org.zolvane.desktop.Password",
        SECRET_SCHEMA_NONE,
        {
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"realm", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

int port_attribute(const SecretKey& key) {
    // The schema declares port as an integer attribute, and the varargs calls read an int, not the
    // long kept in SecretKey.
    return static_cast<int>(key.port);
}

struct ListFree {
    // Frees the list and drops the reference held on each item in it.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct TableUnref {
    void operator()(GHashTable* table) const {
        if (table)
            g_hash_table_unref(table);
    }
};
struct ValueUnref {
    void operator()(SecretValue* value) const {
        if (value)
            secret_value_unref(value);
    }
};

} // namespace

std::optional<Credentials> find_secret(const SecretKey& key) {
    GError* raw_error = nullptr;
    // UNLOCK and LOAD_SECRETS ask libsecret to unlock the collection and fetch each secret during
    // the search. Without SECRET_SEARCH_ALL at most one match comes back.
    std::unique_ptr<GList, ListFree> found(secret_password_search_sync(
        password_schema(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr,
        &raw_error, "kind", key.kind.c_str(), "host", key.host.c_str(), "port", port_attribute(key),
        "realm", key.realm.c_str(), nullptr));
    GErrorPtr error(raw_error);
    // An empty result and a failed search both come back as a null list and read as nothing kept.
    if (!found)
        return std::nullopt;
    auto* item = static_cast<SecretRetrievable*>(found->data);
    std::unique_ptr<GHashTable, TableUnref> attributes(secret_retrievable_get_attributes(item));
    // The user name comes from the item's stored attributes, because the search did not match on
    // it.
    const auto* user = attributes
                           ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), "user"))
                           : nullptr;
    GError* raw_secret_error = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_retrievable_retrieve_secret_sync(item, nullptr, &raw_secret_error));
    GErrorPtr secret_error(raw_secret_error);
    // secret_value_get_text gives null for a secret that is not text, which also yields no
    // credentials.
    const char* password = secret ? secret_value_get_text(secret.get()) : nullptr;
    if (!user || !password)
        return std::nullopt;
    // Both strings are copied here, before the table and the secret are released at scope end.
    return Credentials{user, password};
}

Result<void> store_secret(const SecretKey& key, const Credentials& credentials,
                          const std::string& label) {
    // One item per key: another user name for the same place replaces the old one.
    forget_secret(key);
    GError* raw_error = nullptr;
    // Stored in the default collection, with user added to the attributes so find_secret can read
    // it back.
    const gboolean stored = secret_password_store_sync(
        password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), credentials.password.c_str(),
        nullptr, &raw_error, "kind", key.kind.c_str(), "host", key.host.c_str(), "port",
        port_attribute(key), "realm", key.realm.c_str(), "user", credentials.user.c_str(), nullptr);
    GErrorPtr error(raw_error);
    // A false return becomes a failed Result carrying the service's error text.
    if (!stored)
        return fail(error_text(error.get(), "the secret service did not keep it"));
    return {};
}

void forget_secret(const SecretKey& key) {
    GError* raw_error = nullptr;
    // user is left out of the match, so every item for the place is removed whatever its user
    // name. Failures are freed and ignored.
    secret_password_clear_sync(password_schema(), nullptr, &raw_error, "kind", key.kind.c_str(),
                               "host", key.host.c_str(), "port", port_attribute(key), "realm",
                               key.realm.c_str(), nullptr);
    GErrorPtr error(raw_error);
}

} // namespace zolvane::platform
