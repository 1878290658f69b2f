// libsecret's headers come first: GLib's D-Bus structures have members named like Qt's keywords.
#include <libsecret/secret.h>

#include "core/persistent/crypto/secret_service_backend.h"

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "core/persistent/crypto/crypto_key.h"

namespace pelmar::core::persistent::crypto::secret_service {
namespace {

// libsecret, and with it GIO and GObject with their own dependencies, is loaded the first time a key or the
// session is asked for, not bound at start: mapping and relocating them before main cost every start about
// 10 ms, while the first question comes only after the first view. The headers still give the types.
constexpr const char* kLibrary = "libsecret-1.so.0";

// Holds one pointer for each libsecret or GLib function used below. decltype takes the exact
// signature from the headers without referring to the symbol itself, so no link-time dependency
// arises. The null defaults let library() recognise a failed load.
struct Library {
    decltype(&::secret_password_lookup_binary_sync) lookup_binary_sync = nullptr;
    decltype(&::secret_password_store_binary_sync) store_binary_sync = nullptr;
    decltype(&::secret_password_clear_sync) clear_sync = nullptr;
    decltype(&::secret_value_new) value_new = nullptr;
    decltype(&::secret_value_get) value_get = nullptr;
    decltype(&::secret_value_unref) value_unref = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::g_bus_get_sync) bus_get_sync = nullptr;
    decltype(&::g_dbus_connection_call_sync) connection_call_sync = nullptr;
    decltype(&::g_variant_new) variant_new = nullptr;
    decltype(&::g_variant_get) variant_get = nullptr;
    decltype(&::g_variant_unref) variant_unref = nullptr;
    decltype(&::g_variant_iter_next) variant_iter_next = nullptr;
    decltype(&::g_variant_iter_free) variant_iter_free = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
};

// Every entry, or none: a library missing one is treated as missing, and the key store as unavailable.
Library load_library() {
    Library lib;
    // RTLD_NOW resolves undefined functions during the load, so a broken installation fails here
    // and not in the middle of a later call. RTLD_LOCAL keeps the library's symbols from serving
    // other libraries' lookups.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qCWarning(lcKey()) << "Secret Service library not loaded:" << dlerror();
        return lib;
    }
    bool complete = true;
    // A missing name does not stop the binding, so the log lists each absent function in one run.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        if (!slot) {
            qCWarning(lcKey()) << "Secret Service library lacks" << name;
            complete = false;
        }
    };
    bind(lib.lookup_binary_sync, "secret_password_lookup_binary_sync");
    bind(lib.store_binary_sync, "secret_password_store_binary_sync");
    bind(lib.clear_sync, "secret_password_clear_sync");
    bind(lib.value_new, "secret_value_new");
    bind(lib.value_get, "secret_value_get");
    bind(lib.value_unref, "secret_value_unref");
    // The GLib, GObject and GIO functions are found through libsecret's handle because dlsym also
    // searches the dependencies loaded with it.
    bind(lib.error_free, "g_error_free");
    bind(lib.bus_get_sync, "g_bus_get_sync");
    bind(lib.connection_call_sync, "g_dbus_connection_call_sync");
    bind(lib.variant_new, "g_variant_new");
    bind(lib.variant_get, "g_variant_get");
    bind(lib.variant_unref, "g_variant_unref");
    bind(lib.variant_iter_next, "g_variant_iter_next");
    bind(lib.variant_iter_free, "g_variant_iter_free");
    bind(lib.object_unref, "g_object_unref");
    // The library stays loaded for the life of the process: GObject's types cannot be unregistered.
    return complete ? lib : Library{};
}

// The loaded library; null when it cannot be loaded. Threads: any; the first caller loads, the others wait.
const Library* library() {
    // The static is initialised once, and a failed load is kept as well: a library installed later
    // is noticed only after a restart.
    static const Library lib = load_library();
    // load_library fills either all the pointers or none, so testing one of them answers for the
    // whole set.
    return lib.object_unref ? &lib : nullptr;
}

constexpr const char* kService = "pelmar";
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
// Applies to each call_bus question by itself; the libsecret calls below take no timeout.
constexpr int kBusTimeoutMs = 1000;

// Only the pointer to `name` is stored, so it must outlive the schema, as string literals do. The
// entry with a null name ends the attribute list. With SECRET_SCHEMA_NONE libsecret also matches
// the schema's name, which keeps the two kinds of entry apart although their attributes have the
// same names.
SecretSchema make_schema(const char* name) {
    return SecretSchema{name,
                        SECRET_SCHEMA_NONE,
                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                        0,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};
}

const SecretSchema* schema(Schema which = Schema::DocumentKey) {
    static const SecretSchema document_key = make_schema("org.pelmar.DocumentKey");
    static const SecretSchema account_secret = make_schema("org.pelmar.Secret");
    return which == Schema::DocumentKey ? &document_key : &account_secret;
}

// The label is what keyring managers display; lookups go by schema and attributes instead. An
// account starting "0123456789abcdef" gives "Pelmar document key 0123456789ab", while an account
// secret shows its whole account.
QByteArray label_for(const QByteArray& account, Schema which) {
    return which == Schema::DocumentKey ? "Pelmar document key " + account.left(12) : "Pelmar " + account;
}

