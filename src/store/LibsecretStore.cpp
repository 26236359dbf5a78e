/*
 * Looks up, adds and replaces secrets in the Secret Service. find and add each make one attempt
 * through findOnce or addOnce, and a second one if m_connectionFailed was set on the way; addOnce
 * itself starts with findOnce, so that an existing item is reported rather than overwritten. Each
 * failed libsecret call passes through failure, which sets that flag and drops the connection. The
 * flag has no lock, so these calls must not overlap; cancelWaitingCalls touches only the
 * cancellable and may come from another thread.
 */
#include "store/LibsecretStore.h"

#include "util/GRefPtr.h"
#include "util/GUniquePtr.h"

#include <libsecret/secret.h>

// SecretValue and GHashTable are not GObjects, so g_object_ref and g_object_unref must not be used
// on them; each has its own pair of counting functions.
template <> struct GRefPtrTraits<SecretValue> {
    static SecretValue* ref(SecretValue* p) { return secret_value_ref(p); }
    static void unref(SecretValue* p) { secret_value_unref(p); }
};
template <> struct GRefPtrTraits<GHashTable> {
    static GHashTable* ref(GHashTable* p) { return g_hash_table_ref(p); }
    static void unref(GHashTable* p) { g_hash_table_unref(p); }
};

namespace {

const SecretSchema* passwordSchema()
{
    // Matched by its attributes only, so items another program made for the same service and
    // account are found too.
    static const SecretSchema schema = { "com.plivox.desktop.Password", SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        } };
    return &schema;
}

