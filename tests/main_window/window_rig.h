#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "handlers/document_handler.h"
#include "handlers/document_ops_handler.h"
#include "handlers/navigation_handler.h"
#include "handlers/status_bar_handler.h"
#include "handlers/window_handler.h"
#include "handlers/zoom_handler.h"
#include "ui/main_window/main_window.h"

namespace pelmar::test {

// The program's objects around one main window, built in the program's start-up order: router with the
// command table, UI state store, default bridge, the handlers the window wires, then the window itself.
class WindowRig {
public:
    // `before_window` may register further handlers (or replace these) before the window is built. Without
    // `with_cache` the window stays as it is before its first view: no document cache is made, as for a user
    // whose key store cannot open one.
    explicit WindowRig(const std::function<void(CommandRouter&)>& before_window = {}, bool with_cache = true)
        : documents_(&default_bridge(), &state_),
          zoom_(&default_bridge(), &state_),
          navigation_(&default_bridge(), &state_),
          status_(&default_bridge(), &state_),
          window_handler_(&default_bridge(), &state_),
          document_ops_(&default_bridge(), &state_) {
        router_.load_contracts(all_contracts());
        router_.register_handler(QStringLiteral("document"), &documents_);
        router_.register_handler(QStringLiteral("zoom"), &zoom_);
        router_.register_handler(QStringLiteral("navigation"), &navigation_);
        router_.register_handler(QStringLiteral("statusbar"), &status_);
        router_.register_handler(QStringLiteral("window"), &window_handler_);
        router_.register_handler(QStringLiteral("document_ops"), &document_ops_);
        if (before_window) before_window(router_);
        window_ = std::make_unique<ui::MainWindow>(&router_, &default_bridge(), &state_);
        // The program's window after its first view: the document cache and what else waits for it are set up.
        if (with_cache) window_->finish_start_up();
    }
    ~WindowRig() { window_.reset(); }

    // The process's default bridge, registered as "pdfium" once and kept for the whole test run.
    static PdfiumBridge& default_bridge() {
        static PdfiumBridge bridge;
        static const bool registered = (BridgeManager::instance().register_bridge(&bridge), true);
        Q_UNUSED(registered);
        return bridge;
    }

    ui::MainWindow& window() { return *window_; }
    CommandRouter& router() { return router_; }
    ui_state::UIStateManager& state() { return state_; }
    DocumentHandler& documents() { return documents_; }
    StatusBarHandler& status_handler() { return status_; }
    DocumentOpsHandler& document_ops() { return document_ops_; }
    // Drops the window early (to test what its destruction does).
    void destroy_window() { window_.reset(); }

    // DOC_OPEN from the command line: no tab given, so the document handler places the file.
    void open_from_cli(const QString& path) {
        router_.issue_async(100, 0, QStringLiteral("Cli"),
                            {{QStringLiteral("path"), path}, {QStringLiteral("tab_id"), 0}});
    }

private:
    CommandRouter router_;
    ui_state::UIStateManager state_;
    DocumentHandler documents_;
    ZoomHandler zoom_;
    NavigationHandler navigation_;
    StatusBarHandler status_;
    WindowHandler window_handler_;
    DocumentOpsHandler document_ops_;
    std::unique_ptr<ui::MainWindow> window_;
};

}  // namespace pelmar::test
