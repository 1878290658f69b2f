// The window-level wiring of the sidebar (thumbnails and comment list), the find panel and the settings
// dialog.
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

#include <memory>

#include "support/ui_state/state_manager.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/comment_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/search_handler.h"
#include "handlers/settings_handler.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window/comment_commands.h"
#include "ui/main_window/comments_entries.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/tab_state.h"
#include "ui/main_window/view_commands.h"
#include "ui/menu/context_menu.h"
#include "ui/main_window/wire_manager.h"
#include "ui/main_window/wire_support.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/list_keys.h"
#include "ui/panels/search_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/comment_notes.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/annotation_conversion.h"

namespace pelmar::ui {
namespace {

constexpr CommandId kViewSearch = 310;
constexpr CommandId kEditFindNext = 237;
constexpr CommandId kEditFindPrev = 238;

// Where the viewer's comment `id` is ("page", "rect"): how the comment handler finds a comment that came with
// the file.
QVariantMap where_of(viewer::ViewerWidget* v, int id) {
    const viewer::AnnotationView* view = v ? v->annotation_layer().find(id) : nullptr;
    return view ? viewer::document_place(*view) : QVariantMap();
}

}  // namespace

void UiWireManager::refill_comment_list() {
    // Many changes in one turn of the event loop (a load's annotations, an import, an undo of several) fill
    // the list once.
    if (comment_list_refill_pending_) return;
    comment_list_refill_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        comment_list_refill_pending_ = false;
        panels::SidebarPanel* sidebar = window_ ? window_->sidebar() : nullptr;
        panels::CommentPanel* panel = sidebar ? sidebar->comment_panel() : nullptr;
        if (!panel) return;
        QListWidget* list = panel->list();
        const QListWidgetItem* current = list ? list->currentItem() : nullptr;
        const int current_id = current ? current->data(Qt::UserRole).toInt() : -1;
        panel->clear();
        viewer::ViewerWidget* v = active_viewer();
        if (!v) return;
        for (const viewer::AnnotationView& view :
             main_window::list_entries_in_page_order(v->annotation_layer())) {
            // A comment without an author (/T) is shown without one, never under a made-up name.
            panel->add_comment(view.id, view.page + 1, view.type, view.author, view.contents);
        }
        // The entry the user went to stays the current one.
        const int row = list && current_id >= 0 ? panels::find_row_by_key(*list, current_id) : -1;
        if (row >= 0) list->setCurrentRow(row);
    });
}

