// The wiring of document-operation outcomes: page-list results as status texts with a viewer refresh, open
// and save failures with their reason, and opened files into the recent list.
#include <QHash>
#include <memory>

#include "support/logging/log_categories.h"
#include "handlers/document_handler.h"
#include "handlers/document_ops_handler.h"
#include "handlers/draw_handler.h"
#include "handlers/page_handler.h"
#include "handlers/page_remap.h"
#include "ui/main_window/bookmark_manager.h"
#include "ui/main_window/document_notices.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/tab_state.h"
#include "ui/main_window/wire_manager.h"
#include "ui/main_window/wire_support.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui {
namespace {

constexpr int kResultMs = 3000;
constexpr int kErrorMs = 5000;
// A document shown from a repaired copy: said long enough to be read once the first page is up.
constexpr int kRepairedNoteMs = 20000;

// "1 page" or "N pages", for the outcome texts below.
QString pages_text(int count) {
    return count == 1 ? UiWireManager::tr("1 page") : UiWireManager::tr("%1 pages").arg(count);
}

}  // namespace

void UiWireManager::wire_document_ops(MainWindow* window) {
    auto* ops = wiring::find_handler<DocumentOpsHandler>(router_, "document_ops");
    if (!window || !ops) return;

    // After a change of the page list everything shown by page follows: the viewer's layout, page images and
    // total, the thumbnails and the outline's targets.
    auto refresh = [this, window] {
        viewer::ViewerWidget* v = active_viewer();
        if (!v) return;
        v->on_page_list_changed();
        v->render_cache().clear();
        v->invalidate_all_layers();
        v->viewport()->update();
        if (panels::SidebarPanel* sidebar = window->sidebar()) sidebar->thumbnail_panel()->refresh_pages();
        if (main_window::BookmarkManager* bookmarks = window->bookmark_manager();
            bookmarks && v->has_document())
            bookmarks->load_from_bridge();
    };

    // Everything kept by page index follows the pages of the tab whose list changed: the viewer's annotations,
    // history and marks, the draw handler's strokes, and the comment list that shows them by page.
    auto* draw = wiring::find_handler<DrawHandler>(router_, "draw");
    auto remap = [this, window, draw](int tab, const PageRemap& remap) {
        main_window::TabManager* tabs = window->tab_manager();
        const TabState* state = tabs ? (tab > 0 ? tabs->find_tab(tab) : tabs->active_tab()) : nullptr;
        if (state && state->viewer) state->viewer->on_pages_remapped(remap);
        if (draw && state) draw->remap_pages(state->tab_id, remap);
        refill_comment_list();
    };
    connect(ops, &DocumentOpsHandler::pages_remapped, this, remap);
    if (auto* pages = wiring::find_handler<PageHandler>(router_, "page"))
        connect(pages, &PageHandler::pages_remapped, this, remap);

    if (statusbar::StatusBar* bar = window->status_bar()) {
        auto show = [bar](bool ok, const QString& done, const char* failed) {
            bar->show_message(ok ? done : UiWireManager::tr(failed), kResultMs);
        };
        connect(ops, &DocumentOpsHandler::extract_finished, bar,
                [show](bool ok, const QString& out, int count) {
                    show(ok, tr("Extracted %1 → %2").arg(pages_text(count)).arg(out), QT_TR_NOOP("Extract failed"));
                });
        connect(ops, &DocumentOpsHandler::delete_pages_finished, bar, [show](bool ok, int count) {
            show(ok, tr("Deleted %1").arg(pages_text(count)), QT_TR_NOOP("Delete failed"));
        });
        connect(ops, &DocumentOpsHandler::merge_finished, bar,
                [show](bool ok, const QString& out, int total) {
                    show(ok, tr("Merged %1 → %2").arg(pages_text(total)).arg(out), QT_TR_NOOP("Merge failed"));
                });
        connect(ops, &DocumentOpsHandler::split_finished, bar,
                [show](bool ok, const QString& dir, int count) {
                    show(ok, tr("Split %1 → %2").arg(pages_text(count)).arg(dir), QT_TR_NOOP("Split failed"));
                });
        connect(ops, &DocumentOpsHandler::insert_finished, bar, [show](bool ok, int at, int count) {
            show(ok, tr("Inserted %1 at %2").arg(pages_text(count)).arg(at + 1), QT_TR_NOOP("Insert failed"));
        });
        connect(ops, &DocumentOpsHandler::move_finished, bar, [show](bool ok, int from, int to) {
            show(ok, tr("Moved page %1 → %2").arg(from + 1).arg(to + 1), QT_TR_NOOP("Move failed"));
        });
        connect(ops, &DocumentOpsHandler::duplicate_finished, bar, [show](bool ok, int page) {
            show(ok, tr("Duplicated page %1").arg(page + 1), QT_TR_NOOP("Duplicate failed"));
        });
        connect(ops, &DocumentOpsHandler::crop_finished, bar, [show](bool ok, int count) {
            show(ok, tr("Cropped %1").arg(pages_text(count)), QT_TR_NOOP("Crop failed"));
        });
        connect(ops, &DocumentOpsHandler::doc_op_error, bar,
                [bar](const QString& msg) { bar->show_message(msg, kErrorMs); });
    }

    connect(ops, &DocumentOpsHandler::delete_pages_finished, this, [refresh](bool ok, int) {
        if (ok) refresh();
    });
    connect(ops, &DocumentOpsHandler::insert_finished, this, [refresh](bool ok, int, int) {
        if (ok) refresh();
    });
    connect(ops, &DocumentOpsHandler::move_finished, this, [refresh](bool ok, int, int) {
        if (ok) refresh();
    });
    connect(ops, &DocumentOpsHandler::duplicate_finished, this, [refresh](bool ok, int) {
        if (ok) refresh();
    });
    connect(ops, &DocumentOpsHandler::crop_finished, this, [refresh](bool ok, int) {
        if (ok) refresh();
    });

    // The page handler's commands (the page menu, View › Rotate and their undo) change the same list.
    if (auto* pages = wiring::find_handler<PageHandler>(router_, "page")) {
        connect(pages, &PageHandler::page_inserted, this, refresh);
        connect(pages, &PageHandler::page_deleted, this, refresh);
        // A turned page keeps its place and the viewer turns it itself; its thumbnail is drawn again.
        connect(pages, &PageHandler::page_rotated, this, [window] {
            if (panels::SidebarPanel* sidebar = window->sidebar()) sidebar->thumbnail_panel()->refresh_pages();
        });
    }

    auto* documents = wiring::find_handler<DocumentHandler>(router_, "document");
    menu::FileMenu* file = window->main_menu() ? window->main_menu()->file_menu() : nullptr;
    // A document read from a repaired copy is saved under a name the user gives: Save asks as Save As does.
    // Queued: the chooser opens once the save command has answered.
    if (documents && file)
        connect(documents, &DocumentHandler::name_needed_to_save, file, &menu::FileMenu::save_as_dialog,
                Qt::QueuedConnection);
    // The recent list is written through to the settings file with a disk sync (about 10 ms), which the opened
    // document's first page need not wait for: queued, and a document opened at start joins the list once the
    // first view is on screen (nobody opens the menu before).
    if (documents && file)
        connect(
            documents, &DocumentHandler::document_opened, file,
            [file, window](const QString& path, int, int) {
                if (window->start_up_finished()) {
                    file->add_recent_file(path);
                    return;
                }
                connect(
                    window, &MainWindow::first_view_shown, file, [file, path] { file->add_recent_file(path); },
                    Qt::SingleShotConnection);
            },
            Qt::QueuedConnection);
    // A document opened into the tab the user sees replaces the one before in the same tab: the thumbnails
    // show its pages (the count may be the same, so the list alone would not change; the outline follows the
    // document state on its own).
    if (documents)
        connect(
            documents, &DocumentHandler::document_opened, window,
            [this, window](const QString&, int, int tab_id) {
                viewer::ViewerWidget* v = active_viewer();
                if (!v || v->tab_id() != tab_id) return;
                if (panels::SidebarPanel* sidebar = window->sidebar()) sidebar->thumbnail_panel()->refresh_pages();
            },
            Qt::QueuedConnection);
}

