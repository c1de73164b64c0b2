// The plugin: the one place that calls libsecret (see secret_plugin.h).

#include "core/secret/secret_plugin.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/text/translate.h"

namespace {

using textrel::_;
using textrel::fill;

// Releases the one reference an Owned holds, so an Owned may wrap only a pointer whose reference
// the caller was given, not a borrowed one. unique_ptr skips its deleter for null, so the null of
// a failed call needs no test here.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// A search hands over the list and a reference to each item in it, so both are released here. An
// empty result is a null GList, for which unique_ptr calls nothing.
struct ItemsFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

// Cut to fit on a character's border, so the text stays UTF-8.
void tell(std::string_view text, char* buffer, std::size_t size) {
    // With no room even for the closing zero nothing is written; without this test size - 1 below
    // would wrap round to a huge length.
    if (buffer == nullptr || size == 0) {
        return;
    }
    // One byte is kept for the zero, so a text of exactly size bytes is already cut. With size 4
    // and the six bytes of "пар", length starts at 3, inside "а"; the loop steps back to 2, and
    // "п" and the zero are written.
    std::size_t length = text.size() < size ? text.size() : size - 1;
    // text[length] is the first byte left out: while it is a UTF-8 continuation byte (10xxxxxx),
    // the cut splits a character. A text that fits whole has length equal to its size, and the
    // second test then keeps the loop from reading past its end.
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Writes the reason and passes the status through, so that a failing path is a single return.
int told(int status, std::string_view text, char* error, std::size_t size) {
    tell(text, error, size);
    return status;
}

// Built once, on the first call, and kept for as long as the plugin is loaded. The
// value-initialised rest of the attributes array leaves a null name after "user", which ends the
// list for libsecret. Passwords already stored are found by this name and these attributes, so
// changing either loses sight of them.
const SecretSchema& schema() {
    static const SecretSchema made = [] {
        SecretSchema schema{};
        schema.name = TEXTREL_SECRET_SCHEMA;
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"port", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[2] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return made;
}

// The names and types must agree with schema(): the port too goes in as a string. The list is
// variadic, so its end has to be a null of pointer type, which a bare 0 would not be.
std::unique_ptr<GHashTable, TableUnref> attributesOf(const textrel_secret_key& key) {
    return std::unique_ptr<GHashTable, TableUnref>(
        secret_attributes_build(&schema(), "server", key.server, "port", key.port, "user", key.user,
                                static_cast<const char*>(nullptr)));
}

// Tells a service that could not be reached or started from one that answered with an error. The
// domain is tested first because a GError code has a meaning only within its domain.
bool noServiceThere(const GError& error) {
    if (error.domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// What a failed call means; `opening` for the connection to the bus.
int failure(OwnedError error, bool opening, char* text, std::size_t size) {
    // A locked keyring keeps its own status whichever call met it, even the opening one, so this
    // comes before the other tests. The error must not be null, and it is freed on return.
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return told(TEXTREL_SECRET_LOCKED, _("связка ключей заперта"), text, size);
    }
    // Takes off the "GDBus.Error:…" prefix that GDBus puts before a remote error's text. It
    // changes the message in place, so it runs before the copy; domain and code stay as they were
    // for noServiceThere.
    g_dbus_error_strip_remote_error(error.get());
    const std::string message = error->message != nullptr ? error->message : "";
    if (opening || noServiceThere(*error)) {
        return told(TEXTREL_SECRET_NO_SERVICE, fill(_("службы связки ключей нет: %1"), {message}),
                    text, size);
    }
    return told(TEXTREL_SECRET_FAILED,
                fill(_("служба связки ключей ответила ошибкой: %1"), {message}), text, size);
}

// The Secret Service, a proxy of its own for the one call rather than
// libsecret's shared one, so that each call finds the Secret Service as it
// is then; GDBus keeps the session bus's connection while it is open and
// makes a new one once it has closed. The bus going away must not end the
// program, as that connection otherwise would with SIGTERM. Nothing prompts.
class Service {
public:
    explicit Service(GError** error) {
        // The null name stands for the Secret Service's usual bus name, and SECRET_SERVICE_NONE
        // opens no session and loads no collections yet. On failure the pointer is null and the
        // caller has to free the error.
        m_service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                                 nullptr, error));
        if (m_service) {
            g_dbus_connection_set_exit_on_close(
                g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service.get())), FALSE);
        }
    }

    SecretService* get() const { return m_service.get(); }
    explicit operator bool() const { return m_service != nullptr; }

private:
    Owned<SecretService> m_service;
};

