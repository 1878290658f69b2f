/*
 * Holds one session in memory and mirrors it to the token store and the native settings. The state
 * is filled from the stores, at once or by a worker, then replaced by save_session or emptied by
 * clear_session. Both of these raise generation_, by which a background read or a service check
 * that finishes late learns that its result is stale. A background read lowers known_, and while
 * it is false sign-out and checks queue in after_read_ until become_known runs them. Replies to
 * sign-in and to checks end in finish_login and finish_refresh.
 */
#include "account/session_manager.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "account/api_client.h"
#include "account/request_task.h"
#include "account/session_values.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

namespace pelmar {
namespace {

const QString kUserId = QStringLiteral("auth/user_id");
const QString kUserEmail = QStringLiteral("auth/user_email");
const QString kUserName = QStringLiteral("auth/user_name");
const QString kExpiresAt = QStringLiteral("auth/expires_at");

// The "user" member of a reply; a member that is not an object reads as an empty one.
SessionManager::User user_from(const QJsonObject& reply) {
    const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    return {user.value(QStringLiteral("id")).toInt(), user.value(QStringLiteral("email")).toString(),
            user.value(QStringLiteral("name")).toString()};
}

// Needs both a clean transport and "success" true; a reply without that member counts as not
// succeeded.
bool succeeded(const ApiReply& reply) {
    return reply.error.isEmpty() && reply.body.value(QStringLiteral("success")).toBool();
}

QString reason_of(const ApiReply& reply) {
    return reply.body.value(QStringLiteral("reason")).toString();
}

// The names are arguments so that a worker can open the same settings from copies taken on the GUI
// thread.
std::unique_ptr<QSettings> settings_of(const QString& organisation, const QString& application) {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                       application);
}

void run_read_observer();

// The session as the stores hold it (valid left false); any thread.
SessionManager::Session read_stored(const SecretTokenStore& token_store, const QString& organisation,
                                    const QString& application) {
    run_read_observer();
    SessionManager::Session stored;
    QString error;
    stored.token = token_store.load(&error);
    // A failed key store does not stop the read: the other fields are still filled, and the empty
    // token alone makes is_logged_in() false.
    if (!error.isEmpty()) qCWarning(brain_log()) << "[Session] key store unavailable:" << error;
    const auto store = settings_of(organisation, application);
    stored.user_id = store->value(kUserId, 0).toInt();
    stored.email = store->value(kUserEmail).toString();
    stored.name = store->value(kUserName).toString();
    stored.expires_at = store->value(kExpiresAt).toDateTime();
    return stored;
}

QMutex& read_observer_lock() {
    static QMutex lock;
    return lock;
}

std::function<void()>& read_observer() {
    static std::function<void()> observer;
    return observer;
}

void run_read_observer() {
    // The observer is copied under the lock and called outside it. A slow one then does not block
    // set_read_observer(), and one that calls set_read_observer() itself does not deadlock on the
    // non-recursive mutex.
    std::function<void()> observer;
    {
        const QMutexLocker lock(&read_observer_lock());
        observer = read_observer();
    }
    if (observer) observer();
}

}  // namespace

SessionManager::SessionManager(ApiClient* client, SecretTokenStore token_store, QObject* parent,
                               Reading reading)
    : QObject(parent), client_(client), token_store_(std::move(token_store)) {
    qRegisterMetaType<SessionManager::User>();
    // Reading::Now leaves known_ at its initial true, since the state is filled before the
    // constructor returns.
    if (reading == Reading::Now)
        load_from_settings();
    else
        known_ = false;
}

SessionManager* SessionManager::instance() {
    // The static initialiser runs once, so the background read has already been started when the
    // first caller gets the manager.
    static SessionManager* const manager = [] {
        auto* made = new SessionManager(ApiClient::instance(), SecretTokenStore(), nullptr, Reading::Later);
        made->read_in_background();
        return made;
    }();
    return manager;
}

void SessionManager::set_read_observer(std::function<void()> observer) {
    const QMutexLocker lock(&read_observer_lock());
    read_observer() = std::move(observer);
}

