#pragma once

#include <QString>
#include <memory>
#include <vector>

class QApplication;

namespace pelmar {
class CommandRouter;
class IHandler;
class PdfiumBridge;
namespace ui_state {
class UIStateManager;
}
namespace sources {
class SourceBase;
class SourceRegistry;
}  // namespace sources
namespace ui {
class MainWindow;
}
}  // namespace pelmar

namespace pelmar::app {

// What the program gives the application object before anything reads settings: its organisation and
// application names (they name the settings files), version and theme. The program's icon comes with the
// first view (ProgramComposition). Call once, right after the QApplication exists.
void configure_application(QApplication& application);

// Everything the program builds between the application object and the event loop, in the fixed start-up
// order: a write past the file-size limit made an error rather than the program's end
// (survive_oversized_writes), the command router, the UI state store, the default bridge, every command
// handler registered under its key, the command table, the input sources, then the main window with its
// menus, toolbars, docks, wiring, settings and document cache, and the account's hooks into the Help menu;
// the program's icon and the account join once the window's first view is on screen
// (MainWindow::first_view_shown). The destructor takes it down in the fixed shut-down order (window first,
// router and handlers last).
//
// The program's entry makes one; a test makes one to drive exactly what a user gets. The composition reads
// and writes the usual per-user folders (Qt's standard config, data and cache locations, which follow HOME
// and the XDG variables), and asks the user through the prompts seam (ui/base/prompts.h): those are the only
// places a test replaces anything. Needs a QApplication configured by configure_application; GUI thread only.
// Never fails: a part that cannot be built is logged and left out, as the window does with a missing piece.
class ProgramComposition {
public:
    ProgramComposition();
    ~ProgramComposition();
    ProgramComposition(const ProgramComposition&) = delete;
    ProgramComposition& operator=(const ProgramComposition&) = delete;

    ui::MainWindow& window() const { return *window_; }
    CommandRouter& router() const { return *router_; }
    ui_state::UIStateManager& state() const { return *state_; }
    PdfiumBridge& default_bridge() const { return *bridge_; }
    // The handler registered under `key` ("document", "viewer", ..., "location_brain"), or null.
    IHandler* handler(const QString& key) const;

private:
    void build_handlers();
    void build_sources();
    void build_window();

    std::unique_ptr<CommandRouter> router_;
    std::unique_ptr<ui_state::UIStateManager> state_;
    std::unique_ptr<PdfiumBridge> bridge_;
    // Kept beside the router, which only points at them; they go after it.
    std::vector<std::unique_ptr<IHandler>> handlers_;
    std::unique_ptr<sources::SourceRegistry> registry_;
    // The registry only points at the sources: they go after it.
    std::vector<std::unique_ptr<sources::SourceBase>> sources_;
    std::unique_ptr<ui::MainWindow> window_;
};

}  // namespace pelmar::app
