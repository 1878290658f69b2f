#pragma once

#include <QString>

// The session token's place in the OS key store: one account secret in the Secret Service under service
// "pelmar" and an account, by default "auth/token" (the document cache's key store underneath, with a schema
// of its own). There is no fallback that keeps the token in a file: without a reachable Secret Service every
// call fails at once with a reason.
//
// Threads: the calls are synchronous D-Bus round trips; the session manager makes them on the GUI thread.
namespace pelmar {

class SecretTokenStore {
public:
    explicit SecretTokenStore(QString account = QStringLiteral("auth/token"));

    // Stores `token`, replacing the previous one. False with `error` set when the key store refused or is
    // unreachable.
    bool store(const QString& token, QString* error = nullptr) const;
    // The stored token; empty when none is stored or the key store is unreachable (then `error` is set).
    QString load(QString* error = nullptr) const;
    // Removes the token; true also when none was stored.
    bool remove(QString* error = nullptr) const;

private:
    QString account_;
};

}  // namespace pelmar