std::unique_ptr<QSettings> SessionManager::open_store() const {
    return settings_of(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

void SessionManager::read_in_background() {
    if (reading_) return;
    reading_ = true;
    known_ = false;
    // The handler compares this copy with the member. If the read starts at generation 0 and a
    // sign-in raises it to 1 meanwhile, 0 != 1 and the older stored values are dropped instead of
    // overwriting the new session.
    const quint64 generation = generation_;
    auto* watcher = new QFutureWatcher<Session>(this);
    // Connected before setFuture(), so that even a read that ends at once is noticed. With `this`
    // as context the handler runs on the manager's thread and is dropped if the manager is
    // destroyed first.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        reading_ = false;
        if (generation == generation_)
            take_stored(watcher->result());
        else
            qCInfo(brain_log()) << "[Session] stored session read overtaken by a newer session change; ignored";
        // Also after a sign-in or sign-out made the state known meanwhile: what waited for the read runs now.
        become_known();
    });
    // The worker gets copies of the token store and both names and touches no member, so the state
    // needs no lock.
    watcher->setFuture(QtConcurrent::run(
        work_pool(WorkPool::LongTasks),
        [store = token_store_, organisation = QCoreApplication::organizationName(),
         application = QCoreApplication::applicationName()] {
            return read_stored(store, organisation, application);
        }));
}

// Leaves generation_ alone, because loading what was already stored is not a session change.
// `valid` is not taken over either; current() works it out afresh.
void SessionManager::take_stored(const Session& stored) {
    token_ = stored.token;
    user_id_ = stored.user_id;
    email_ = stored.email;
    name_ = stored.name;
    expires_at_ = stored.expires_at;
}

void SessionManager::become_known() {
    // Must be set before the waiting steps run: logout_async() and refresh_async() test it again
    // and would otherwise just queue themselves once more.
    known_ = true;
    emit session_known();
    // The list is moved out first, so a step that queues another one adds to the emptied member
    // and does not disturb this loop.
    const std::vector<std::function<void()>> waiting = std::exchange(after_read_, {});
    for (const auto& step : waiting) step();
}

SessionManager::Session SessionManager::current() const {
    return {token_, user_id_, email_, name_, expires_at_, is_logged_in()};
}

bool SessionManager::is_logged_in() const {
    // Worked out on each call, so a session ends by the clock alone, without a signal. An expiry
    // equal to the current time already counts as over.
    return known_ && !token_.isEmpty() && expires_at_.isValid() && expires_at_ > QDateTime::currentDateTimeUtc();
}

void SessionManager::login_async(const QString& email, const QString& password, Done done) {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("machine_id"), machine_identifier()}};
    // Sign-in does not wait for a running read: save_session() raises the generation, and the
    // read's result is then ignored.
    run_api_request(this, client_, QStringLiteral("/auth/login.php"), body,
                    [this, done = std::move(done)](const ApiReply& reply) { finish_login(reply, done); });
}

void SessionManager::finish_login(const ApiReply& reply, const Done& done) {
    // Holds `done` by reference, which is sound because it is called only before finish_login()
    // returns.
    auto answer = [&done](bool ok, const QString& error) {
        if (done) done(ok, error);
    };
    // The transport's text comes first; the service's "reason" is used only when the request
    // itself went through.
    if (!reply.error.isEmpty()) return answer(false, reply.error);
    if (!succeeded(reply)) return answer(false, reason_of(reply));
    // A session without a usable expiry would be stored and yet read as signed out: refuse it instead.
    const QDateTime expires_at = parse_expiry(reply.body.value(QStringLiteral("expires_at")).toString());
    if (!expires_at.isValid()) {
        qCWarning(brain_log()) << "[Session] sign-in reply without a valid expiry";
        return answer(false, tr("Sign-in reply has no valid expiry"));
    }
    // Likewise a session without a token: it would be reported as signed in and read as signed out.
    const QJsonValue token = reply.body.value(QStringLiteral("token"));
    // Trimming serves the blank test only; the token is saved exactly as received.
    if (!token.isString() || token.toString().trimmed().isEmpty()) {
        qCWarning(brain_log()) << "[Session] sign-in reply without a session token";
        return answer(false, tr("Sign-in reply has no session token"));
    }
    const User user = user_from(reply.body);
    // Saved before the answer, so `done` already sees the signed-in state and logged_in comes
    // ahead of it.
    save_session({token.toString(), user.user_id, user.email, user.name, expires_at, true});
    answer(true, QString());
}

void SessionManager::register_async(const QString& email, const QString& password, const QString& name,
                                    Done done) {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("name"), name}};
    run_api_request(this, client_, QStringLiteral("/auth/register.php"), body,
                    [done = std::move(done)](const ApiReply& reply) {
                        if (!done) return;
                        if (!reply.error.isEmpty())
                            done(false, reply.error);
                        else if (succeeded(reply))
                            done(true, QString());
                        else
                            done(false, reason_of(reply));
                    });
}

