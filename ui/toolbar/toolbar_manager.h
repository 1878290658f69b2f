#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;

namespace pelmar {
class CommandRouter;
}
namespace pelmar::ui::menu {
class MainMenu;
}
namespace pelmar::ui::viewer {
class ViewerWidget;
}

namespace pelmar::ui::toolbar {

class MainToolbar;
class ZoomToolbar;
class ModeToolbar;
class SearchToolbar;
class NavigationToolbar;
class DocumentOpsToolbar;

// Owns the window's toolbar set: makes the six toolbars (children of the window, object names stable for the
// saved window state), docks and styles them, greys the buttons that need a document while none is shown,
// binds the mode, layout and document operations toolbars to the viewer wired last, and reshapes the find bar
// when it changes orientation. Nothing it points to is owned. GUI thread only.
class ToolbarManager : public QObject {
    Q_OBJECT
public:
    // A null window makes no toolbars; every later operation then does nothing.
    ToolbarManager(CommandRouter* router, menu::MainMenu* main_menu, QMainWindow* window,
                   QObject* parent = nullptr);

    MainToolbar* main_toolbar() const { return main_toolbar_; }
    ZoomToolbar* zoom_toolbar() const { return zoom_toolbar_; }
    ModeToolbar* mode_toolbar() const { return mode_toolbar_; }
    SearchToolbar* search_toolbar() const { return search_toolbar_; }
    NavigationToolbar* navigation_toolbar() const { return navigation_toolbar_; }
    DocumentOpsToolbar* doc_ops_toolbar() const { return doc_ops_toolbar_; }
    bool document_loaded() const { return document_loaded_; }

    // Drops the previous viewer's bindings, then (for a non-null viewer) binds the toolbars to it, starts it
    // with the Hand tool and applies its document state.
    void wire_viewer(viewer::ViewerWidget* viewer);
    // Enables or greys the buttons that need a document; a repeat of the applied state does nothing.
    void set_document_loaded(bool loaded);
    // Other actions that need a document (the window's comment tools, the drawing entries of the Tools menu
    // no toolbar here shows) are greyed and enabled with the buttons from now on, starting with the state
    // applied last (none yet: greyed).
    void follow_document(const QList<QAction*>& actions);
    // Greys (with a grey copy of the icon, made once) or restores one action; no change, no greying.
    void set_action_enabled(QAction* action, bool enabled);
    void cache_original_icon(QAction* action);
    void restore_original_icon(QAction* action);
    void apply_search_horizontal();
    void apply_search_vertical();

public slots:
    void show_find();
    void hide_search();
    // Docks every toolbar back at the top in its first row and order, shown, and hides the find bar. The
    // window's own toolbars docked meanwhile end up after these rows.
    void reset_layout();
    void on_document_state_changed(bool has_document);
    void on_search_orientation_changed();

private:
    // Adds the toolbars to the window's top area in their rows (the page operations' row only when asked).
    void add_rows(bool with_page_operations);
    void build_all();
    void add_to_window();
    void apply_toolbar_style();
    static QIcon greyed(const QIcon& icon);

    CommandRouter* router_;
    menu::MainMenu* main_menu_;
    QMainWindow* window_;
    MainToolbar* main_toolbar_ = nullptr;
    ZoomToolbar* zoom_toolbar_ = nullptr;
    ModeToolbar* mode_toolbar_ = nullptr;
    SearchToolbar* search_toolbar_ = nullptr;
    NavigationToolbar* navigation_toolbar_ = nullptr;
    DocumentOpsToolbar* doc_ops_toolbar_ = nullptr;
    QPointer<viewer::ViewerWidget> viewer_;
    QList<QMetaObject::Connection> viewer_connections_;
    bool updating_layout_ = false;
    bool document_loaded_ = false;
    bool document_state_known_ = false;
    QList<QPointer<QAction>> document_actions_;
    QHash<QAction*, QIcon> original_icons_;
    QHash<QAction*, QIcon> disabled_icons_;
};

}  // namespace pelmar::ui::toolbar
