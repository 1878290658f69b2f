/*
 * Builds one test's account world and offers helpers to fake a sign-in reply and look at the
 * stored settings. The server starts first because the client options take its port and
 * certificate, and the manager comes last because it needs client and token store. Construction
 * goes on when the server fails to start, so check ok() before using the rest.
 */
#include "tests/account/session_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace pelmar::test {

SessionFixture::SessionFixture(const QString& token_account, int timeout_ms)
    : server_(std::make_unique<HttpsTestServer>()), token_store_(token_account) {
    started_ = server_->start(&error_);
    client_ = std::make_unique<ApiClient>(server_->client_options(timeout_ms));
    // Token slot and "auth" settings are emptied before the manager is made, so it cannot pick up
    // a session from an earlier run.
    token_store_.remove();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .remove(QStringLiteral("auth"));
    session_ = std::make_unique<SessionManager>(client_.get(), token_store_);
}

bool SessionFixture::ok(QString* error) const {
    if (error) *error = error_;
    return started_;
}

std::unique_ptr<SessionManager> SessionFixture::reopen() const {
    return std::make_unique<SessionManager>(client_.get(), token_store_);
}

QByteArray SessionFixture::login_reply(const QString& token, const QString& expires_at) {
    QJsonObject reply{
        {QStringLiteral("success"), true},
        {QStringLiteral("token"), token},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 7},
                                             {QStringLiteral("email"), QStringLiteral("ann@example.com")},
                                             {QStringLiteral("name"), QStringLiteral("Ann")}}}};
    // A null expires_at leaves the field out; an empty but non-null string is still sent.
    if (!expires_at.isNull()) reply.insert(QStringLiteral("expires_at"), expires_at);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QStringList SessionFixture::stored_auth_keys() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName());
    store.beginGroup(QStringLiteral("auth"));
    // Keys come back relative to the group: "auth/x" is listed as "x".
    return store.allKeys();
}

}  // namespace pelmar::test