void SessionManager::logout_async(LogoutDone done) {
    if (!known_) {
        // Without the stored token the service could not be told, and the read would bring the session back.
        after_read_.push_back([this, done = std::move(done)] { logout_async(done); });
        return;
    }
    // Copied first, because clear_session() empties token_ and the request still has to name the
    // session to end.
    const QString token = token_;
    clear_session();
    if (token.isEmpty()) {
        if (done) done();
        return;
    }
    // The service's answer changes nothing here: the local session is already gone.
    run_api_request(this, client_, QStringLiteral("/auth/logout.php"),
                    QJsonObject{{QStringLiteral("token"), token}}, [done = std::move(done)](const ApiReply&) {
                        if (done) done();
                    });
}

void SessionManager::refresh_async() {
    if (!known_) {
        after_read_.push_back([this] { refresh_async(); });
        return;
    }
    // With no token there is nothing to check, and the call ends without a signal.
    if (token_.isEmpty()) return;
    // Only a valid expiry in the past is settled here; with an invalid one the service is still
    // asked.
    if (expires_at_.isValid() && expires_at_ < QDateTime::currentDateTimeUtc()) {
        clear_session();
        emit session_expired();
        return;
    }
    // Lets finish_refresh() recognise a reply about an earlier session. If a check leaves at
    // generation 3 and the user signs out, the counter is 4 on arrival, and a late refusal or
    // confirmation changes nothing.
    const quint64 generation = generation_;
    run_api_request(this, client_, QStringLiteral("/auth/me.php"),
                    QJsonObject{{QStringLiteral("token"), token_}},
                    [this, generation](const ApiReply& reply) { finish_refresh(reply, generation); });
}

void SessionManager::finish_refresh(const ApiReply& reply, quint64 generation) {
    if (generation != generation_) {
        qCInfo(brain_log()) << "[Session] check overtaken by a newer session change; ignored";
        return;
    }
    // A confirmation touches only the user fields. Token and expiry stay, and generation_ is not
    // raised because it is still the same session.
    if (succeeded(reply)) {
        const User user = user_from(reply.body);
        user_id_ = user.user_id;
        email_ = user.email;
        name_ = user.name;
        auto store = open_store();
        store->setValue(kUserId, user_id_);
        store->setValue(kUserEmail, email_);
        store->setValue(kUserName, name_);
        store->sync();
        emit logged_in(user);
        return;
    }
    // An error text with a 401 is the service refusing the token; a 200 with "success" false likewise.
    // Anything else (no network, time-out, server error) says nothing about the session, which is kept for a
    // later check.
    const bool refused = reply.error.isEmpty() || reply.http_status == 401;
    // An error text with status 500 leaves `refused` false and returns here; with 401, or with no
    // error text, the session is cleared below.
    if (!refused) {
        qCWarning(brain_log()) << "[Session] check failed, session kept:" << reply.error;
        return;
    }
    clear_session();
    emit session_expired();
}

void SessionManager::save_session(const Session& session) {
    QString error;
    // A failed store is only logged; the members below still take the token, so the session works
    // until the program ends.
    if (!token_store_.store(session.token, &error))
        qCWarning(brain_log()) << "[Session] key store unavailable, session kept for this run only:" << error;
    auto store = open_store();
    store->setValue(kUserId, session.user_id);
    store->setValue(kUserEmail, session.email);
    store->setValue(kUserName, session.name);
    store->setValue(kExpiresAt, session.expires_at);
    store->sync();
    token_ = session.token;
    user_id_ = session.user_id;
    email_ = session.email;
    name_ = session.name;
    expires_at_ = session.expires_at;
    // Counter, fields and known_ are all updated before the signal, so a slot that calls current()
    // or starts a check sees the new session.
    ++generation_;
    known_ = true;
    emit logged_in({user_id_, email_, name_});
}

void SessionManager::clear_session() {
    QString error;
    if (!token_store_.remove(&error))
        qCWarning(brain_log()) << "[Session] could not remove the token:" << error;
    auto store = open_store();
    // Removes the whole group, which covers the four "auth/..." keys declared at the top; a new
    // key under that prefix is cleared with them.
    store->remove(QStringLiteral("auth"));
    store->sync();
    // Must be read before token_ is cleared. It keeps logged_out from being emitted when no token
    // was held in memory.
    const bool had_token = !token_.isEmpty();
    token_.clear();
    email_.clear();
    name_.clear();
    user_id_ = 0;
    expires_at_ = QDateTime();
    ++generation_;
    // An emptied state is a known one even while a read is running; the raised generation stops
    // that read from bringing the session back.
    known_ = true;
    if (had_token) emit logged_out();
}

void SessionManager::load_from_settings() {
    // Reads on the calling thread and blocks it until the key store answers; known_ and
    // generation_ stay as they are.
    take_stored(read_stored(token_store_, QCoreApplication::organizationName(),
                            QCoreApplication::applicationName()));
}

}  // namespace pelmar