// Owns its keys and values: the views need not end in NUL.
GRefPtr<GHashTable> attributesFor(std::string_view service, std::string_view account)
{
    auto attributes = adoptGRef(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    // g_strndup stops at a NUL: "ab", a NUL and "cd" would become plain "ab" and match another
    // account's item. Such names have to be refused before they get here
    // (KeyringCode::InvalidName).
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    return attributes;
}

// Whether the connection to the service itself failed (the daemon went away, or a new one holds
// the name), rather than the service refusing.
bool isConnectionFailure(const GError* error)
{
    // A cancelled call is a G_IO_ERROR too, so it also leads to a second attempt; that one ends at
    // once, because the cancellable stays cancelled.
    return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
}

KeyringStatus ours(int code)
{
    return KeyringStatus::failure(code, keyringTextForCode(code));
}

GRefPtr<SecretValue> valueFor(std::string_view secret)
{
    // The length is passed because the view need not end in NUL and a secret may hold one.
    // libsecret makes its own copy, so the view need only last for this call.
    return adoptGRef(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
}

// Owns a search result: the list and one reference to each item in it. An empty result is a null
// list, which g_list_free_full accepts.
struct ItemList {
    explicit ItemList(GList* list)
        : items(list)
    {
    }
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    GList* items;
};

class LibsecretItem final : public SecretStore::Item {
public:
    explicit LibsecretItem(SecretItem* item)
        : m_item(item)
    {
    }
    // Borrowed: the pointer lasts only as long as this object.
    SecretItem* item() const { return m_item.get(); }

private:
    GRefPtr<SecretItem> m_item;
};

} // namespace

LibsecretStore::LibsecretStore()
    : m_cancellable(adoptGRef(g_cancellable_new()))
{
}

void LibsecretStore::cancelWaitingCalls()
{
    // Nothing resets the cancellable, and each call that takes it checks it, so one cancel ends
    // this store's use for good.
    g_cancellable_cancel(m_cancellable.get());
}

// Must be given a set error, since its fields are read here. The text is copied into the status,
// so the status outlives the GError.
KeyringStatus LibsecretStore::failure(GUniquePtr<GError>& error)
{
    // The next call connects again: the service may have gone and come back.
    secret_service_disconnect();
    m_connectionFailed = isConnectionFailure(error.get());
    return KeyringStatus::failure(error->code, error->message);
}

KeyringStatus LibsecretStore::add(std::string_view service, std::string_view account, std::string_view secret)
{
    m_connectionFailed = false;
    KeyringStatus added = addOnce(service, account, secret);
    if (m_connectionFailed) // once more on a new connection, which finds a restarted service
        added = addOnce(service, account, secret);
    return added;
}

SecretStore::Found LibsecretStore::find(std::string_view service, std::string_view account, bool withItem)
{
    m_connectionFailed = false;
    Found found = findOnce(service, account, withItem);
    // findOnce clears the flag when it starts, so the second attempt is judged by itself, and its
    // answer stands even if it fails too.
    if (m_connectionFailed)
        found = findOnce(service, account, withItem);
    return found;
}

KeyringStatus LibsecretStore::addOnce(std::string_view service, std::string_view account, std::string_view secret)
{
    // libsecret's store call replaces an item with the same attributes, so an addition must look
    // first. A locked item counts as a duplicate as well: it exists, though its secret cannot be
    // read. Other failures of the look-up are passed on and nothing is stored.
    Found existing = findOnce(service, account, false);
    if (existing.secret || existing.status.code == KeyringCode::Locked)
        return ours(KeyringCode::DuplicateItem);
    if (existing.status.code != KeyringCode::ItemNotFound)
        return existing.status;

    std::string label = std::string(service) + ": " + std::string(account);
    auto attributes = attributesFor(service, account);
    GUniquePtr<GError> error;
    if (!secret_password_storev_binary_sync(passwordSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
            label.c_str(), valueFor(secret).get(), m_cancellable.get(), &GOutPtr(error)))
        return failure(error);
    return KeyringStatus::success();
}

SecretStore::Found LibsecretStore::findOnce(std::string_view service, std::string_view account, bool withItem)
{
    m_connectionFailed = false;
    Found found;
    auto attributes = attributesFor(service, account);
    GUniquePtr<GError> error;
    // The plain look-up gives a secret but no item to change later, so a caller that wants the
    // item goes straight to the search.
    if (!withItem) {
        auto value = adoptGRef(secret_password_lookupv_binary_sync(
            passwordSchema(), attributes.get(), m_cancellable.get(), &GOutPtr(error)));
        if (error) {
            found.status = failure(error);
            return found;
        }
        if (value) {
            gsize length = 0;
            const char* bytes = secret_value_get(value.get(), &length);
            found.secret = std::string(bytes, length);
            return found;
        }
    }

    // Missing or locked: only a search that includes locked items can tell.
    auto secretService
        = adoptGRef(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, m_cancellable.get(), &GOutPtr(error)));
    if (!secretService) {
        found.status = failure(error);
        return found;
    }
    // SECRET_SEARCH_ALL is needed because a search otherwise stops at one match, which might be a
    // locked one. Unlocking is not asked for, so the search itself raises no prompt. Secrets are
    // loaded only when they will be read below.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (withItem ? SECRET_SEARCH_LOAD_SECRETS : 0));
    ItemList items(secret_service_search_sync(
        secretService.get(), passwordSchema(), attributes.get(), flags, m_cancellable.get(), &GOutPtr(error)));
    if (error) {
        found.status = failure(error);
        return found;
    }
    bool locked = false;
    for (GList* entry = items.items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            // Keep looking: with a locked item first and a readable one second, the second is
            // returned. Locked is the answer only when the loop ends without a usable item.
            continue;
        }
        if (!withItem)
            continue;
        auto value = adoptGRef(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const char* bytes = secret_value_get(value.get(), &length);
        found.secret = std::string(bytes, length);
        // The list gives up its references when this function returns, so the item handed out
        // needs one of its own.
        found.item = std::make_unique<LibsecretItem>(item);
        return found;
    }
    found.status = ours(locked ? KeyringCode::Locked : KeyringCode::ItemNotFound);
    return found;
}

// The item must come from this store's find with withItem set, as the cast below relies on it.
// There is no second attempt here: the item belongs to the connection it was found on.
KeyringStatus LibsecretStore::replaceSecret(Item& item, std::string_view secret)
{
    GUniquePtr<GError> error;
    if (!secret_item_set_secret_sync(
            static_cast<LibsecretItem&>(item).item(), valueFor(secret).get(), m_cancellable.get(), &GOutPtr(error)))
        return failure(error);
    return KeyringStatus::success();
}
