#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/settings.h"
#include "ui/tagging/tag_docks.h"

class QAction;
class QLabel;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolBar;

namespace pelmar {
class CommandRouter;
class ShortcutRegistry;
class IPdfBridge;
namespace ui_state {
class UIStateManager;
}
namespace sources {
class CommentSource;
class SourceRegistry;
}  // namespace sources
namespace ui::debug {
class DebugPanel;
}
namespace ui::panels {
class BookmarkSidebar;
class SearchPanel;
class SidebarPanel;
}  // namespace ui::panels
namespace ui::statusbar {
class StatusBar;
}
namespace ui::viewer {
class ViewerWidget;
}
namespace ui::menu {
class MainMenu;
}
namespace ui::toolbar {
class MainToolbar;
class ModeToolbar;
class SearchToolbar;
class ToolbarManager;
class ZoomToolbar;
}  // namespace ui::toolbar
namespace brain::tagging {
class TaggingBrain;
class TaggingBrainAccess;
}  // namespace brain::tagging
namespace ui::main_window {
class BookmarkManager;
class DocumentCacheHookup;
class CommentsEntries;
class EditCommands;
class UndoAvailability;
class ViewCommands;
class TabManager;
class UnsavedChangesPrompt;
}  // namespace ui::main_window
}  // namespace pelmar

