/*
 * Decides which window panels show and passes full-screen wishes on. on_signal pairs each show and
 * hide command with one boolean, and the three panel handlers meet in set_panel, which settles the
 * new visibility, patches the store if there is one and then emits the matching request signal.
 * Thumbnails and outline go through select_sidebar_tab instead, which opens the sidebar whatever
 * its state was. Full screen touches no stored state.
 */
#include "handlers/viewer_handler.h"

#include "support/ui_state/state_manager.h"
#include "handlers/command_ids.h"
#include "handlers/handler_support.h"

namespace pelmar {

ViewerHandler::ViewerHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString ViewerHandler::name() const {
    return QStringLiteral("ViewerHandler");
}

HandlerResult ViewerHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::VIEW_FULLSCREEN:
            return handle_fullscreen(s, false);
        case cmd::VIEW_EXIT_FULLSCREEN:
            return handle_fullscreen(s, true);
        case cmd::VIEW_SHOW_TOOLBAR:
            return handle_show_toolbar(s, false);
        case cmd::VIEW_HIDE_TOOLBAR:
            return handle_show_toolbar(s, true);
        case cmd::VIEW_SHOW_SIDEBAR:
            return handle_show_sidebar(s, false);
        case cmd::VIEW_HIDE_SIDEBAR:
            return handle_show_sidebar(s, true);
        case cmd::VIEW_SHOW_STATUSBAR:
            return handle_show_statusbar(s, false);
        case cmd::VIEW_HIDE_STATUSBAR:
            return handle_show_statusbar(s, true);
        case cmd::VIEW_THUMBNAILS:
            return handle_thumbnails();
        case cmd::VIEW_OUTLINE:
            return handle_outline();
        default:
            return ok_result();
    }
}

HandlerResult ViewerHandler::handle_fullscreen(const Signal& s, bool exit) {
    const QString key = QStringLiteral("on");
    // An exit command wins over the payload and gives false even when "on" is true. Without "on",
    // the other command gives true and does not toggle, unlike the panels.
    const bool on = !exit && (s.payload.contains(key) ? s.payload.value(key).toBool() : true);
    emit fullscreen_requested(on);
    return ok_result({{key, on}});
}

HandlerResult ViewerHandler::handle_show_toolbar(const Signal& s, bool hide) {
    return set_panel(Panel::Toolbar, s, hide);
}

HandlerResult ViewerHandler::handle_show_sidebar(const Signal& s, bool hide) {
    return set_panel(Panel::Sidebar, s, hide);
}

HandlerResult ViewerHandler::handle_show_statusbar(const Signal& s, bool hide) {
    return set_panel(Panel::Statusbar, s, hide);
}

// Works in three steps: decide, store, announce. With the sidebar hidden and no "visible" in the
// payload, a show command computes true, patches sidebar_visible, emits
// sidebar_visibility_requested(true) and answers "visible" true.
HandlerResult ViewerHandler::set_panel(Panel panel, const Signal& s, bool hide) {
    const QString key = QStringLiteral("visible");
    bool visible = false;
    // A hide command keeps the initial false without reading the payload, so "visible" true cannot
    // turn it into a show.
    if (!hide) {
        if (s.payload.contains(key)) {
            visible = s.payload.value(key).toBool();
        } else if (!state_) {
            visible = true;
        } else {
            const auto& current = state_->state();
            switch (panel) {
                case Panel::Toolbar:
                    visible = !current.toolbar_visible;
                    break;
                case Panel::Sidebar:
                    visible = !current.sidebar_visible;
                    break;
                case Panel::Statusbar:
                    visible = !current.statusbar_visible;
                    break;
            }
        }
    }
    if (state_) {
        // Only the chosen panel's field is assigned; the other two are left out of the patch.
        ui_state::UIStatePatch patch;
        switch (panel) {
            case Panel::Toolbar:
                patch.toolbar_visible = visible;
                break;
            case Panel::Sidebar:
                patch.sidebar_visible = visible;
                break;
            case Panel::Statusbar:
                patch.statusbar_visible = visible;
                break;
        }
        state_->update(patch);
    }
    switch (panel) {
        case Panel::Toolbar:
            emit toolbar_visibility_requested(visible);
            break;
        case Panel::Sidebar:
            emit sidebar_visibility_requested(visible);
            break;
        case Panel::Statusbar:
            emit statusbar_visibility_requested(visible);
            break;
    }
    return ok_result({{key, visible}});
}

// Opens the sidebar and picks its page in a single patch. The signal carries only the visibility,
// so the page number travels through the store alone. Repeating the command does not close the
// sidebar.
HandlerResult ViewerHandler::select_sidebar_tab(int sidebar_tab) {
    if (state_) {
        ui_state::UIStatePatch patch;
        patch.sidebar_visible = true;
        patch.active_sidebar_tab = sidebar_tab;
        state_->update(patch);
    }
    emit sidebar_visibility_requested(true);
    return ok_result();
}

// Index 0 stands for the thumbnail page and 1 for the outline page, so whatever displays the
// sidebar has to use the same order.
HandlerResult ViewerHandler::handle_thumbnails() {
    return select_sidebar_tab(0);
}

HandlerResult ViewerHandler::handle_outline() {
    return select_sidebar_tab(1);
}

}  // namespace pelmar