void UiWireManager::wire_panels(MainWindow* window) {
    panels::SidebarPanel* sidebar = window->sidebar();
    if (!sidebar) return;
    CommandRouter* router = router_;
    if (panels::ThumbnailPanel* thumbnails = sidebar->thumbnail_panel()) {
        connect(thumbnails, &panels::ThumbnailPanel::goto_page_requested, this, [router](int page) {
            router->issue_async(cmd::NAV_GOTO_PAGE, 0, QStringLiteral("ThumbnailPanel"),
                                {{QStringLiteral("page"), page}});
        });
        // A thumbnail's page menu acts on that page of the active tab, whichever page the viewer shows.
        connect(thumbnails, &panels::ThumbnailPanel::page_menu_requested, this,
                [router, window](int page, QPoint pos) {
                    const main_window::TabManager* tabs = window->tab_manager();
                    const TabState* tab = tabs ? tabs->active_tab() : nullptr;
                    if (!tab) return;
                    menu::ContextMenu menu(router, window);
                    // Its Rotate is View › Rotate's on the page clicked: the same undo step and messages.
                    menu.set_interceptor([window](CommandId id, const QVariantMap& payload) {
                        main_window::ViewCommands* view = window->view_commands();
                        if (!view || (id != cmd::PAGE_ROTATE_L && id != cmd::PAGE_ROTATE_R)) return false;
                        view->rotate_page(payload.value(QStringLiteral("page")).toInt(),
                                          id == cmd::PAGE_ROTATE_R);
                        return true;
                    });
                    menu.show_for(menu::ContextMenu::KindThumbnail, pos,
                                  {{QStringLiteral("page"), page}, {QStringLiteral("tab_id"), tab->tab_id}});
                });
    }
    panels::CommentPanel* comments = sidebar->comment_panel();
    if (!comments) return;
    // A click takes the view to the comment on its page and selects it there.
    connect(comments, &panels::CommentPanel::comment_clicked, this,
            [router](int id) { main_window::issue_comment_command(router, cmd::NAV_GOTO_ANNOTATION, id); });
    // A double click opens the note's popup in the viewer, where its text is edited: by the note, so the view
    // goes there first (the popup is placed beside the note as the view shows it).
    connect(comments, &panels::CommentPanel::comment_double_clicked, this, [this](int id) {
        viewer::ViewerWidget* v = active_viewer();
        if (!v || !main_window::bring_annotation_into_view(*v, id)) return;
        v->tools().interaction().comments().open_comment(id);
    });
    connect(comments, &panels::CommentPanel::comment_context_menu_requested, this,
            [this, router, window](int id, QPoint pos) {
                viewer::ViewerWidget* v = active_viewer();
                main_window::CommentMenuActions actions;
                actions.ask_reply = [window]() -> std::optional<QString> {
                    bool ok = false;
                    const QString text =
                        QInputDialog::getMultiLineText(window, tr("Reply"), tr("Reply:"), QString(), &ok);
                    if (!ok || text.trimmed().isEmpty()) return std::nullopt;
                    return text;
                };
                actions.open_editor = [this, id] {
                    if (viewer::ViewerWidget* active = active_viewer())
                        active->tools().interaction().comments().open_comment(id);
                };
                // Made for this request only and gone when it closes.
                const std::unique_ptr<QMenu> menu(
                    main_window::make_comment_menu(router, id, where_of(v, id), actions));
                menu->exec(pos);
            });
}

void UiWireManager::wire_find_panel(MainWindow* window) {
    auto* search = wiring::find_handler<SearchHandler>(router_, "search");
    panels::SearchPanel* panel = window->search_panel();
    toolbar::SearchToolbar* bar = window->search_toolbar();
    if (!search || !panel || !bar) return;
    using panels::SearchPanel;

    // The panel shows the search of the active tab only; a search still running in another tab stays out.
    connect(search, &SearchHandler::search_started, panel, [this, panel](const QString& query, int tab) {
        if (is_active_tab(tab)) panel->on_search_started(query);
    });
    connect(search, &SearchHandler::search_progress, panel, [this, panel](int percent, int tab) {
        if (is_active_tab(tab)) panel->on_search_progress(percent);
    });
    connect(search, &SearchHandler::hits_found, panel, [this, panel](int hit_count, int tab) {
        if (is_active_tab(tab)) panel->on_hits_found(hit_count);
    });
    connect(search, &SearchHandler::search_finished, panel, [this, panel](int hit_count, int tab) {
        if (is_active_tab(tab)) panel->on_search_finished(hit_count);
    });
    connect(search, &SearchHandler::search_cleared, panel, [this, panel](int tab) {
        if (is_active_tab(tab)) panel->on_search_cleared();
    });
    connect(search, &SearchHandler::current_hit_changed, panel,
            [this, panel](int index, const TextSearchHit& hit, int tab) {
                if (is_active_tab(tab)) panel->on_current_hit_changed(index, hit.page, hit.context);
            });
    connect(search, &SearchHandler::search_hits_ready, panel,
            [this, panel](const QList<TextSearchHit>& hits, int tab) {
                if (is_active_tab(tab)) panel->on_search_hits_ready(hits);
            });

    // Another tab's hits would be chosen in the wrong viewer: a tab switch empties the panel.
    connect(state_, &ui_state::UIStateManager::active_tab_changed, panel, &SearchPanel::on_search_cleared);

    CommandRouter* router = router_;
    connect(panel, &SearchPanel::search_requested, this,
            [router](const QString& query, bool case_sensitive, bool whole_word) {
                if (query.isEmpty()) return;
                router->issue_async(kViewSearch, 0, QStringLiteral("SearchPanel"),
                                    {{QStringLiteral("query"), query},
                                     {QStringLiteral("case"), case_sensitive},
                                     {QStringLiteral("whole"), whole_word}});
            });
    connect(panel, &SearchPanel::next_hit_requested, this,
            [router] { router->issue_async(kEditFindNext, 0, QStringLiteral("Keyboard"), {}); });
    connect(panel, &SearchPanel::prev_hit_requested, this,
            [router] { router->issue_async(kEditFindPrev, 0, QStringLiteral("Keyboard"), {}); });
    connect(panel, &SearchPanel::clear_requested, this, [router] {
        router->issue_async(kViewSearch, 0, QStringLiteral("SearchPanel"),
                            {{QStringLiteral("action"), QStringLiteral("clear")}});
    });
    // Closing the bar gives the keyboard back to the page: left to the toolkit, it would go to the next field
    // of the window (the zoom box), and PgDn would no longer page.
    connect(panel, &SearchPanel::close_requested, bar, [bar, window] {
        bar->hide_search();
        if (viewer::ViewerWidget* page = window->viewer()) page->setFocus(Qt::OtherFocusReason);
    });
    // The handler announces the chosen hit, and the per-tab wiring scrolls that tab's viewer to it.
    connect(panel, &SearchPanel::hit_selected, this, [router](int index) {
        if (auto* handler = wiring::find_handler<SearchHandler>(router, "search"))
            handler->jump_to_hit(index);
    });
}

