#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "account/secret_token_store.h"

class QSettings;

// The user's account session: sign-in, account creation, sign-out and the check of a stored session with the
// service. The token lives in the OS key store (SecretTokenStore); user id, e-mail, display name and expiry
// live in the native settings store under "auth/..." (organisation and application names as the program sets
// them).
//
// Threads: the manager belongs to the GUI thread; every operation is called there, and completions, store
// accesses, callbacks and signals run there. Only the requests, and the process-wide manager's read of the
// stored session (read_in_background: the key store's answer is a D-Bus round trip that can take hundreds of
// milliseconds), run on the long-task pool, on copies of their arguments. The process-wide manager lives until
// exit; tests make their own with their own client.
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

    // Whether the constructor reads the stored session itself or leaves it to read_in_background().
    enum class Reading { Now, Later };

    // Loads the stored session (with Reading::Later: nothing is read, and the state is unknown until
    // read_in_background() ends). `client` is not owned and must outlive the manager's requests.
    explicit SessionManager(ApiClient* client, SecretTokenStore token_store = SecretTokenStore(),
                            QObject* parent = nullptr, Reading reading = Reading::Now);

    // The process-wide manager over ApiClient::instance(), made on first use (on the GUI thread, after the
    // organisation and application names are set). Its session is unknown until read_in_background() ends.
    static SessionManager* instance();

    // The state, with valid set when the token is not empty and the expiry is valid and still ahead.
    Session current() const;
    bool is_logged_in() const;
    // False from the start of a background read until it ends: the manager then answers as signed out, and
    // sign-out and the service check wait for the read.
    bool is_known() const { return known_; }

    // Reads the stored session on a long-task worker; session_known follows on this thread (logged_in does not:
    // nobody signed in). A session stored or cleared meanwhile is newer: the read is dropped then. A second
    // call while a read runs does nothing.
    void read_in_background();
    // Runs at the start of every read of the stored session, on the thread that reads; tests make the key
    // store slow with it. Set it any time.
    static void set_read_observer(std::function<void()> observer);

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
    // service in the background and calls `done` when that ends; without a token `done` runs at once. While
    // the stored session is being read, the sign-out waits for the read.
    void logout_async(LogoutDone done = {});
    // Checks a stored session with the service. An expired session is cleared at once (logged_out, then
    // session_expired) without a request. A confirmed session rewrites the user fields and emits logged_in.
    // Only the service's refusal ("success" false, or HTTP 401) clears the session; a network failure, a
    // time-out or a server error keeps it. A check that completes after the session changed (sign-in,
    // sign-out) leaves the newer state alone. While the stored session is being read, the check waits for the
    // read.
    void refresh_async();

signals:
    // The stored session has been read (or replaced meanwhile): is_known() is true from now on.
    void session_known();
    void logged_in(const pelmar::SessionManager::User& user);
    void logged_out();
    void session_expired();

private:
    std::unique_ptr<QSettings> open_store() const;
    // The stored fields into the state.
    void take_stored(const Session& stored);
    // The read has ended (or was overtaken): the state is known, and what waited for it runs.
    void become_known();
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
    bool known_ = true;
    bool reading_ = false;
    // Asked for while the stored session was being read; run once it is known.
    std::vector<std::function<void()>> after_read_;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::SessionManager::User)
