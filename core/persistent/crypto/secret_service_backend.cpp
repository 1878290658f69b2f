// libsecret's headers come first: GLib's D-Bus structures have members named like Qt's keywords.
#include <libsecret/secret.h>

#include "core/persistent/crypto/secret_service_backend.h"

#include <memory>

#include "core/persistent/crypto/crypto_key.h"

namespace pelmar::core::persistent::crypto::secret_service {
namespace {

constexpr const char* kService = "pelmar";
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr int kBusTimeoutMs = 1000;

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

QByteArray label_for(const QByteArray& account, Schema which) {
    return which == Schema::DocumentKey ? "Pelmar document key " + account.left(12) : "Pelmar " + account;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    bool failed(const char* operation) const {
        if (!error) return false;
        qCWarning(lcKey()) << operation << "Secret Service error:" << error->message;
        return true;
    }
};

// Asks the bus daemon one boolean-or-list question with a short timeout.
GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       kBusTimeoutMs, nullptr, nullptr);
}

bool name_owned(GDBusConnection* bus) {
    GVariant* reply = call_bus(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName));
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool name_activatable(GDBusConnection* bus) {
    GVariant* reply = call_bus(bus, "ListActivatableNames", nullptr);
    if (!reply) return false;
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &name))
        found = g_strcmp0(name, kSecretServiceName) == 0;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

}  // namespace

bool available() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    const bool ok = name_owned(bus) || name_activatable(bus);
    g_object_unref(bus);
    return ok;
}

Outcome lookup(const QString& account, QByteArray* secret, Schema which) {
    const QByteArray acc = account.toUtf8();
    ErrorHolder e;
    SecretValue* value = secret_password_lookup_binary_sync(schema(which), nullptr, &e.error, "service",
                                                            kService, "account", acc.constData(), nullptr);
    if (e.failed("lookup:")) return Outcome::Failed;
    if (!value) return Outcome::NotFound;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    *secret = QByteArray(data, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return Outcome::Ok;
}

Outcome store(const QString& account, const QByteArray& secret, Schema which) {
    const QByteArray acc = account.toUtf8();
    const QByteArray label = label_for(acc, which);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    ErrorHolder e;
    const gboolean ok = secret_password_store_binary_sync(
        schema(which), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &e.error, "service",
        kService, "account", acc.constData(), nullptr);
    secret_value_unref(value);
    if (e.failed("store:") || !ok) return Outcome::Failed;
    return Outcome::Ok;
}

Outcome clear(const QString& account, Schema which) {
    const QByteArray acc = account.toUtf8();
    ErrorHolder e;
    secret_password_clear_sync(schema(which), nullptr, &e.error, "service", kService, "account",
                               acc.constData(), nullptr);
    return e.failed("clear:") ? Outcome::Failed : Outcome::Ok;
}

Outcome clear_all() {
    ErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", kService, nullptr);
    return e.failed("clear_all:") ? Outcome::Failed : Outcome::Ok;
}

}  // namespace pelmar::core::persistent::crypto::secret_service
