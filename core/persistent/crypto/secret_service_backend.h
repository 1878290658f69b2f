#pragma once

#include <QByteArray>
#include <QString>

// The program's entries in the Secret Service, without argument checks: CryptoKey checks hashes and key sizes
// and then calls these, and the account's token store keeps the session token through them. Entries carry the
// attributes service = "pelmar" and account = the given account, and hold their secret as raw bytes (content
// type "application/octet-stream"). Document keys and account secrets live under two schemas, so removing
// every document key never touches the signed-in session.
//
// Threads: each call runs libsecret's blocking form on the calling thread. The first call loads libsecret (a
// few milliseconds); without it every call answers unavailable or Failed. Availability is decided by asking
// the session bus whether the Secret Service name is owned or activatable, with a short D-Bus timeout, so a
// missing bus or service answers within a second.
namespace pelmar::core::persistent::crypto::secret_service {

enum class Outcome { Ok, NotFound, Failed };
enum class Schema { DocumentKey, AccountSecret };

bool available();
// The secret of the account; NotFound when no entry exists.
Outcome lookup(const QString& account, QByteArray* secret, Schema schema = Schema::DocumentKey);
// Writes the secret, replacing an existing entry of the same account.
Outcome store(const QString& account, const QByteArray& secret, Schema schema = Schema::DocumentKey);
// Removes the account's entry; Ok also when there was none.
Outcome clear(const QString& account, Schema schema = Schema::DocumentKey);
// Removes every document key of the service (account secrets stay).
Outcome clear_all();

}  // namespace pelmar::core::persistent::crypto::secret_service