void UiWireManager::wire_settings(MainWindow* window) {
    auto* handler = wiring::find_handler<SettingsHandler>(router_, "settings");
    if (!handler) return;
    connect(handler, &SettingsHandler::show_settings_requested, window,
            [window] { dialogs::open_settings(window); });
}

void UiWireManager::wire_comment_panel(MainWindow* window) {
    auto* handler = wiring::find_handler<CommentHandler>(router_, "comment");
    panels::SidebarPanel* sidebar = window->sidebar();
    panels::CommentPanel* comments = sidebar ? sidebar->comment_panel() : nullptr;
    if (!handler || !comments) return;
    // The list shows the active tab's comments as its viewer holds them (the file's own and new ones, pages
    // from 1); it is filled again whenever they change or another tab comes forward.
    auto refill = [this] { refill_comment_list(); };
    connect(handler, &CommentHandler::comment_added, this, refill);
    connect(handler, &CommentHandler::comment_removed, this, refill);
    connect(handler, &CommentHandler::comment_text_changed, this, refill);
    connect(handler, &CommentHandler::comment_cleared, this, refill);
    connect(state_, &ui_state::UIStateManager::active_tab_changed, this, refill);
}

void UiWireManager::wire_state_to_panels(MainWindow* window) {
    using ui_state::UIStateManager;
    panels::SidebarPanel* sidebar = window->sidebar();
    if (!sidebar) return;
    // The store announces the active tab's state only, so these follow the tab the user sees.
    if (panels::ThumbnailPanel* thumbnails = sidebar->thumbnail_panel()) {
        using panels::ThumbnailPanel;
        connect(state_, &UIStateManager::page_count_changed, thumbnails, &ThumbnailPanel::set_page_count);
        connect(state_, &UIStateManager::current_page_changed, thumbnails, &ThumbnailPanel::set_current_page);
        connect(state_, &UIStateManager::thumbnail_ready, thumbnails, &ThumbnailPanel::set_thumbnail);
        connect(state_, &UIStateManager::has_document_changed, thumbnails, &ThumbnailPanel::set_enabled);
    }
    if (panels::CommentPanel* comments = sidebar->comment_panel()) {
        using panels::CommentData;
        using panels::CommentPanel;
        connect(state_, &UIStateManager::comments_changed, comments, &CommentPanel::set_comments);
        connect(state_, &UIStateManager::comment_added, comments, [comments](const CommentData& c) {
            comments->add_comment(c.id, c.page, c.type, c.author, c.text);
        });
        connect(state_, &UIStateManager::comment_updated, comments,
                [comments](const CommentData& c) { comments->update_comment(c.id, c.text); });
        connect(state_, &UIStateManager::comment_removed, comments, &CommentPanel::remove_comment);
    }
    connect(state_, &UIStateManager::sidebar_visible_changed, sidebar, &QWidget::setVisible);
}

}  // namespace pelmar::ui
