#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QPointer>

namespace pelmar {
class CommandRouter;
namespace ui_state {
class UIStateManager;
}
namespace ui::viewer {
class ViewerWidget;
}
}  // namespace pelmar

namespace pelmar::ui {

class MainWindow;

// Joins the command world to the widgets once the window is built: handler and UI-state signals to the
// window's widgets, and widget signals to commands on the router (always with tab 0, so the handler works on
// the active tab). wire() makes the window-level connections once, before any tab exists; wire_tab() makes
// each tab's own connections when the tab is created, and they end with the tab's viewer.
//
// Window-level connections that act on a viewer look the active viewer up when they fire and never keep one.
// Handler signals that carry a tab id reach only the viewer of that tab, so markup, hits or text properties
// made in one tab never appear in another. Holds no document state. GUI thread only; every connection is
// direct, so a command issued from a slot is handled before the slot returns.
class UiWireManager : public QObject {
    Q_OBJECT
public:
    // Neither pointer is owned; a null one is logged, and wire() then does nothing.
    UiWireManager(CommandRouter* router, ui_state::UIStateManager* state, QObject* parent = nullptr);
    ~UiWireManager() override;

    // The window-level wiring. A null window (or a missing router or state) does nothing; the same window a
    // second time only logs.
    void wire(MainWindow* window);
    // Wires one tab's viewer. A null viewer or router is refused (the tab stays unwired, so a later call can
    // wire it); a tab already wired is skipped.
    void wire_tab(int tab_id, viewer::ViewerWidget* viewer);
    // Forgets the tab; its connections end when its viewer is deleted.
    void unwire_tab(int tab_id);
    // The tool handlers forget the annotation ids they keep for `tab_id` (its document was replaced or closed).
    void forget_tab_annotations(int tab_id);
    // Runs the per-viewer handler wirers for `viewer` with `router`; both must be non-null. The viewer is
    // taken as the one of the tab it says it belongs to (ViewerWidget::tab_id).
    void wire_all(CommandRouter* router, viewer::ViewerWidget* viewer);
    void unwire_all();

    bool is_tab_wired(int tab_id) const { return tab_viewers_.contains(tab_id); }
    // Handler connections made by the per-viewer wirers so far (zoom, navigation, markup, text, and drawing
    // and comments when those handlers are wired).
    int wired_count() const { return wired_count_; }
    // Fills the comment list from the active viewer's comments, markup and shapes (soon, after the current
    // event; once for all the calls until then).
    void refill_comment_list();

private:
    // Window level (wire_manager.cpp).
    void wire_statusbar(MainWindow* window);
    void wire_window(MainWindow* window);
    void wire_extras(MainWindow* window);
    void wire_search_bar(MainWindow* window);
    void wire_tools_menu(MainWindow* window);
    void wire_state_to_ui(MainWindow* window);
    // The sidebar, find panel and settings dialog (wire_panels.cpp): the panels' requests to commands, the
    // search handler's results for the active tab to the find panel, the UI state to the thumbnails, comment
    // list and sidebar, and the settings request to its dialog.
    void wire_panels(MainWindow* window);
    void wire_find_panel(MainWindow* window);
    void wire_settings(MainWindow* window);
    void wire_comment_panel(MainWindow* window);
    void wire_state_to_panels(MainWindow* window);
    // Document feedback (wire_feedback.cpp): page-list results, open and save failures, recent files.
    void wire_document_ops(MainWindow* window);
    void wire_document_failures(MainWindow* window);
    // Print, export, compare, text recognition and signature dialogs (wire_tool_flows.cpp).
    void wire_tool_flows(MainWindow* window);

    // Per tab (wire_tab.cpp). Each handler wirer looks its handler up through `router` and connects nothing
    // when it is missing.
    void wire_zoom(CommandRouter* router, viewer::ViewerWidget* viewer);
    void wire_navigation(CommandRouter* router, viewer::ViewerWidget* viewer);
    // Whether `viewer` is the active tab's, asked safely from connections that may outlive this object.
    std::function<bool()> active_check(const viewer::ViewerWidget* viewer);
    void wire_page(viewer::ViewerWidget* viewer);
    void wire_markup(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer);
    void wire_text(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer);
    void wire_search(int tab_id, viewer::ViewerWidget* viewer);
    void wire_viewer(viewer::ViewerWidget* viewer);
    void wire_text_editor(viewer::ViewerWidget* viewer);
    void wire_state_reports(viewer::ViewerWidget* viewer);
    void wire_document(int tab_id, viewer::ViewerWidget* viewer);
    void wire_tab_statusbar(viewer::ViewerWidget* viewer);
    void wire_load_progress(viewer::ViewerWidget* viewer);
    // The window's active viewer now, or null.
    viewer::ViewerWidget* active_viewer() const;
    // True when `viewer` is the window's active viewer (always, for a wiring without a window).
    bool is_active(const viewer::ViewerWidget* viewer) const;
    // True when `tab_id` is the window's active tab.
    bool is_active_tab(int tab_id) const;

    CommandRouter* router_;
    ui_state::UIStateManager* state_;
    QPointer<MainWindow> window_;
    bool wired_ = false;
    bool comment_list_refill_pending_ = false;
    int wired_count_ = 0;
    QHash<int, QPointer<viewer::ViewerWidget>> tab_viewers_;
};

}  // namespace pelmar::ui
