/*
 * Connects command-handler signals, Tools-menu actions and UI-state signals to the widgets of one
 * main window. wire() stores the window and then runs the connection steps one by one, each of
 * which looks up its handler or widget and leaves out what it does not find. After that, control
 * runs through the signals: a menu action sets up the active viewer's tools, and a state change is
 * passed to the toolbars, the status bar and the active viewer. The viewer slots share window_ and
 * go through active_viewer() at the moment they fire, so window_ has to be set first and a tab
 * switch needs no rewiring.
 */
#include "ui/main_window/wire_manager.h"

#include <QAction>

#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bus/command_router.h"
#include "handlers/document_handler.h"
#include "handlers/navigation_handler.h"
#include "handlers/page_handler.h"
#include "handlers/search_handler.h"
#include "handlers/status_bar_handler.h"
#include "handlers/viewer_handler.h"
#include "handlers/window_handler.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/wire_edit_handlers.h"
#include "ui/main_window/wire_support.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/main_toolbar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/annotation_gestures.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui {
namespace {

// A Tools-menu shape entry and the viewer's shape command it selects.
struct ShapeEntry {
    // A pointer to a ToolsMenu field, not to an action, so the table can be a compile-time
    // constant that exists before any menu does.
    QAction* menu::ToolsMenu::*action;
    CommandId shape;
};

// Triggering circle_action, for example, hands 441 to set_shape_command() and then switches the
// viewer to Shape mode. The ids jump from 442 to 446, so they cannot be worked out from a row's
// position.
constexpr ShapeEntry kShapeEntries[] = {
    {&menu::ToolsMenu::rectangle_action, 440}, {&menu::ToolsMenu::circle_action, 441},
    {&menu::ToolsMenu::ellipse_action, 442},   {&menu::ToolsMenu::line_action, 446},
    {&menu::ToolsMenu::arrow_action, 447},
};

// A Tools-menu text markup entry and the annotation type it applies to the selection.
struct MarkupEntry {
    QAction* menu::ToolsMenu::*action;
    // Passed on unchanged as the markup type, so its spelling and capitals matter.
    const char* type;
};

constexpr MarkupEntry kMarkupEntries[] = {
    {&menu::ToolsMenu::highlight_action, "Highlight"},
    {&menu::ToolsMenu::underline_action, "Underline"},
    {&menu::ToolsMenu::strikeout_action, "StrikeOut"},
};

}  // namespace

UiWireManager::UiWireManager(CommandRouter* router, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), router_(router), state_(state) {
    if (!router_) qCWarning(ui_log()) << "[UiWireManager] null router";
    if (!state_) qCWarning(ui_log()) << "[UiWireManager] null state";
}

UiWireManager::~UiWireManager() = default;

void UiWireManager::wire(MainWindow* window) {
    // The steps below call methods on the window without checking it again, so a null one has to
    // stop here.
    if (!window || !router_ || !state_) return;
    // Qt would add every connection a second time and run each slot twice. A doubled
    // zoom_requested, for instance, would restore a maximized window and at once maximize it
    // again.
    if (window == window_) {
        qCWarning(ui_log()) << "[UiWireManager] wire() called twice — skipping";
        return;
    }
    // Set before any connection is made, because active_viewer() and is_active_tab() read it when
    // the slots fire.
    window_ = window;
    wire_statusbar(window);
    wire_window(window);
    wire_panels(window);
    wire_extras(window);
    wire_settings(window);
    wire_document_ops(window);
    wire_document_failures(window);
    wire_tool_flows(window);
    wire_comment_panel(window);
    wire_state_to_ui(window);
    qCInfo(ui_log()) << "[UiWireManager] wire() complete —"
                     << "wired_count=" << wired_count_;
}

void UiWireManager::wire_statusbar(MainWindow* window) {
    statusbar::StatusBar* bar = window->status_bar();
    auto* handler = wiring::find_handler<StatusBarHandler>(router_, "statusbar");
    // Both ends are needed. The log tells which is missing: a false sb_widget with a true handler
    // means the window has no status bar.
    if (!bar || !handler) {
        qCWarning(ui_log()) << "[UiWireManager] wire_statusbar:"
                            << "sb_widget=" << (bar != nullptr) << "handler=" << (handler != nullptr);
        return;
    }
    // The bar is also the connection's context object, so Qt drops the connection when the bar is
    // deleted and the captured pointer is not used afterwards. The signal's third argument is not
    // shown.
    connect(
        handler, &StatusBarHandler::status_message, bar,
        [bar](const QString& text, int timeout_ms, const QString&) { bar->show_message(text, timeout_ms); });
    connect(handler, &StatusBarHandler::status_cleared, bar, [bar] { bar->show_message(QString(), 0); });
    qCInfo(ui_log()) << "[UiWireManager] wired StatusBarHandler → statusbar";
}

