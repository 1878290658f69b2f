#pragma once

#include <QByteArray>
#include <QString>

// The Secret Service side of the key store, without argument checks: CryptoKey checks hashes and key sizes
// and then calls these. Entries carry the attributes service = "pelmar" and account = the given account, and
// hold their secret as raw bytes (content type "application/octet-stream").
//
// Threads: each call runs libsecret's blocking form on the calling thread. Availability is decided by asking
// the session bus whether the Secret Service name is owned or activatable, with a short D-Bus timeout, so a
// missing bus or service answers within a second.
namespace pelmar::core::persistent::crypto::secret_service {

enum class Outcome { Ok, NotFound, Failed };

bool available();
// The secret of the account; NotFound when no entry exists.
Outcome lookup(const QString& account, QByteArray* secret);
// Writes the secret, replacing an existing entry of the same account.
Outcome store(const QString& account, const QByteArray& secret);
// Removes the account's entry; Ok also when there was none.
Outcome clear(const QString& account);
// Removes every entry of the service.
Outcome clear_all();

}  // namespace pelmar::core::persistent::crypto::secret_service
