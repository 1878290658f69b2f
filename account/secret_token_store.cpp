/*
 * Keeps a session token under one account name in the key store. Each operation first asks whether
 * the store can be reached, then makes a single backend call and turns its outcome into a bool or
 * a string, with an optional error text. The token crosses as UTF-8 in both directions.
 */
#include "account/secret_token_store.h"

#include "core/persistent/crypto/secret_service_backend.h"

namespace pelmar {
namespace {

namespace secret_service = core::persistent::crypto::secret_service;
constexpr auto kSchema = secret_service::Schema::AccountSecret;

// The key store's answer as the session manager reports it; true on success.
bool report(secret_service::Outcome outcome, const char* failure, QString* error) {
    // Only Failed is a failure, so a call that merely found no entry passes here.
    if (outcome != secret_service::Outcome::Failed) return true;
    if (error) *error = QString::fromLatin1(failure);
    return false;
}

bool reachable(QString* error) {
    if (secret_service::available()) return true;
    if (error) *error = QStringLiteral("key store unavailable");
    return false;
}

}  // namespace

SecretTokenStore::SecretTokenStore(QString account) : account_(std::move(account)) {}

bool SecretTokenStore::store(const QString& token, QString* error) const {
    return reachable(error) && report(secret_service::store(account_, token.toUtf8(), kSchema),
                                      "key store refused the token", error);
}

QString SecretTokenStore::load(QString* error) const {
    if (!reachable(error)) return {};
    QByteArray secret;
    const auto outcome = secret_service::lookup(account_, &secret, kSchema);
    if (!report(outcome, "key store could not be read", error)) return {};
    // Neither Ok nor Failed gives an empty string with `error` untouched; that tells "nothing
    // stored" from "unreadable".
    return outcome == secret_service::Outcome::Ok ? QString::fromUtf8(secret) : QString();
}

bool SecretTokenStore::remove(QString* error) const {
    return reachable(error) && report(secret_service::clear(account_, kSchema), "key store refused", error);
}

}  // namespace pelmar