int lookupPassword(const textrel_secret_key* key, char* password, size_t passwordSize, char* error,
                   size_t errorSize) {
    // GLib wants the error pointer null on entry to each call. One variable serves them all
    // because each failure hands it to an OwnedError and returns at once.
    GError* raw = nullptr;
    const Service service(&raw);
    if (!service) {
        return failure(OwnedError(raw), true, error, errorSize);
    }
    const auto attributes = attributesOf(*key);
    // Unlocked items come first; the secrets of those are loaded, no more.
    const std::unique_ptr<GList, ItemsFree> items(secret_service_search_sync(
        service.get(), &schema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw));
    // Tested before the list, since a null list means both a failed search and one that found
    // nothing; only the error tells them apart.
    if (raw != nullptr) {
        return failure(OwnedError(raw), false, error, errorSize);
    }
    if (!items) {
        return TEXTREL_SECRET_NONE;
    }
    // Borrowed from the list, so it is valid only while items lives. Looking at the first is
    // enough: unlocked items come first, so a locked one here means that no unlocked item matched.
    SecretItem* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item)) {
        return told(TEXTREL_SECRET_LOCKED, _("связка ключей заперта"), error, errorSize);
    }
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) {
        return told(TEXTREL_SECRET_FAILED, _("служба связки ключей не отдала пароль"), error,
                    errorSize);
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The password leaves as a zero-terminated UTF-8 string, so a zero inside it would silently
    // shorten it. The null test stands first because the two others read the bytes.
    if (bytes == nullptr || std::memchr(bytes, 0, length) != nullptr ||
        !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
        return told(TEXTREL_SECRET_FAILED, _("пароль в связке ключей — не текст"), error,
                    errorSize);
    }
    // Refused rather than cut, since a shortened password would simply be a wrong one. The zero
    // needs a byte: a buffer of 256 takes at most 255, the number the message shows. lookup has
    // already refused a size of 0, so the subtraction cannot wrap.
    if (length >= passwordSize) {
        // snprintf, not std::to_string, whose instantiation would be visible.
        char limit[32];
        std::snprintf(limit, sizeof limit, "%zu", passwordSize - 1);
        return told(TEXTREL_SECRET_FAILED,
                    fill(_("пароль в связке ключей длиннее %1 байт"), {limit}), error, errorSize);
    }
    std::memcpy(password, bytes, length);
    password[length] = '\0';
    return TEXTREL_SECRET_DONE;
}

int storePassword(const textrel_secret_key* key, const char* label, const char* password,
                  char* error, size_t errorSize) {
    GError* raw = nullptr;
    const Service service(&raw);
    if (!service) {
        return failure(OwnedError(raw), true, error, errorSize);
    }
    const Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    // A default alias that points to no collection gives null without an error, so the error is
    // tested first and the null is told apart below.
    if (raw != nullptr) {
        return failure(OwnedError(raw), false, error, errorSize);
    }
    if (!collection) {
        // Making one would ask the user for its password.
        return told(TEXTREL_SECRET_NO_SERVICE, _("в службе связки ключей нет связки по умолчанию"),
                    error, errorSize);
    }
    // Tested before the password is handed over for writing, so that a locked keyring is told as
    // such without an attempt to create the item.
    if (secret_collection_get_locked(collection.get())) {
        return told(TEXTREL_SECRET_LOCKED, _("связка ключей заперта"), error, errorSize);
    }
    const auto attributes = attributesOf(*key);
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(password, -1, "text/plain"));
    // With REPLACE an item of the same attributes is overwritten instead of gaining a twin, so a
    // later lookup for the key finds the new password. The returned item is held only to release
    // its reference.
    const Owned<SecretItem> item(
        secret_item_create_sync(collection.get(), &schema(), attributes.get(), label, value.get(),
                                SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
    if (raw != nullptr) {
        return failure(OwnedError(raw), false, error, errorSize);
    }
    return TEXTREL_SECRET_DONE;
}

// Runs body; a throw becomes FAILED, with its text told.
template <typename Body>
int guarded(char* error, std::size_t size, Body body) {
    // The callers are C function pointers, which no exception may cross. bad_alloc is caught
    // before its base std::exception to get a text of its own, and tell copies into the caller's
    // buffer without allocating.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        tell(_("не хватило памяти"), error, size);
    } catch (const std::exception& e) {
        tell(e.what(), error, size);
    } catch (...) {
        tell(_("неизвестная ошибка"), error, size);
    }
    return TEXTREL_SECRET_FAILED;
}

int lookup(const textrel_secret_key* key, char* password, size_t passwordSize, char* error,
           size_t errorSize) {
    if (passwordSize == 0) {
        return told(TEXTREL_SECRET_FAILED, _("некуда записать пароль"), error, errorSize);
    }
    // Set before anything can fail, so the caller finds an empty string, not leftovers, after any
    // outcome but DONE.
    password[0] = '\0';
    return guarded(error, errorSize,
                   [&] { return lookupPassword(key, password, passwordSize, error, errorSize); });
}

int store(const textrel_secret_key* key, const char* label, const char* password, char* error,
          size_t errorSize) {
    return guarded(error, errorSize,
                   [&] { return storePassword(key, label, password, error, errorSize); });
}

// The values follow the order of the struct's fields. The object is static: the pointer given to
// the loader stays valid while the plugin is loaded and is not to be freed.
const textrel_secret_api kApi = {TEXTREL_SECRET_PLUGIN_VERSION, lookup, store};

}  // namespace

extern "C" const void* textrel_secret_plugin(void) {
    return &kApi;
}