namespace pelmar::ui {

class UiWireManager;

// The program's single top-level window: a tabbed central area (one bridge, viewer and UI state per tab), the
// comment toolbar, the status bar with its progress display, the debug console dock, and the wiring object
// that joins handler and UI-state signals to the widgets. It restores the saved window state, opens one empty
// tab, and on close asks about unsaved changes, closes every tab and saves the window state. Closing the last
// tab closes the window. GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // None of the pointers is owned; each may be null (a warning is logged and the parts that need it are
    // skipped). Never fails.
    MainWindow(CommandRouter* router, IPdfBridge* default_bridge, ui_state::UIStateManager* state,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's parts, for the wiring and the program entry. viewer() is the active tab's viewer, or null;
    // the toolbars are the toolbar set's (null without one).
    menu::MainMenu* main_menu() const { return main_menu_; }
    toolbar::ToolbarManager* toolbar_manager() const { return toolbar_manager_.get(); }
    toolbar::MainToolbar* main_toolbar() const;
    toolbar::ZoomToolbar* zoom_toolbar() const;
    toolbar::ModeToolbar* mode_toolbar() const;
    toolbar::SearchToolbar* search_toolbar() const;
    // The find panel in the find bar, made on the first call (the bar is hidden at start), or null.
    panels::SearchPanel* search_panel() const;
    statusbar::StatusBar* status_bar() const { return status_bar_; }
    ShortcutRegistry* shortcut_registry() const { return shortcut_registry_; }
    viewer::ViewerWidget* viewer() const;
    // The debug console dock (F12), made the first time it is asked for, or before the window shows when it
    // was left open; hidden when made.
    debug::DebugPanel* debug_panel();
    // The left docks: thumbnails and comments, and the outline (hidden until shown from the View menu).
    panels::SidebarPanel* sidebar() const { return sidebar_; }
    // The bookmark dock, made the first time it is asked for (View › Show/Hide › Bookmarks); hidden when
    // made.
    panels::BookmarkSidebar* bookmark_sidebar();
    main_window::TabManager* tab_manager() const { return tab_manager_; }
    QTabWidget* tab_widget() const { return tab_widget_; }
    QLabel* progress_label() const { return progress_label_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QToolBar* comment_toolbar() const { return comment_toolbar_; }
    main_window::UnsavedChangesPrompt* unsaved_changes_prompt() const { return unsaved_prompt_.get(); }
    main_window::BookmarkManager* bookmark_manager() const { return bookmark_manager_; }
    // The View menu's window-level entries (rotate, panels, full screen); null before the menus are built.
    main_window::ViewCommands* view_commands() const { return view_commands_.get(); }
    // Where the user's shortcut overrides live: the application configuration folder's "shortcuts.json".
    static QString shortcuts_path();
    // The encrypted document cache's hookup (owns the orchestrator); null without a tab manager. Set up once the
    // first view is on screen (see first_view_shown), or here at once when asked for before.
    main_window::DocumentCacheHookup* document_cache();
    // Before the first show: a document named at start is on its way, so the first view is its first page.
    void expect_document_at_start() { document_expected_ = true; }
    // Sets up what waits for the first view (the document cache, then first_view_shown) now, if not yet done:
    // the first page painted calls it, and so does a feature used before.
    void finish_start_up();
    bool start_up_finished() const { return start_up_finished_; }
    // The tag structure and find-and-replace docks with their controller.
    const main_window::TagDocks& tag_docks() const { return tag_docks_; }
    brain::tagging::TaggingBrain* tagging_brain() const { return tagging_brain_; }
    // The tab that shows this absolute path, or -1 (also for an empty path).
    int find_tab_with_file(const QString& path) const;

signals:
    // Once per window, after its first view is on screen (the first page of a document opened at start, or the
    // empty window when none is): what the first view does not need starts from here.
    void first_view_shown();

public slots:
    void reset_layout();
    void save_layout();
    void load_layout();
    // A new empty tab.
    void new_tab();
    // Closes the active tab, asking first when its document has unsaved changes.
    void close_current_tab();
    void next_tab();
    void prev_tab();
    // Empties the active tab (closes its document), or closes the tab when it is already empty.
    void close_current_document();
    // Progress of a document open: the bar (coloured by `percent`) and the message, shown once the open has
    // run 700 ms.
    void on_open_progress(const QString& message, int percent);
    // The open's view is complete and it goes on in the background: progress not shown yet shows only once
    // that has run 3 s.
    void on_open_in_background();
    // End of an open: green bar at 100, "Ready" or "Failed", hidden 1.5 s later unless new progress comes.
    void on_open_finished(bool success);
    // An open waiting for its repaired copy was let go: its progress goes.
    void on_open_given_up();
    void on_tab_created(int tab_id);
    void on_tab_closed(int tab_id);
    void on_active_tab_changed(int tab_id);
    // A tab's viewer gained or lost its document: the bookmark dock follows the active tab.
    void on_document_state_changed(bool has_document);
    // Progress of a long document operation `op`; nothing appears for a total of 0 or less.
    void on_op_progress(const QString& op, const QString& message, int done, int total);
    void on_op_finished(const QString& op, bool success);
    void hide_progress_bar();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Esc from any widget of this window leaves full screen.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Dropped PDF files open, each once: a file a tab already shows makes that tab current.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window's menu of docks and toolbars (a right click on them) lists the docks made on first use too.
    QMenu* createPopupMenu() override;

private:
    void build_sources();
    void build_ui();
    void build_comment_tools();
    void build_central();
    void build_dock();
    void build_statusbar();
    // F12, which makes and toggles the debug console.
    void build_debug_panel();
    // The Tools menu's structure-detection entries (ui/tagging/auto_detect_actions.h).
    void wire_auto_detect_actions();
    // The Comments menu's entries the window carries out (new note, delete, show the panel); true when taken.
    bool run_comments_entry(unsigned id);
    // Detection progress and highlighting results to the status bar.
    void wire_tagging_brain();
    void wire_structure_prewarm();
    void wire_ui_to_sources();
    // Keeps a comment tool's button checked only while the active viewer's tool is that comment tool, so one
    // tool shows as checked.
    void sync_comment_tools(int mode);
    void wire_viewer_to_brain();
    // Makes the shortcut registry (defaults, then the user's overrides) and gives every command action of the
    // menus the registry's key for its command, so no key a menu set while building survives on its own; adds
    // the window's own application-wide keys (Ctrl+W, F11).
    void setup_shortcuts();
    // The registry's viewer keys move to `viewer` (nothing without a registry or viewer).
    void apply_shortcuts_to(viewer::ViewerWidget* viewer);
    void save_shortcut_overrides(const char* log_line) const;
    // The bookmark dock follows the active viewer and its bridge.
    void point_bookmarks_at_active_tab();
    void apply_saved_state();
    // Keeps the Sidebar entry's check mark on the sidebar's real visibility.
    void track_sidebar_entry();
    void capture_state();
    // Moves the window near the screen's top left, its whole frame inside the screen's available area.
    void place_on_screen();
    void after_first_show();
    void set_up_document_cache();
    void refresh_active_tab_ui();
    // The active document's name with a mark while it is modified, or the program's name without one.
    void update_window_title();
    // Gives the active tab's viewer the keyboard (after start-up, a tab switch, an open).
    void focus_active_viewer();
    void propagate_active_tab_id(int tab_id);
    // A click on a recent file: switches to the tab that shows it, or opens it.
    void open_recent_file(const QString& path);
    // Hands the thumbnails the active tab's bridge, or none without a tab, so they never read a closed tab's.
    void hand_bridge_to_sidebar();
    // The full-window close: asks about every modified tab first; false when the user kept one.
    bool confirm_close_all() const;
    void set_progress_label(const QString& text, const QString& style, bool show = true);
    // The bar's value, and its chunk colour when that differs from the one shown.
    void set_progress_value(int percent, const QString& colour);
    // Gives the progress label and bar the looks last asked for, each only while it is not hidden and only
    // when its look changed: a style sheet change re-polishes the widget, and an open that ends before its
    // progress is due never shows either.
    void restyle_progress();

    CommandRouter* router_;
    IPdfBridge* default_bridge_;
    ui_state::UIStateManager* state_;
    std::unique_ptr<core::Settings> settings_;
    core::AppState saved_state_;

    menu::MainMenu* main_menu_ = nullptr;
    ShortcutRegistry* shortcut_registry_ = nullptr;
    std::unique_ptr<toolbar::ToolbarManager> toolbar_manager_;
    sources::SourceRegistry* source_registry_ = nullptr;
    sources::CommentSource* comment_source_ = nullptr;
    QToolBar* comment_toolbar_ = nullptr;
    QAction* sticky_action_ = nullptr;
    QAction* textbox_action_ = nullptr;
    QAction* cloud_action_ = nullptr;
    QTabWidget* tab_widget_ = nullptr;
    main_window::TabManager* tab_manager_ = nullptr;
    statusbar::StatusBar* status_bar_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QTimer* hide_timer_ = nullptr;
    QTimer* open_reveal_timer_ = nullptr;
    // The looks last given to the progress label and bar (each is set again only when it changes), and the
    // looks asked for, given when each shows.
    QString progress_label_style_;
    QString progress_colour_;
    QString progress_label_wanted_;
    QString progress_colour_wanted_;
    debug::DebugPanel* debug_panel_ = nullptr;
    panels::SidebarPanel* sidebar_ = nullptr;
    panels::BookmarkSidebar* bookmark_sidebar_ = nullptr;
    QAction* bookmark_entry_ = nullptr;  // the View menu's entry until the bookmark dock is made
    UiWireManager* wire_manager_ = nullptr;
    main_window::BookmarkManager* bookmark_manager_ = nullptr;
    // Structure detection: the brain (a child of the window) and the controller's view of it.
    brain::tagging::TaggingBrain* tagging_brain_ = nullptr;
    std::unique_ptr<brain::tagging::TaggingBrainAccess> tagging_access_;
    main_window::TagDocks tag_docks_;
    std::unique_ptr<main_window::UnsavedChangesPrompt> unsaved_prompt_;
    std::unique_ptr<main_window::EditCommands> edit_commands_;
    // Owned by the window (Qt parent); keeps Undo and Redo enabled only while they will act.
    QPointer<main_window::UndoAvailability> undo_availability_;
    std::unique_ptr<main_window::CommentsEntries> comments_entries_;
    std::unique_ptr<main_window::ViewCommands> view_commands_;
    QMetaObject::Connection bookmarks_after_paint_;
    std::unique_ptr<main_window::DocumentCacheHookup> document_cache_;
    int last_tab_id_ = -1;  // the tab for which the full switch of on_active_tab_changed last ran
    bool first_show_done_ = false;
    bool start_up_finished_ = false;
    bool document_expected_ = false;
    bool closing_ = false;
};

}  // namespace pelmar::ui
