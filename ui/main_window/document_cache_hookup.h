#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "ui/statusbar/status_bar.h"

namespace pelmar {
class CommandRouter;
class SearchHandler;
struct TabState;
}  // namespace pelmar
namespace pelmar::core::persistent::orchestrator {
class PersistentBrain;
}
namespace pelmar::ui::viewer {
class ViewerWidget;
}

// The main window's part in the encrypted document cache: it makes and owns the orchestrator, hands it to
// every tab's viewer and to the search handler (for the index route), opens and closes the active tab's cache
// as its document comes and goes, closes every cache when the window closes, and shows indexing progress in
// the status bar. A failed cache open is only logged (the document stays usable without the cache), except
// that the first open a run finds no key store for tells the user, once, that the cache is off.
//
// Threads and ownership: GUI thread only. Owned by the window; the orchestrator is deleted with this object
// (after the window closed every cache), and the search handler is told to forget it first.
namespace pelmar::ui::main_window {

class TabManager;

class DocumentCacheHookup : public QObject {
    Q_OBJECT
public:
    DocumentCacheHookup(CommandRouter* router, TabManager* tabs, statusbar::StatusBar* status,
                        QObject* parent = nullptr);
    ~DocumentCacheHookup() override;

    core::persistent::orchestrator::PersistentBrain* brain() const { return brain_.get(); }

    // A new tab: its viewer gets the orchestrator and reports its document state here.
    void on_tab_created(int tab_id);
    // Made after tabs were: takes each in as on_tab_created does and opens the cache of each open document.
    void adopt_open_tabs();
    // The active viewer gets the orchestrator unless it holds it.
    void on_active_tab_changed();
    // Closes the tab's cache when it is open.
    void on_tab_closed(int tab_id);
    // The window's close, after every tab closed.
    void close_all();

public slots:
    // Opens the active tab's cache for its bridge's file (unless already open for that path), or closes it.
    void on_document_state_changed(bool has_document);

private:
    void setup_persistent_brain();
    void wire_persistent_brain_signals();
    bool is_active_tab(int tab_id) const;
    void open_cache(int tab_id, const TabState& tab);
    void show_message(const QString& text, int timeout_ms);

    CommandRouter* router_;
    QPointer<TabManager> tabs_;
    QPointer<statusbar::StatusBar> status_;
    QPointer<SearchHandler> search_;
    std::unique_ptr<core::persistent::orchestrator::PersistentBrain> brain_;
    // The user has been told this run that the cache is off for want of a key store.
    bool told_cache_off_ = false;
};

}  // namespace pelmar::ui::main_window
