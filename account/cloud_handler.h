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

// The cloud account the "cloud" handler reports; kept in memory only. No service is reachable, so it stays
// signed out.
struct CloudAccount {
    QString provider;
    QString email;
    QString display_name;
    qint64 storage_used = 0;
    qint64 storage_total = 0;
    bool logged_in = false;
    QDateTime last_sync;
};

// Handler "cloud": answers the cloud commands (1300 to 1327). The service that would store, share and
// synchronise documents is not reachable from this program, so every command that would move data or change
// the account (upload, download, sync, pause and resume, sign in, share link, permissions, search, storage,
// versions, trash, restore, browse, settings, status, and ids without a case) answers ok false with
// kUnavailable, emits cloud_error with the same text, reports nothing as started or finished and changes no
// state. CLOUD_ACCOUNT answers with the account (signed out); CLOUD_LOGOUT refuses with "Not logged in".
// GUI thread only, called by the router.
class CloudHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // The refusal of every command that needs the service.
    static const char* const kUnavailable;

    // A null bridge means the default bridge registered as "pdfium". The UI state store is kept, not used.
    CloudHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    bool is_logged_in() const { return account_.logged_in; }
    bool has_document() const;
    const CloudAccount& account() const { return account_; }

signals:
    void cloud_error(const QString& msg);

private:
    // Emits cloud_error(text) and returns the refusal with the same text.
    HandlerResult refuse(const QString& text);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    const CloudAccount account_;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::CloudAccount)
