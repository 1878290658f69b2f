#include "ui/main_window/wire_manager.h"

#include <QFileInfo>
#include <QVariantMap>

#include "app/logging/log_categories.h"
#include "app/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"
#include "handlers/navigation_handler.h"
#include "handlers/page_handler.h"
#include "handlers/status_bar_handler.h"
#include "handlers/window_handler.h"
#include "handlers/zoom_handler.h"
#include "ui/main_window/main_window.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui {
namespace {

constexpr CommandId kEditCopyText = 211;

template <typename Handler>
Handler* find_handler(CommandRouter* router, const char* key) {
    return router ? dynamic_cast<Handler*>(router->get_handler(QString::fromLatin1(key))) : nullptr;
}

// "123%" for 1.234: the factor in percent, rounded half up.
QString percent_label(double factor) {
    return QStringLiteral("%1%").arg(static_cast<int>(factor * 100.0 + 0.5));
}

}  // namespace

UiWireManager::UiWireManager(CommandRouter* router, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), router_(router), state_(state) {
    if (!router_) qCWarning(ui_log()) << "[UiWireManager] null router";
    if (!state_) qCWarning(ui_log()) << "[UiWireManager] null state";
}

UiWireManager::~UiWireManager() = default;

void UiWireManager::wire(MainWindow* window) {
    if (!window || !router_ || !state_) return;
    if (window == window_) {
        qCWarning(ui_log()) << "[UiWireManager] wire() called twice — skipping";
        return;
    }
    window_ = window;
    wire_statusbar(window);
    wire_window(window);
    wire_state_to_ui(window);
    qCInfo(ui_log()) << "[UiWireManager] wire() complete —"
                     << "wired_count=" << wired_count_;
}

void UiWireManager::wire_statusbar(MainWindow* window) {
    statusbar::StatusBar* bar = window->status_bar();
    auto* handler = find_handler<StatusBarHandler>(router_, "statusbar");
    if (!bar || !handler) {
        qCWarning(ui_log()) << "[UiWireManager] wire_statusbar:"
                            << "sb_widget=" << (bar != nullptr) << "handler=" << (handler != nullptr);
        return;
    }
    connect(
        handler, &StatusBarHandler::status_message, bar,
        [bar](const QString& text, int timeout_ms, const QString&) { bar->show_message(text, timeout_ms); });
    connect(handler, &StatusBarHandler::status_cleared, bar, [bar] { bar->show_message(QString(), 0); });
    qCInfo(ui_log()) << "[UiWireManager] wired StatusBarHandler → statusbar";
}

void UiWireManager::wire_window(MainWindow* window) {
    auto* handler = find_handler<WindowHandler>(router_, "window");
    if (!handler) return;
    connect(handler, &WindowHandler::minimize_requested, window, &QWidget::showMinimized);
    connect(handler, &WindowHandler::zoom_requested, window, [window] {
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
    });
    connect(handler, &WindowHandler::close_requested, window, &QWidget::close);
    connect(handler, &WindowHandler::reset_layout_requested, window, &MainWindow::reset_layout);
    connect(handler, &WindowHandler::save_layout_requested, window, &MainWindow::save_layout);
    connect(handler, &WindowHandler::load_layout_requested, window, &MainWindow::load_layout);
}

void UiWireManager::wire_state_to_ui(MainWindow* window) {
    if (!state_ || !window) return;
    using ui_state::UIStateManager;

    if (statusbar::StatusBar* bar = window->status_bar()) {
        connect(state_, &UIStateManager::file_name_changed, bar, &statusbar::StatusBar::set_file_name);
        connect(state_, &UIStateManager::zoom_label_changed, bar, &statusbar::StatusBar::set_zoom_label);
    }

    connect(state_, &UIStateManager::has_document_changed, this, [this](bool has_doc) {
        viewer::ViewerWidget* v = active_viewer();
        if (!v) return;
        if (has_doc)
            v->set_document_enabled(true);
        else if (v->has_document())
            // An empty tab announced again on a switch has nothing to close (closing would drop its location
            // context).
            v->on_document_closed();
    });
    connect(state_, &UIStateManager::page_count_changed, this, [this](int total) {
        if (viewer::ViewerWidget* v = active_viewer()) v->on_page_count_changed(total);
    });
    connect(state_, &UIStateManager::current_page_changed, this, [this](int current) {
        if (viewer::ViewerWidget* v = active_viewer()) v->on_current_page_changed(current);
    });
    connect(state_, &UIStateManager::zoom_factor_changed, this, [this](double factor) {
        if (viewer::ViewerWidget* v = active_viewer()) v->on_zoom_changed(factor);
    });
    connect(state_, &UIStateManager::layout_mode_changed, this, [this](int mode) {
        if (viewer::ViewerWidget* v = active_viewer()) v->on_layout_mode_changed(mode);
    });

    if (statusbar::StatusBar* bar = window->status_bar())
        connect(state_, &UIStateManager::statusbar_visible_changed, bar, &QWidget::setVisible);
}

