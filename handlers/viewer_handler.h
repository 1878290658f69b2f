#pragma once

#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;

namespace ui_state {
class UIStateManager;
}

// Handler "viewer": shows and hides the sidebar, toolbar and status bar (patching the active tab's UI state),
// selects the sidebar's thumbnail or outline page and asks for full screen. Acts on no document. The many
// other commands the table routes here (tool modes, help, debug toggle) answer ok with no effect. GUI thread
// only.
class ViewerHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge (never used here). Without a
    // store, show commands without "visible" answer true and nothing is patched.
    ViewerHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

signals:
    void sidebar_visibility_requested(bool visible);
    void toolbar_visibility_requested(bool visible);
    void statusbar_visibility_requested(bool visible);
    void fullscreen_requested(bool on);

private:
    enum class Panel { Toolbar, Sidebar, Statusbar };

    HandlerResult handle_fullscreen(const Signal& s, bool exit);
    HandlerResult handle_show_toolbar(const Signal& s, bool hide);
    HandlerResult handle_show_sidebar(const Signal& s, bool hide);
    HandlerResult handle_show_statusbar(const Signal& s, bool hide);
    HandlerResult handle_thumbnails();
    HandlerResult handle_outline();

    // The visibility rule shared by the three panels: "visible" from the payload, else the opposite of the
    // panel's current state (a show command without "visible" toggles); hide commands always use false.
    HandlerResult set_panel(Panel panel, const Signal& s, bool hide);
    HandlerResult select_sidebar_tab(int sidebar_tab);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