// An open or save that fails says why: the handler's text ("File not found", "Failed to open: <path>
// (password-protected)", the save's reason) in the status bar beside the red "Failed", and in a box that stays
// (DocumentNotices). A save's note (no changes to save; signatures that do not cover the saved changes) shows
// in the status bar too.
void UiWireManager::wire_document_failures(MainWindow* window) {
    auto* documents = wiring::find_handler<DocumentHandler>(router_, "document");
    statusbar::StatusBar* bar = window ? window->status_bar() : nullptr;
    if (!documents || !bar) return;
    connect(documents, &DocumentHandler::open_finished, bar, [bar](bool success, const QString& error) {
        if (success || error.isEmpty()) return;
        qCWarning(ui_log()) << "[UiWireManager] document command failed:" << error;
        bar->show_message(error, kErrorMs);
    });
    connect(documents, &DocumentHandler::save_note, bar,
            [bar](const QString& text) { bar->show_message(text, kErrorMs); });
    // A save says it is under way for as long as it is; its end takes the text away unless something newer
    // was said meanwhile (its outcome follows).
    auto under_way = std::make_shared<QHash<int, QString>>();
    connect(documents, &DocumentHandler::save_started, bar, [bar, under_way](const QString& text, int tab) {
        under_way->insert(tab, text);
        bar->show_message(text, 0);
    });
    connect(documents, &DocumentHandler::save_ended, bar, [bar, under_way](int tab, bool) {
        const QString text = under_way->take(tab);
        if (!text.isEmpty() && bar->currentMessage() == text) bar->clearMessage();
    });
    connect(documents, &DocumentHandler::open_note, bar,
            [bar](const QString& text) { bar->show_message(text, kRepairedNoteMs); });
    connect(documents, &DocumentHandler::open_given_up, bar,
            [bar](const QString& text) { bar->show_message(text, statusbar::StatusBar::kNoticeMs); });
    // What must not pass in two seconds (a file that did not open, a save that failed or found another
    // writer's file) is also told in a box that stays until the user closes it.
    new main_window::DocumentNotices(documents, router_, window->tab_manager(),
                                     window->main_menu() ? window->main_menu()->file_menu() : nullptr, window);
}

}  // namespace pelmar::ui