void UiWireManager::wire_window(MainWindow* window) {
    if (auto* handler = wiring::find_handler<WindowHandler>(router_, "window")) {
        connect(handler, &WindowHandler::minimize_requested, window, &QWidget::showMinimized);
        // Zoom here means the window's size, not the page's. The state is read at each request, so
        // the command works as a toggle even if the user resized the window by other means.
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
    // The full-screen command (menu, context menu, F11) reaches the window only through this connection.
    if (auto* viewer_handler = wiring::find_handler<ViewerHandler>(router_, "viewer")) {
        // Leaving full screen acts only on a window that is in it; without that check, an "off"
        // request would shrink a maximized window to its normal size.
        connect(viewer_handler, &ViewerHandler::fullscreen_requested, window, [window](bool on) {
            if (on)
                window->showFullScreen();
            else if (window->isFullScreen())
                window->showNormal();
        });
    }
}

void UiWireManager::wire_extras(MainWindow* window) {
    auto* search = wiring::find_handler<SearchHandler>(router_, "search");
    auto* documents = wiring::find_handler<DocumentHandler>(router_, "document");
    if (search && documents) {
        // The bridge is looked up by the tab the document opened in, which need not be the active
        // one. If the lookup gives null, the search handler is left as it was.
        connect(documents, &DocumentHandler::document_opened, search,
                [search](const QString&, int, int tab_id) {
                    if (IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab_id))
                        search->set_bridge(bridge);
                });
    }
    // The ids the tool handlers keep for a tab's annotations belong to the document it held.
    if (documents)
        connect(documents, &DocumentHandler::document_opened, this,
                [this](const QString&, int, int tab_id) { forget_tab_annotations(tab_id); });
    // Takes a function instead of a viewer, since the active viewer changes with the tabs.
    wiring::wire_text_edit(router_, this, [this] { return active_viewer(); });
    wire_tools_menu(window);
    wire_search_bar(window);
}

void UiWireManager::wire_search_bar(MainWindow* window) {
    auto* search = wiring::find_handler<SearchHandler>(router_, "search");
    toolbar::SearchToolbar* bar = window->search_toolbar();
    if (!search || !bar) return;
    // The bar is the receiver, so this connection can be made before the find panel exists.
    connect(search, &SearchHandler::find_panel_requested, bar, [bar](int) { bar->show_find(); });
    // Find and replace (Ctrl+H) works on the document's tags: the command shows the tag find-and-replace dock.
    connect(search, &SearchHandler::replace_panel_requested, window,
            [window](int) { window->tag_docks().show_find_replace_panel(); });
    // The panel is made on the bar's first use; it is wired as it is made, before it shows.
    if (bar->panel_if_made())
        wire_find_panel(window);
    else
        connect(
            bar, &toolbar::SearchToolbar::panel_made, this, [this, window] { wire_find_panel(window); },
            Qt::SingleShotConnection);
}

