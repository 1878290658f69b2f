// glib's headers use "signals" as a field name, which Qt defines as a keyword: include them first.
#include <libsecret/secret.h>

#include "account/secret_token_store.h"

namespace pelmar {
namespace {

const SecretSchema* token_schema() {
    static const SecretSchema schema = {"org.pelmar.Secret",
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
    return &schema;
}

// Takes over a GError: its message into `error` (when asked), then frees it. True when there was one.
bool take_error(GError* g_error, QString* error) {
    if (!g_error) return false;
    if (error) *error = QString::fromUtf8(g_error->message);
    g_error_free(g_error);
    return true;
}

}  // namespace

SecretTokenStore::SecretTokenStore(QString service, QString account)
    : service_(service.toUtf8()), account_(account.toUtf8()) {}

bool SecretTokenStore::store(const QString& token, QString* error) const {
    GError* g_error = nullptr;
    const QByteArray label = "Pelmar " + account_;
    const gboolean stored = secret_password_store_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, label.constData(), token.toUtf8().constData(), nullptr,
        &g_error, "service", service_.constData(), "account", account_.constData(), nullptr);
    if (take_error(g_error, error)) return false;
    if (!stored && error) *error = QStringLiteral("key store refused the token");
    return stored;
}

QString SecretTokenStore::load(QString* error) const {
    GError* g_error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(token_schema(), nullptr, &g_error, "service", service_.constData(),
                                    "account", account_.constData(), nullptr);
    if (take_error(g_error, error)) return {};
    if (!secret) return {};
    const QString token = QString::fromUtf8(secret);
    secret_password_free(secret);
    return token;
}

bool SecretTokenStore::remove(QString* error) const {
    GError* g_error = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &g_error, "service", service_.constData(), "account",
                               account_.constData(), nullptr);
    return !take_error(g_error, error);
}

}  // namespace pelmar