void UiWireManager::wire_tab(int tab_id, viewer::ViewerWidget* viewer) {
    if (!viewer) {
        qCWarning(ui_log()) << "[UiWireManager] wire_tab: null viewer";
        return;
    }
    if (!router_) {
        qCWarning(ui_log()) << "[UiWireManager] wire_tab: null router";
        return;
    }
    if (tab_viewers_.contains(tab_id)) {
        qCInfo(ui_log()) << "[UiWireManager] tab" << tab_id << "already wired — skip";
        return;
    }
    wire_zoom(router_, viewer);
    wire_navigation(router_, viewer);
    wire_page(viewer);
    wire_viewer(viewer);
    wire_state_reports(viewer);
    wire_document(tab_id, viewer);
    if (window_ && window_->status_bar()) {
        wire_tab_statusbar(viewer);
        qCInfo(ui_log()) << "[UiWireManager] wired statusbar → tab" << tab_id;
    }
    if (window_) {
        wire_load_progress(viewer);
        qCInfo(ui_log()) << "[UiWireManager] wired load_progress for tab" << tab_id;
    }
    tab_viewers_.insert(tab_id, viewer);
    qCInfo(ui_log()) << "[UiWireManager] wired tab" << tab_id;
}

void UiWireManager::unwire_tab(int tab_id) {
    if (tab_viewers_.remove(tab_id) > 0) qCInfo(ui_log()) << "[UiWireManager] unwired tab" << tab_id;
}

void UiWireManager::wire_all(CommandRouter* router, viewer::ViewerWidget* viewer) {
    if (!router || !viewer) return;
    router_ = router;
    wire_zoom(router, viewer);
    wire_navigation(router, viewer);
    wired_ = true;
}

void UiWireManager::unwire_all() {
    wired_ = false;
    wired_count_ = 0;
}

void UiWireManager::wire_zoom(CommandRouter* router, viewer::ViewerWidget* viewer) {
    auto* handler = find_handler<ZoomHandler>(router, "zoom");
    if (!handler) return;
    // The zoom handler works on the active tab's state: its results are for the active viewer only.
    connect(handler, &ZoomHandler::zoom_changed, viewer, [this, viewer](double factor, const QString&) {
        if (is_active(viewer)) viewer->on_zoom_changed(factor);
    });
    connect(handler, &ZoomHandler::fit_width_requested, viewer, [this, viewer] {
        if (is_active(viewer)) viewer->apply_fit_width();
    });
    connect(handler, &ZoomHandler::fit_page_requested, viewer, [this, viewer] {
        if (is_active(viewer)) viewer->apply_fit_page();
    });
    wired_count_ += 3;
}

void UiWireManager::wire_navigation(CommandRouter* router, viewer::ViewerWidget* viewer) {
    auto* handler = find_handler<NavigationHandler>(router, "navigation");
    if (!handler) return;
    // A navigation command names its tab (or means the active one): only that tab's viewer moves.
    auto concerns = [handler, viewer] { return handler->command_tab() == viewer->tab_id(); };
    connect(handler, &NavigationHandler::scroll_changed, viewer, [concerns, viewer](QPointF scroll) {
        if (concerns()) viewer->on_scroll_changed(scroll);
    });
    connect(handler, &NavigationHandler::scroll_to_page_requested, viewer, [concerns, viewer](int page) {
        if (concerns()) viewer->scroll_to_page(page);
    });
    wired_count_ += 2;
}

void UiWireManager::wire_page(viewer::ViewerWidget* viewer) {
    auto* handler = find_handler<PageHandler>(router_, "page");
    if (!handler) return;
    // Page commands act on the active tab's document: its viewer drops the turned page's images and turns
    // what it draws over the page.
    connect(handler, &PageHandler::page_rotated, viewer, [this, viewer](int page, int degrees) {
        if (is_active(viewer)) viewer->on_page_rotated(page, degrees);
    });
}

void UiWireManager::wire_viewer(viewer::ViewerWidget* viewer) {
    CommandRouter* router = router_;
    connect(viewer, &viewer::ViewerWidget::goto_page_requested, this, [router](int page) {
        router->issue_async(cmd::NAV_GOTO_PAGE, 0, QStringLiteral("Viewer"),
                            {{QStringLiteral("page"), page}});
    });
    connect(viewer, &viewer::ViewerWidget::zoom_requested, this, [router](double factor) {
        router->issue_async(cmd::VIEW_ZOOM_COMBO, 0, QStringLiteral("Viewer"),
                            {{QStringLiteral("factor"), factor}});
    });
    connect(viewer, &viewer::ViewerWidget::page_navigation_requested, this, [router](int delta) {
        router->issue_async(delta >= 1 ? cmd::VIEW_NEXT_PAGE : cmd::VIEW_PREV_PAGE, 0,
                            QStringLiteral("Mouse"), {});
    });
    connect(viewer, &viewer::ViewerWidget::copy_text_requested, this, [router](const QString& text) {
        router->issue_async(kEditCopyText, 0, QStringLiteral("Viewer"), {{QStringLiteral("text"), text}});
    });
}

