#include "account/cloud_handler.h"

#include "account/cloud_command_ids.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"

namespace pelmar {
namespace {

// The service's share host; a link is this base followed by the clock in milliseconds.
const char* const kShareBase = "https://share.pelmar.app/share/";

QString payload_text(const Signal& s, const char* key, const QString& fallback = QString()) {
    const QVariant value = s.payload.value(QString::fromLatin1(key));
    return value.isValid() ? value.toString() : fallback;
}

}  // namespace

CloudHandler::CloudHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    qRegisterMetaType<CloudAccount>();
}

QString CloudHandler::name() const {
    return QStringLiteral("CloudHandler");
}

bool CloudHandler::has_document() const {
    return bridge_ && bridge_->is_open();
}

HandlerResult CloudHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::CLOUD_UPLOAD:
            return handle_upload(s);
        case cmd::CLOUD_DOWNLOAD:
            return handle_download(s);
        case cmd::CLOUD_SYNC:
        case cmd::CLOUD_SYNC_NOW:
            return handle_sync();
        case cmd::CLOUD_SYNC_PAUSE:
            return handle_sync_pause();
        case cmd::CLOUD_SYNC_RESUME:
            return handle_sync_resume();
        case cmd::CLOUD_LOGIN:
            return handle_login(s);
        case cmd::CLOUD_LOGOUT:
            return handle_logout();
        case cmd::CLOUD_ACCOUNT:
            return handle_account();
        case cmd::CLOUD_SHARE_LINK:
            return handle_share_link();
        case cmd::CLOUD_PERMISSIONS:
            return handle_permissions();
        case cmd::CLOUD_SEARCH:
            return handle_search(s);
        default:
            // Storage, versions, trash, restore, browse, settings, status and unknown ids: accepted, no
            // effect.
            return ok_result();
    }
}

HandlerResult CloudHandler::refuse(const QString& text) {
    emit cloud_error(text);
    return error_result(text);
}

HandlerResult CloudHandler::handle_upload(const Signal& s) {
    const QString local_path = payload_text(s, "local_path");
    const QString remote_path = payload_text(s, "remote_path");
    if (!account_.logged_in) return refuse(QStringLiteral("Not logged in"));
    if (local_path.isEmpty()) return refuse(QStringLiteral("No local path"));
    emit upload_started(local_path);
    emit upload_progress(0);
    emit upload_progress(100);
    emit upload_finished(remote_path);
    return ok_result(
        {{QStringLiteral("local_path"), local_path}, {QStringLiteral("remote_path"), remote_path}});
}

HandlerResult CloudHandler::handle_download(const Signal& s) {
    const QString url = payload_text(s, "url");
    const QString local_path = payload_text(s, "local_path");
    if (!account_.logged_in) return refuse(QStringLiteral("Not logged in"));
    emit download_started(url);
    emit download_progress(0);
    emit download_progress(100);
    emit download_finished(local_path);
    return ok_result({{QStringLiteral("url"), url}, {QStringLiteral("local_path"), local_path}});
}

HandlerResult CloudHandler::handle_sync() {
    if (!account_.logged_in) return refuse(QStringLiteral("Not logged in"));
    emit sync_started();
    emit sync_finished(0);
    account_.last_sync = QDateTime::currentDateTime();
    emit account_changed(account_);
    return ok_result();
}

HandlerResult CloudHandler::handle_login(const Signal& s) {
    account_.provider = payload_text(s, "provider", QStringLiteral("custom"));
    account_.email = payload_text(s, "email");
    account_.display_name = account_.email;
    account_.logged_in = true;
    emit logged_in(account_);
    emit account_changed(account_);
    return ok_result();
}

HandlerResult CloudHandler::handle_logout() {
    account_ = CloudAccount();
    emit logged_out();
    emit account_changed(account_);
    return ok_result();
}

HandlerResult CloudHandler::handle_share_link() {
    if (!account_.logged_in) return refuse(QStringLiteral("Not logged in"));
    const QString link =
        QString::fromLatin1(kShareBase) + QString::number(QDateTime::currentMSecsSinceEpoch());
    emit share_link_created(link);
    return ok_result({{QStringLiteral("url"), link}});
}

HandlerResult CloudHandler::handle_search(const Signal& s) {
    payload_text(s, "query");  // read and, as nothing searches yet, left unused
    return ok_result();
}

HandlerResult CloudHandler::handle_sync_now() {
    return handle_sync();
}

HandlerResult CloudHandler::handle_sync_pause() {
    sync_paused_ = true;
    emit sync_paused();
    return ok_result();
}

HandlerResult CloudHandler::handle_sync_resume() {
    sync_paused_ = false;
    emit sync_resumed();
    return ok_result();
}

HandlerResult CloudHandler::handle_account() {
    emit account_changed(account_);
    return ok_result();
}

HandlerResult CloudHandler::handle_permissions() {
    emit permissions_updated();
    return ok_result();
}

HandlerResult CloudHandler::handle_backup() {
    return ok_result();
}
HandlerResult CloudHandler::handle_restore_backup() {
    return ok_result();
}
HandlerResult CloudHandler::handle_sync_settings() {
    return ok_result();
}
HandlerResult CloudHandler::handle_storage() {
    return ok_result();
}
HandlerResult CloudHandler::handle_team() {
    return ok_result();
}
HandlerResult CloudHandler::handle_collaborate() {
    return ok_result();
}
HandlerResult CloudHandler::handle_comments() {
    return ok_result();
}
HandlerResult CloudHandler::handle_notifications() {
    return ok_result();
}
HandlerResult CloudHandler::handle_versions() {
    return ok_result();
}
HandlerResult CloudHandler::handle_history() {
    return ok_result();
}
HandlerResult CloudHandler::handle_trash() {
    return ok_result();
}
HandlerResult CloudHandler::handle_restore() {
    return ok_result();
}
HandlerResult CloudHandler::handle_browse() {
    return ok_result();
}
HandlerResult CloudHandler::handle_folders() {
    return ok_result();
}
HandlerResult CloudHandler::handle_settings() {
    return ok_result();
}
HandlerResult CloudHandler::handle_status() {
    return ok_result();
}

}  // namespace pelmar