void UiWireManager::wire_tools_menu(MainWindow* window) {
    menu::MainMenu* bar = window->main_menu();
    menu::ToolsMenu* tools = bar ? bar->tools_menu() : nullptr;
    if (!tools) return;
    for (const ShapeEntry& entry : kShapeEntries) {
        QAction* action = tools->*entry.action;
        // A missing action skips only its own row; the remaining entries are still connected.
        if (!action) continue;
        const CommandId shape = entry.shape;
        connect(action, &QAction::triggered, this, [this, shape] {
            viewer::ViewerWidget* v = active_viewer();
            if (!v) return;
            // The shape is chosen before the mode changes, so Shape mode does not start with the
            // shape used last.
            v->tools().interaction().gestures().set_shape_command(shape);
            v->set_tool_mode(viewer::ToolMode::Shape);
        });
    }
    for (const MarkupEntry& entry : kMarkupEntries) {
        QAction* action = tools->*entry.action;
        if (!action) continue;
        const QString type = QString::fromLatin1(entry.type);
        connect(action, &QAction::triggered, this, [this, type] {
            viewer::ViewerWidget* v = active_viewer();
            if (!v) return;
            viewer::ViewerInteraction& interaction = v->tools().interaction();
            // With text selected, the markup is applied at once and the tool mode stays. With
            // none, the viewer only switches to Select: the type is not remembered, so the user
            // selects text and picks the entry again.
            if (interaction.cursor().has_selection())
                interaction.markup_selection(type);
            else
                v->set_tool_mode(viewer::ToolMode::Select);
        });
    }
    // Pen, highlighter and eraser are the Draw tool with the draw command each gesture issues.
    const std::pair<QAction*, CommandId> draw_tools[] = {{tools->pen_action, viewer::viewer_cmd::DRAW_PEN},
                                                         {tools->draw_highlighter_action,
                                                          viewer::viewer_cmd::DRAW_HIGHLIGHTER},
                                                         {tools->eraser_action, viewer::viewer_cmd::DRAW_ERASER}};
    for (const auto& [action, command] : draw_tools) {
        if (!action) continue;
        // The init-capture copies the command into the lambda; before C++20 a structured binding
        // cannot be captured directly, and the array is gone once this method returns.
        connect(action, &QAction::triggered, this, [this, command = command] {
            viewer::ViewerWidget* v = active_viewer();
            if (!v) return;
            v->tools().interaction().gestures().set_draw_command(command);
            v->set_tool_mode(viewer::ToolMode::Draw);
        });
    }
}

void UiWireManager::wire_state_to_ui(MainWindow* window) {
    if (!state_ || !window) return;
    using ui_state::UIStateManager;

    // The zoom label goes to both the status bar and the zoom toolbar from the same signal, which
    // keeps their texts in step.
    if (statusbar::StatusBar* bar = window->status_bar()) {
        connect(state_, &UIStateManager::file_name_changed, bar, &statusbar::StatusBar::set_file_name);
        connect(state_, &UIStateManager::zoom_label_changed, bar, &statusbar::StatusBar::set_zoom_label);
    }
    if (toolbar::ZoomToolbar* zoom = window->zoom_toolbar()) {
        connect(state_, &UIStateManager::zoom_label_changed, zoom, &toolbar::ZoomToolbar::set_zoom_label);
        connect(state_, &UIStateManager::has_document_changed, zoom, &toolbar::ZoomToolbar::set_zoom_enabled);
    }
    if (toolbar::ModeToolbar* modes = window->mode_toolbar())
        connect(state_, &UIStateManager::active_mode_changed, modes, &toolbar::ModeToolbar::set_active_mode);

    // Three cases: true enables the viewer, false closes a document the viewer still holds, and
    // false on a viewer without one does nothing.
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
    // Only a change to modified is passed on; when the flag goes back to false, the viewer is not
    // told.
    connect(state_, &UIStateManager::modified_changed, this, [this](bool modified) {
        if (viewer::ViewerWidget* v = active_viewer(); v && modified) v->on_document_modified();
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

    if (toolbar::MainToolbar* main_bar = window->main_toolbar())
        connect(state_, &UIStateManager::toolbar_visible_changed, main_bar, &QWidget::setVisible);
    // Looked up again because the earlier pointer ends with its own if block.
    if (statusbar::StatusBar* bar = window->status_bar())
        connect(state_, &UIStateManager::statusbar_visible_changed, bar, &QWidget::setVisible);
    wire_state_to_panels(window);
}

// window_ is a QPointer and turns null when the window is destroyed, so a late signal gets null
// here instead of a dangling pointer. Callers must check the result and look it up again for each
// event.
viewer::ViewerWidget* UiWireManager::active_viewer() const {
    return window_ ? window_->viewer() : nullptr;
}

bool UiWireManager::is_active(const viewer::ViewerWidget* viewer) const {
    // Without a window there is no active tab to compare with, so every viewer counts as active.
    return !window_ || active_viewer() == viewer;
}

// Unlike is_active(), this answers false when there is no window or tab manager. If tab 5 is
// active, a search result for tab 3 gives false and the find panel ignores it.
bool UiWireManager::is_active_tab(int tab_id) const {
    return window_ && window_->tab_manager() && window_->tab_manager()->active_tab_id() == tab_id;
}

}  // namespace pelmar::ui
