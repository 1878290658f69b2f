#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// The local cloud account the "cloud" handler keeps in memory; never written to disk.
struct CloudAccount {
    QString provider;
    QString email;
    QString display_name;
    qint64 storage_used = 0;  // no operation sets the two counters
    qint64 storage_total = 0;
    bool logged_in = false;
    QDateTime last_sync;
};

// Handler "cloud": answers the cloud commands (1300 to 1327) with a local simulation of a cloud account. It
// sends nothing over the network and stores nothing: uploads, downloads and synchronisations report
// themselves finished at once without moving data, and share links are made from the clock. Refusals ("Not
// logged in", "No local path") emit cloud_error with the same text first. GUI thread only, called by the
// router.
class CloudHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // A null bridge means the default bridge registered as "pdfium". The UI state store is kept, not used.
    CloudHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    bool is_logged_in() const { return account_.logged_in; }
    bool has_document() const;
    const CloudAccount& account() const { return account_; }
    bool is_sync_paused() const { return sync_paused_; }

    // The operations behind the commands; the dispatch reaches the first group.
    HandlerResult handle_upload(const Signal& s);
    HandlerResult handle_download(const Signal& s);
    HandlerResult handle_sync();
    HandlerResult handle_login(const Signal& s);
    HandlerResult handle_logout();
    HandlerResult handle_share_link();
    HandlerResult handle_search(const Signal& s);
    HandlerResult handle_sync_now();
    HandlerResult handle_sync_pause();
    HandlerResult handle_sync_resume();
    HandlerResult handle_account();
    HandlerResult handle_permissions();
    // Accepted without effect.
    HandlerResult handle_backup();
    HandlerResult handle_restore_backup();
    HandlerResult handle_sync_settings();
    HandlerResult handle_storage();
    HandlerResult handle_team();
    HandlerResult handle_collaborate();
    HandlerResult handle_comments();
    HandlerResult handle_notifications();
    HandlerResult handle_versions();
    HandlerResult handle_history();
    HandlerResult handle_trash();
    HandlerResult handle_restore();
    HandlerResult handle_browse();
    HandlerResult handle_folders();
    HandlerResult handle_settings();
    HandlerResult handle_status();

signals:
    void logged_in(const pelmar::CloudAccount& account);
    void logged_out();
    void account_changed(const pelmar::CloudAccount& account);
    void upload_started(const QString& path);
    void upload_progress(int percent);
    void upload_finished(const QString& url);
    void download_started(const QString& url);
    void download_progress(int percent);
    void download_finished(const QString& local_path);
    void sync_started();
    void sync_progress(int percent);
    void sync_finished(int files_synced);
    void sync_paused();
    void sync_resumed();
    void share_link_created(const QString& url);
    void permissions_updated();
    void cloud_error(const QString& msg);

private:
    // Emits cloud_error(text) and returns the refusal with the same text.
    HandlerResult refuse(const QString& text);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    CloudAccount account_;
    bool sync_paused_ = false;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::CloudAccount)
