#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "account/secret_token_store.h"

class QSettings;

// The user's account session: sign-in, account creation, sign-out and the check of a stored session with the
// service. The token lives in the OS key store (SecretTokenStore); user id, e-mail, display name and expiry
// live in the native settings store under "auth/..." (organisation and application names as the program sets
// them).
//
// Threads: the manager belongs to the GUI thread; every operation is called there, and completions, store
// accesses, callbacks and signals run there. Only the requests run on the global thread pool, on copies of
// their arguments. The process-wide manager lives until exit; tests make their own with their own client.
namespace pelmar {

class ApiClient;
struct ApiReply;

class SessionManager : public QObject {
    Q_OBJECT
public:
    struct Session {
        QString token;
        int user_id = 0;
        QString email;
        QString name;
        QDateTime expires_at;
        bool valid = false;
    };

    struct User {
        int user_id = 0;
        QString email;
        QString name;
    };

    using Done = std::function<void(bool ok, const QString& error)>;
    using LogoutDone = std::function<void()>;

    // Loads the stored session. `client` is not owned and must outlive the manager's requests.
    explicit SessionManager(ApiClient* client, SecretTokenStore token_store = SecretTokenStore(),
                            QObject* parent = nullptr);

    // The process-wide manager over ApiClient::instance(), made on first use (on the GUI thread, after the
    // organisation and application names are set).
    static SessionManager* instance();

    // The state, with valid set when the token is not empty and the expiry is valid and still ahead.
    Session current() const;
    bool is_logged_in() const;

    // Signs in. On success the session is stored, logged_in is emitted, then `done(true, "")`. Failures reach
    // `done(false, text)`: the transport's text, the service's "reason" (may be empty), or "Sign-in reply has
    // no valid expiry" when the reply's "expires_at" is missing or unreadable, or "Sign-in reply has no
    // session token" when its "token" is not a non-blank string (nothing is stored then).
    void login_async(const QString& email, const QString& password, Done done = {});
    // Creates an account; stores nothing and emits nothing (the user signs in afterwards).
    void register_async(const QString& email, const QString& password, const QString& name, Done done = {});

    // Writes `session` to the stores and the state, then emits logged_in. When the key store cannot take the
    // token the session holds for this run only (a warning says so; the token is never written elsewhere).
    void save_session(const Session& session);
    // Removes the token and the "auth" group and empties the state; emits logged_out when a token was set.
    void clear_session();
    // Fills the state from the stores.
    void load_from_settings();

public slots:
    // Clears the session at once (logged_out when there was a token), then, when there was a token, tells the
    // service in the background and calls `done` when that ends; without a token `done` runs at once.
    void logout_async(LogoutDone done = {});
    // Checks a stored session with the service. An expired session is cleared at once (logged_out, then
    // session_expired) without a request. A confirmed session rewrites the user fields and emits logged_in.
    // Only the service's refusal ("success" false, or HTTP 401) clears the session; a network failure, a
    // time-out or a server error keeps it. A check that completes after the session changed (sign-in,
    // sign-out) leaves the newer state alone.
    void refresh_async();

signals:
    void logged_in(const pelmar::SessionManager::User& user);
    void logged_out();
    void session_expired();

private:
    std::unique_ptr<QSettings> open_store() const;
    void finish_login(const ApiReply& reply, const Done& done);
    void finish_refresh(const ApiReply& reply, quint64 generation);

    ApiClient* client_;
    SecretTokenStore token_store_;
    QString token_;
    int user_id_ = 0;
    QString email_;
    QString name_;
    QDateTime expires_at_;
    // Counts changes of the session (store and clear), so that a check can tell that it was overtaken.
    quint64 generation_ = 0;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::SessionManager::User)
