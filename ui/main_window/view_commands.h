#pragma once

#include <QPointer>
#include <functional>

namespace pelmar {
class CommandRouter;
}
namespace pelmar::ui {
class MainWindow;
namespace statusbar {
class StatusBar;
}
}  // namespace pelmar::ui

namespace pelmar::ui::main_window {

// The View menu's entries that act on the window itself (and the same keys and toolbar buttons): Show/Hide ›
// Sidebar, Toolbar and Status Bar flip what the user sees on every press (the docks belong to the window, not
// to a tab), Fullscreen enters and leaves full screen, and Rotate Left / Right turn the current page in the
// document as a step of the tab's undo history. Each still issues its command with the explicit outcome, so
// the handlers' state follows. Nothing is owned. GUI thread only.
class ViewCommands {
public:
    ViewCommands(MainWindow* window, CommandRouter* router);

    // Carries out `id` when it is one of those entries and answers true; any other id is left alone (false).
    bool run(unsigned id);
    // Esc in full screen: leaves it.
    void leave_full_screen();
    // Turns `page` of the active tab's document a quarter as a step of that tab's undo history; says in the
    // status bar why when there is no document or the document refuses.
    void rotate_page(int page, bool clockwise);

private:
    void toggle_panel(unsigned id);
    // Shows or hides every toolbar row of the window together.
    void show_toolbars(bool visible);
    void set_full_screen(bool on);
    void rotate_current_page(bool clockwise);
    void tell(const QString& text) const;

    QPointer<MainWindow> window_;
    CommandRouter* router_;
};

}  // namespace pelmar::ui::main_window
