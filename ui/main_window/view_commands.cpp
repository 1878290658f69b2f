/*
 * Carries out view commands against the live window, with run() choosing the path by id. Panels
 * are shown or hidden here directly and a command then reports the new state. Full screen is only
 * requested, so the window's state does not change in this code. A page turn is issued
 * synchronously because its answer decides whether an undo step is recorded.
 */
#include "ui/main_window/view_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <QVariantMap>
#include <memory>

#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/routed_step.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/main_toolbar.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {
namespace {

const QString kMenuSource = QStringLiteral("Menu");

// Turns one page of the tab's document a quarter; false when the document refused.
bool turn_page(CommandRouter* router, int tab, int page, bool clockwise) {
    // issue() rather than issue_async(): the caller needs `ok` at once to choose between a history
    // entry and a notice.
    return router
        ->issue(clockwise ? cmd::PAGE_ROTATE_R : cmd::PAGE_ROTATE_L, TabId(tab), kMenuSource,
                {{payload_keys::kTabId, tab}, {payload_keys::kPage, page}})
        .ok;
}

}  // namespace

ViewCommands::ViewCommands(MainWindow* window, CommandRouter* router) : window_(window), router_(router) {}

bool ViewCommands::run(unsigned id) {
    // The QPointer turns null when the window is destroyed, but router_ is a plain pointer and
    // must outlive this object.
    if (!window_ || !router_) return false;
    switch (id) {
        case cmd::VIEW_SHOW_SIDEBAR:
        case cmd::VIEW_SHOW_TOOLBAR:
        case cmd::VIEW_SHOW_STATUSBAR:
            toggle_panel(id);
            return true;
        case cmd::VIEW_FULLSCREEN:
            set_full_screen(!window_->isFullScreen());
            return true;
        case cmd::VIEW_ROTATE_L:
        case cmd::VIEW_ROTATE_R:
            rotate_current_page(id == cmd::VIEW_ROTATE_R);
            return true;
        default:
            return false;
    }
}

void ViewCommands::toggle_panel(unsigned id) {
    QWidget* panel = nullptr;
    if (id == cmd::VIEW_SHOW_SIDEBAR)
        panel = window_->sidebar();
    else if (id == cmd::VIEW_SHOW_TOOLBAR)
        panel = window_->main_toolbar();
    else
        panel = window_->status_bar();
    // Without the panel nothing is flipped and no command goes out, yet run() still answers true
    // because the id was one of its own.
    if (!panel) return;
    // What the user sees decides, not a flag kept per tab: every press flips it.
    const bool visible = panel->isHidden();
    // The main toolbar's state decides for all rows: if it is hidden while another row shows,
    // `visible` is true and the press shows the rows instead of swapping them.
    if (id == cmd::VIEW_SHOW_TOOLBAR)
        show_toolbars(visible);
    else
        panel->setVisible(visible);
    if (menu::ViewMenu* view = window_->main_menu() ? window_->main_menu()->view_menu() : nullptr) {
        QAction* entry = id == cmd::VIEW_SHOW_SIDEBAR   ? view->sidebar_action
                         : id == cmd::VIEW_SHOW_TOOLBAR ? view->toolbar_action
                                                        : view->statusbar_action;
        // setChecked() emits toggled() but not triggered(), so a slot on triggered() does not run
        // the command a second time.
        if (entry) entry->setChecked(visible);
    }
    router_->issue_async(id, 0, kMenuSource, {{QStringLiteral("visible"), visible}});
}

void ViewCommands::show_toolbars(bool visible) {
    // Every row of tools the window shows, not only the first; the find bar comes back only when the user
    // asks for it, but goes with the others.
    QWidget* find_bar = window_->search_toolbar();
    // Direct children only, so a toolbar nested inside a dock or another child widget keeps its
    // own visibility.
    for (QToolBar* bar : window_->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar == find_bar && visible) continue;
        bar->setVisible(visible);
    }
}

void ViewCommands::set_full_screen(bool on) {
    router_->issue_async(cmd::VIEW_FULLSCREEN, 0, kMenuSource, {{QStringLiteral("on"), on}});
}

void ViewCommands::leave_full_screen() {
    if (window_ && window_->isFullScreen()) set_full_screen(false);
}

void ViewCommands::rotate_current_page(bool clockwise) {
    const viewer::ViewerWidget* active = window_->viewer();
    // The fallback page 0 is never turned: without a viewer rotate_page() stops at its own check
    // and shows the notice.
    rotate_page(active ? active->current_page() : 0, clockwise);
}

void ViewCommands::rotate_page(int page, bool clockwise) {
    viewer::ViewerWidget* active = window_ ? window_->viewer() : nullptr;
    if (!active || !active->has_document()) {
        tell(QCoreApplication::translate("ViewCommands", "Open a document first"));
        return;
    }
    const int tab = active->tab_id();
    // A refused turn returns before the push, so the history holds no step for a change that did
    // not happen.
    if (!turn_page(router_, tab, page, clockwise)) {
        tell(QCoreApplication::translate("ViewCommands", "This page cannot be rotated"));
        return;
    }
    // A step of the tab's history: undo turns the page back, redo turns it again.
    const QVariantMap on_page{{payload_keys::kPage, page}};
    // For a clockwise turn of page 0, `back` is PAGE_ROTATE_L and `again` is PAGE_ROTATE_R, both
    // carrying page 0, while the label counts from one and reads "Rotate page 1".
    const RoutedStep::Command back{clockwise ? cmd::PAGE_ROTATE_L : cmd::PAGE_ROTATE_R, on_page};
    const RoutedStep::Command again{clockwise ? cmd::PAGE_ROTATE_R : cmd::PAGE_ROTATE_L, on_page};
    active->annotation_history().push(
        std::make_unique<RoutedStep>(router_, tab, back, again,
                                     QStringLiteral("Rotate page %1").arg(page + 1)),
        active->annotation_layer());
}

void ViewCommands::tell(const QString& text) const {
    if (window_ && window_->status_bar())
        window_->status_bar()->show_message(text, statusbar::StatusBar::kNoticeMs);
}

}  // namespace pelmar::ui::main_window