void UiWireManager::wire_state_reports(viewer::ViewerWidget* viewer) {
    if (!state_) return;
    // Only the active tab's viewer speaks for the store; a background tab's viewer changes nothing.
    connect(viewer, &viewer::ViewerWidget::zoom_changed, this, [this, viewer](double factor) {
        if (active_viewer() != viewer) return;
        ui_state::UIStatePatch patch;
        patch.zoom_factor = factor;
        patch.zoom_label = QStringLiteral("%1%").arg(qRound(factor * 100.0));
        state_->update(patch);
    });
    connect(viewer, &viewer::ViewerWidget::current_page_derived, this, [this, viewer](int page) {
        if (active_viewer() != viewer) return;
        ui_state::UIStatePatch patch;
        patch.current_page = page;
        state_->update(patch);
    });
}

void UiWireManager::wire_document(int tab_id, viewer::ViewerWidget* viewer) {
    auto* documents = find_handler<DocumentHandler>(router_, "document");
    if (!documents) {
        qCWarning(ui_log()) << "[UiWireManager] DocumentHandler NOT FOUND";
        return;
    }
    qCInfo(ui_log()) << "[UiWireManager] connecting document signals to tab" << tab_id;
    QPointer<viewer::ViewerWidget> guarded(viewer);
    connect(documents, &DocumentHandler::document_opened, this,
            [tab_id, guarded](const QString& path, int pages, int opened_tab) {
                if (opened_tab != tab_id || !guarded) return;
                qCInfo(ui_log()) << "[UiWireManager] tab" << tab_id << "→ render:" << path;
                guarded->on_document_opened(path, pages);
            });
    connect(documents, &DocumentHandler::document_closed, viewer, [tab_id, viewer](int closed_tab) {
        if (closed_tab != tab_id) return;
        qCInfo(ui_log()) << "[UiWireManager] tab" << tab_id << "→ document closed";
        viewer->on_document_closed();
    });
}

void UiWireManager::wire_tab_statusbar(viewer::ViewerWidget* viewer) {
    statusbar::StatusBar* bar = window_->status_bar();
    // The status bar shows the active tab: a background tab's viewer reports nothing to it.
    auto active = [this, viewer] { return is_active(viewer); };
    connect(viewer, &viewer::ViewerWidget::current_page_derived, bar, [active, bar, viewer](int) {
        if (active()) bar->set_page_info(viewer->current_page(), viewer->page_count());
    });
    connect(viewer, &viewer::ViewerWidget::zoom_changed, bar, [active, bar](double factor) {
        if (active()) bar->set_zoom_label(percent_label(factor));
    });
    connect(viewer, &viewer::ViewerWidget::document_state_changed, bar,
            [active, bar, viewer](bool has_document) {
                if (!active()) return;
                if (!has_document) {
                    bar->set_file_name(QString());
                    bar->set_page_info(0, 0);
                    bar->set_zoom_label(QStringLiteral("100%"));
                    return;
                }
                // The viewer reads the bridge registered for its tab.
                const IPdfBridge* bridge = BridgeManager::instance().get_by_tab(viewer->tab_id());
                const QString path = bridge ? bridge->current_path() : QString();
                if (!path.isEmpty()) bar->set_file_name(QFileInfo(path).fileName());
                bar->set_page_info(viewer->current_page(), viewer->page_count());
            });
    connect(viewer, &viewer::ViewerWidget::text_selection_changed, bar,
            [active, bar](int char_count, const QString&) {
                if (active() && char_count >= 1)
                    bar->show_message(tr("Selected %1 chars").arg(char_count), 1500);
            });
}

void UiWireManager::wire_load_progress(viewer::ViewerWidget* viewer) {
    MainWindow* window = window_;
    connect(viewer, &viewer::ViewerWidget::load_progress, window, &MainWindow::on_open_progress);
    connect(viewer, &viewer::ViewerWidget::load_finished, window, &MainWindow::on_open_finished);
}

viewer::ViewerWidget* UiWireManager::active_viewer() const {
    return window_ ? window_->viewer() : nullptr;
}

bool UiWireManager::is_active(const viewer::ViewerWidget* viewer) const {
    return !window_ || active_viewer() == viewer;
}

}  // namespace pelmar::ui