// Receives the GError of one libsecret call and frees it on whichever path the function returns.
// The Library reference stays valid because library() points to a static.
struct ErrorHolder {
    const Library& lib;
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) lib.error_free(error);
    }
    // False means only that no error was set, not that the call achieved something; lookup and
    // store therefore look at the returned value too.
    bool failed(const char* operation) const {
        if (!error) return false;
        qCWarning(lcKey()) << operation << "Secret Service error:" << error->message;
        return true;
    }
};

// Asks the bus daemon one boolean-or-list question with a short timeout.
GVariant* call_bus(const Library& lib, GDBusConnection* bus, const char* method, GVariant* args) {
    // A fresh variant from variant_new has a floating reference that this call consumes, so
    // callers must not release `args`. The reply belongs to the caller. No error is collected: a
    // timeout or refusal shows only as null.
    return lib.connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       kBusTimeoutMs, nullptr, nullptr);
}

bool name_owned(const Library& lib, GDBusConnection* bus) {
    GVariant* reply = call_bus(lib, bus, "NameHasOwner", lib.variant_new("(s)", kSecretServiceName));
    if (!reply) return false;
    gboolean owned = FALSE;
    // The "b" format writes a gboolean, which is int-sized, so the target must not be a C++ bool.
    lib.variant_get(reply, "(b)", &owned);
    lib.variant_unref(reply);
    return owned;
}

// Covers a service that is not running yet but that the bus can start on demand.
bool name_activatable(const Library& lib, GDBusConnection* bus) {
    GVariant* reply = call_bus(lib, bus, "ListActivatableNames", nullptr);
    if (!reply) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    lib.variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    // "&s" lends a pointer into the reply instead of copying, so names need no freeing but the
    // reply must outlive the loop. `found` is tested first, which ends the walk at the first
    // match.
    while (!found && lib.variant_iter_next(names, "&s", &name))
        found = name && std::strcmp(name, kSecretServiceName) == 0;
    lib.variant_iter_free(names);
    lib.variant_unref(reply);
    return found;
}

}  // namespace

bool available() {
    const Library* lib = library();
    if (!lib) return false;
    GError* error = nullptr;
    GDBusConnection* bus = lib->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) lib->error_free(error);
        return false;
    }
    // The list of activatable names is requested only when nobody owns the name at present.
    const bool ok = name_owned(*lib, bus) || name_activatable(*lib, bus);
    // The session connection is shared within the process; this gives back only the reference
    // taken above.
    lib->object_unref(bus);
    return ok;
}

Outcome lookup(const QString& account, QByteArray* secret, Schema which) {
    const Library* lib = library();
    if (!lib) return Outcome::Failed;
    const QByteArray acc = account.toUtf8();
    ErrorHolder e{*lib};
    // The attributes are variadic name and value pairs closed by a null pointer. The compiler does
    // not check them against the schema, so names and order need care when changed.
    SecretValue* value = lib->lookup_binary_sync(schema(which), nullptr, &e.error, "service", kService, "account",
                                                 acc.constData(), nullptr);
    // A null value can mean a failure or a missing entry, so the error must be examined first;
    // otherwise a failed read would pass for NotFound and DocumentKey would make a new key.
    if (e.failed("lookup:")) return Outcome::Failed;
    if (!value) return Outcome::NotFound;
    gsize length = 0;
    // The bytes belong to `value`, so they are copied into `secret` before the unref releases
    // them.
    const gchar* data = lib->value_get(value, &length);
    *secret = QByteArray(data, static_cast<qsizetype>(length));
    lib->value_unref(value);
    return Outcome::Ok;
}

Outcome store(const QString& account, const QByteArray& secret, Schema which) {
    const Library* lib = library();
    if (!lib) return Outcome::Failed;
    const QByteArray acc = account.toUtf8();
    const QByteArray label = label_for(acc, which);
    // libsecret copies the bytes into its own value, which is released after the call whether or
    // not the store succeeded.
    SecretValue* value = lib->value_new(secret.constData(), secret.size(), "application/octet-stream");
    ErrorHolder e{*lib};
    const gboolean ok = lib->store_binary_sync(schema(which), SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                               nullptr, &e.error, "service", kService, "account", acc.constData(),
                                               nullptr);
    lib->value_unref(value);
    if (e.failed("store:") || !ok) return Outcome::Failed;
    return Outcome::Ok;
}

Outcome clear(const QString& account, Schema which) {
    const Library* lib = library();
    if (!lib) return Outcome::Failed;
    const QByteArray acc = account.toUtf8();
    ErrorHolder e{*lib};
    // The returned gboolean is also false when nothing matched, so only a set error counts as
    // failure; this makes removing a missing entry succeed.
    lib->clear_sync(schema(which), nullptr, &e.error, "service", kService, "account", acc.constData(), nullptr);
    return e.failed("clear:") ? Outcome::Failed : Outcome::Ok;
}

Outcome clear_all() {
    const Library* lib = library();
    if (!lib) return Outcome::Failed;
    ErrorHolder e{*lib};
    // Without an account attribute the match covers each entry of the service, and the default
    // schema limits it to document keys.
    lib->clear_sync(schema(), nullptr, &e.error, "service", kService, nullptr);
    return e.failed("clear_all:") ? Outcome::Failed : Outcome::Ok;
}

}  // namespace pelmar::core::persistent::crypto::secret_service
