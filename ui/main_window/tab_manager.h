#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "ui/main_window/tab_state.h"

class QTabWidget;

namespace pelmar {
class CommandRouter;
namespace ui_state {
class UIStateManager;
}
}  // namespace pelmar

namespace pelmar::ui::main_window {

// Makes and removes the document tabs of the window's QTabWidget. Every tab gets its own PdfiumBridge
// (registered in the BridgeManager under the tab id), its own UI state and its own ViewerWidget as the tab's
// page. It answers the document handler's requests (a new tab for a file, switching to a tab) and follows its
// reports (a document opened or closed in a tab) in the tab's record, text and tool tip.
//
// Tab ids start at 1 and are never reused. The tab bar shows only while there are two or more tabs. A closed
// tab's bridge is withdrawn from the registry at once but deleted only after its viewer is gone, so no render
// or text layer of a dying viewer reads a deleted bridge. GUI thread only.
class TabManager : public QObject {
    Q_OBJECT
public:
    // Decides whether a tab with unsaved changes may close (true: close it). Asked by request_close_tab only.
    using CloseGuard = std::function<bool(int tab_id)>;
    // Makes the bridge of a new tab; the default makes a plain PdfiumBridge.
    using BridgeFactory = std::function<std::unique_ptr<PdfiumBridge>()>;
    // True while background work outside the tab (the document cache's index build) still uses the bridge.
    using BridgeInUse = std::function<bool(const IPdfBridge* bridge)>;

    // None of the pointers is owned. Without a tab widget nothing is connected and create_tab fails; without
    // a router create_tab fails. Connects to the router's "document" handler when there is one.
    TabManager(QTabWidget* tab_widget, CommandRouter* router, ui_state::UIStateManager* state,
               QObject* parent = nullptr);
    ~TabManager() override;

    // Makes a tab and makes it current; with a non-empty path, also issues DOC_OPEN for it (source
    // "TabManager"). Returns the new id, or -1 (no id used) without a tab widget or router.
    int create_tab(const QString& path);
    // Closes the tab at once, whatever its document holds; false for an unknown id.
    bool close_tab(int tab_id);
    // Asks the close guard (when set) and closes the tab when it agrees; false when the tab is unknown or
    // stays.
    bool request_close_tab(int tab_id);
    // Closes every tab, first created first, without asking.
    void close_all();
    // Closes the tab's document (DOC_CLOSE) and empties the tab; false for an unknown or already empty tab.
    bool close_document(int tab_id);
    // Makes the tab current; unknown ids are ignored.
    void set_active(int tab_id);
    // Next and previous page in the bar's visual order, wrapping; nothing with fewer than two tabs.
    void next_tab();
    void prev_tab();

    TabState* find_tab(int tab_id) const;
    TabState* active_tab() const;
    ui::viewer::ViewerWidget* active_viewer() const;
    // -1 for an index outside the bar or a page that is no tab's viewer.
    int tab_id_at_index(int index) const;
    // -1 without a current page.
    int active_tab_id() const;
    // The tab whose record holds exactly this absolute path (case-sensitive); -1 when none or `path` is
    // empty. Callers pass absolute paths.
    int find_tab_by_file(const QString& path) const;
    // The ids of the open tabs in creation order.
    QList<int> tab_ids() const { return creation_order_; }
    int tab_count() const { return int(creation_order_.size()); }

    // Makes and unmakes one tab's record, bridge, viewer and UI state (the building blocks of create_tab and
    // close_tab; they neither touch the tab bar nor emit signals).
    TabState* create_tab_state(int tab_id, const QString& path);
    void destroy_tab_state(int tab_id);
    // Shows the tab bar, close buttons and moving exactly while there is more than one tab.
    void update_tab_bar_visibility();
    // Replaces the close guard; an empty guard lets every tab close.
    void set_close_guard(CloseGuard guard) { close_guard_ = std::move(guard); }
    // Replaces how tab bridges are made (tests observe bridge lifetimes this way); an empty factory restores
    // the default. Applies to tabs created afterwards.
    void set_bridge_factory(BridgeFactory factory) { bridge_factory_ = std::move(factory); }
    // A closed tab's bridge is deleted only once this answers false for it (asked again every 100 ms), so
    // work that outlived the close never reads a deleted bridge. Empty: deleted as soon as the viewer is.
    void set_bridge_in_use(BridgeInUse in_use) { bridge_in_use_ = std::move(in_use); }

signals:
    void tab_created(int tab_id);
    void tab_closed(int tab_id);
    void active_tab_changed(int tab_id);

public slots:
    void on_tab_close_requested(int index);
    void on_current_changed(int index);
    void on_document_opened(const QString& path, int pages, int tab_id);
    // The document handler closed the tab's document (close, new or a failed re-open): the tab becomes empty
    // under its own id, so a later open of the same file opens it again instead of switching to an empty tab.
    void on_document_closed(int tab_id);
    // Save As made the tab's document the file at `path`: the record, the tab's text and its tool tip follow.
    void on_document_saved_as(const QString& path, int tab_id);
    void on_switch_to_tab_requested(int tab_id);
    void on_new_tab_requested_with_file(const QString& path);

private:
    // Gives the tab's page the empty look: "Untitled <id>", no tool tip, and clears the record's file.
    void make_empty(TabState& tab);
    // The tab stands for the file at `path`: the record's path and name, the tab's text and tool tip.
    void name_tab(TabState& tab, const QString& path);
    int index_of(const TabState& tab) const;
    // Each named tab's text: its file name, with "*" while its document has unsaved changes.
    void show_modified_marks();

    QTabWidget* tab_widget_;
    CommandRouter* router_;
    ui_state::UIStateManager* state_;
    std::map<int, std::unique_ptr<TabState>> tabs_;
    QList<int> creation_order_;
    int next_id_ = 1;
    bool tab_bar_shown_ = false;
    CloseGuard close_guard_;
    BridgeFactory bridge_factory_;
    BridgeInUse bridge_in_use_;
};

}  // namespace pelmar::ui::main_window
