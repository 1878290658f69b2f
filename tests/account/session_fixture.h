#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QThreadPool>
#include <QDateTime>
#include <QString>
#include <memory>

#include "account/api_client.h"
#include "account/secret_token_store.h"
#include "account/session_manager.h"
#include "tests/account/https_test_server.h"
#include "support/work_pools/work_pools.h"

// One account test's world: no stored session (ctest gives each program its own settings folders), the local
// HTTPS server, a client that trusts it, a token slot of the test keyring that belongs to this test program
// alone (ctest runs programs side by side in one keyring), and a session manager over all of them.
namespace pelmar::test {

class SessionFixture {
public:
    // `token_account` names the keyring slot; `timeout_ms` is the client's time-out.
    explicit SessionFixture(const QString& token_account, int timeout_ms = 10000);
    // Requests still running on the pool use the client and the server: let them end first.
    ~SessionFixture() {
        while (!pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(10)) QCoreApplication::processEvents();
    }

    // False with `error` set when the server could not start.
    bool ok(QString* error) const;
    // A new manager over the same server, stores and client (as at the next start of the program).
    std::unique_ptr<SessionManager> reopen() const;

    HttpsTestServer& server() { return *server_; }
    ApiClient& client() { return *client_; }
    SessionManager& session() { return *session_; }
    const SecretTokenStore& token_store() const { return token_store_; }

    // A sign-in reply with "success" true for token `token`, user 7 "ann@example.com" "Ann", expiring as
    // given.
    static QByteArray login_reply(const QString& token, const QString& expires_at);
    // The stored session fields of the native settings store, "auth/..." keys only.
    static QStringList stored_auth_keys();

private:
    std::unique_ptr<HttpsTestServer> server_;
    std::unique_ptr<ApiClient> client_;
    SecretTokenStore token_store_;
    std::unique_ptr<SessionManager> session_;
    bool started_ = false;
    QString error_;
};

}  // namespace pelmar::test
