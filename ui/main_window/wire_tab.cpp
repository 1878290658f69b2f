// The per-tab half of the wiring: handler signals to one tab's viewer, the viewer's requests to commands, its
// reports to the UI state and the status bar.
#include <QFileInfo>
#include <QVariantMap>

#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/comment_handler.h"
#include "handlers/document_handler.h"
#include "handlers/draw_handler.h"
#include "handlers/markup_handler.h"
#include "handlers/navigation_handler.h"
#include "handlers/page_handler.h"
#include "handlers/payload_keys.h"
#include "handlers/search_handler.h"
#include "handlers/text_handler.h"
#include "handlers/zoom_handler.h"
#include "ui/main_window/comments_entries.h"
#include "ui/main_window/main_window.h"
#include "ui/viewer/annotation_view.h"
#include "ui/main_window/wire_edit_handlers.h"
#include "ui/main_window/wire_manager.h"

#include <functional>
#include "ui/main_window/wire_support.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/annotation_editing.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/text_editor.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/viewer_widget_hooks.h"

namespace pelmar::ui {
namespace {

constexpr CommandId kEditCopyText = 211;
constexpr CommandId kTextReplace = 552;

viewer::AnnotationEditor& annotations_of(viewer::ViewerWidget* v) {
    return v->tools().interaction().annotations();
}

// Changes the view of annotation `id` in the viewer's layer with `change` and repaints; nothing when the
// layer holds no such view.
template <typename Change>
void change_view(viewer::ViewerWidget* v, int id, Change change) {
    viewer::AnnotationLayer& layer = v->annotation_layer();
    const viewer::AnnotationView* found = layer.find(id);
    if (!found) return;
    viewer::AnnotationView view = *found;
    change(view);
    layer.update(view);
    v->tools().hooks().refresh_annotations();
}

// One text property of a text box, by the key the text handler names it with; other keys change nothing.
void set_text_property(viewer::AnnotationView& view, const QString& key, const QVariant& value) {
    if (key == QLatin1String("font_family"))
        view.font_family = value.toString();
    else if (key == QLatin1String("font_size"))
        view.font_size = value.toInt();
    else if (key == QLatin1String("text_color"))
        view.color = QColor::fromString(value.toString());
    else if (key == QLatin1String("bold"))
        view.bold = value.toBool();
    else if (key == QLatin1String("italic"))
        view.italic = value.toBool();
    else if (key == QLatin1String("underline"))
        view.underline = value.toBool();
}

QList<viewer::SearchHighlighter::Hit> to_viewer_hits(const QList<TextSearchHit>& hits) {
    QList<viewer::SearchHighlighter::Hit> out;
    out.reserve(hits.size());
    for (const TextSearchHit& hit : hits) out.append({hit.page, hit.start, hit.length});
    return out;
}

}  // namespace

void UiWireManager::wire_tab(int tab_id, viewer::ViewerWidget* viewer) {
    if (!viewer) {
        qCWarning(ui_log()) << "[UiWireManager] wire_tab: null viewer";
        return;
    }
    if (!router_) {
        qCWarning(ui_log()) << "[UiWireManager] wire_tab: null router";
        return;
    }
    if (tab_viewers_.contains(tab_id)) {
        qCInfo(ui_log()) << "[UiWireManager] tab" << tab_id << "already wired — skip";
        return;
    }
    wire_zoom(router_, viewer);
    wire_navigation(router_, viewer);
    wire_page(viewer);
    wire_markup(router_, tab_id, viewer);
    wired_count_ += wiring::wire_draw(router_, tab_id, viewer);
    wired_count_ += wiring::wire_comment(router_, tab_id, viewer);
    wire_text(router_, tab_id, viewer);
    wire_viewer(viewer);
    wire_text_editor(viewer);
    wire_state_reports(viewer);
    wire_document(tab_id, viewer);
    if (wiring::find_handler<SearchHandler>(router_, "search")) {
        wire_search(tab_id, viewer);
        qCInfo(ui_log()) << "[UiWireManager] wired search → tab" << tab_id;
    }
    if (window_ && window_->status_bar()) {
        wire_tab_statusbar(viewer);
        qCInfo(ui_log()) << "[UiWireManager] wired statusbar → tab" << tab_id;
    }
    if (window_) {
        wire_load_progress(viewer);
        qCInfo(ui_log()) << "[UiWireManager] wired load_progress for tab" << tab_id;
    }
    tab_viewers_.insert(tab_id, viewer);
    qCInfo(ui_log()) << "[UiWireManager] wired tab" << tab_id;
}

void UiWireManager::unwire_tab(int tab_id) {
    if (tab_viewers_.remove(tab_id) > 0) qCInfo(ui_log()) << "[UiWireManager] unwired tab" << tab_id;
    forget_tab_annotations(tab_id);
}

void UiWireManager::forget_tab_annotations(int tab_id) {
    if (auto* draw = wiring::find_handler<DrawHandler>(router_, "draw")) draw->forget_tab(tab_id);
    if (auto* markup = wiring::find_handler<MarkupHandler>(router_, "markup")) markup->forget_tab(tab_id);
    if (auto* comments = wiring::find_handler<CommentHandler>(router_, "comment")) comments->forget_tab(tab_id);
}

void UiWireManager::wire_all(CommandRouter* router, viewer::ViewerWidget* viewer) {
    if (!router || !viewer) return;
    router_ = router;
    wire_zoom(router, viewer);
    wire_navigation(router, viewer);
    wire_markup(router, viewer->tab_id(), viewer);
    wire_text(router, viewer->tab_id(), viewer);
    wired_ = true;
}

void UiWireManager::unwire_all() {
    wired_ = false;
    wired_count_ = 0;
}

void UiWireManager::wire_zoom(CommandRouter* router, viewer::ViewerWidget* viewer) {
    auto* handler = wiring::find_handler<ZoomHandler>(router, "zoom");
    if (!handler) return;
    // The zoom handler works on the active tab's state: its results are for the active viewer only.
    const auto active = active_check(viewer);
    connect(handler, &ZoomHandler::zoom_changed, viewer, [active, viewer](double factor, const QString&) {
        if (active()) viewer->on_zoom_changed(factor);
    });
    connect(handler, &ZoomHandler::fit_width_requested, viewer, [active, viewer] {
        if (active()) viewer->apply_fit_width();
    });
    connect(handler, &ZoomHandler::fit_page_requested, viewer, [active, viewer] {
        if (active()) viewer->apply_fit_page();
    });
    wired_count_ += 3;
}

void UiWireManager::wire_navigation(CommandRouter* router, viewer::ViewerWidget* viewer) {
    auto* handler = wiring::find_handler<NavigationHandler>(router, "navigation");
    if (!handler) return;
    // A navigation command names its tab (or means the active one): only that tab's viewer moves.
    auto concerns = [handler, viewer] { return handler->command_tab() == viewer->tab_id(); };
    connect(handler, &NavigationHandler::scroll_changed, viewer, [concerns, viewer](QPointF scroll) {
        if (concerns()) viewer->on_scroll_changed(scroll);
    });
    connect(handler, &NavigationHandler::scroll_to_page_requested, viewer, [concerns, viewer](int page) {
        if (concerns()) viewer->scroll_to_page(page);
    });
    connect(handler, &NavigationHandler::annotation_requested, viewer, [concerns, viewer](int id) {
        if (concerns()) main_window::bring_annotation_into_view(*viewer, id);
    });
    wired_count_ += 3;
}

// Markup of another tab never reaches this viewer: every markup signal names the tab it was written in.
std::function<bool()> UiWireManager::active_check(const viewer::ViewerWidget* viewer) {
    // Connections live as long as the viewer; the wiring object may go first (window torn down), so the
    // check holds it weakly.
    return [self = QPointer<UiWireManager>(this), viewer] { return self && self->is_active(viewer); };
}

void UiWireManager::wire_page(viewer::ViewerWidget* viewer) {
    auto* handler = wiring::find_handler<PageHandler>(router_, "page");
    if (!handler) return;
    // Page commands act on the active tab's document: its viewer drops the turned page's images and turns
    // what it draws over the page.
    connect(handler, &PageHandler::page_rotated, viewer,
            [active = active_check(viewer), viewer](int page, int degrees) {
                if (active()) viewer->on_page_rotated(page, degrees);
            });
}

void UiWireManager::wire_markup(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer) {
    auto* handler = wiring::find_handler<MarkupHandler>(router, "markup");
    if (!handler) return;
    connect(handler, &MarkupHandler::markup_added, viewer,
            [tab_id, viewer](int id, int page, const QString& type, const QRectF& rect, const QString& color,
                             int opacity, int parent_shape_id, int tab, int document_id) {
                if (tab == tab_id)
                    annotations_of(viewer).on_annotation_added(id, document_id, page, type, rect, color,
                                                               opacity, parent_shape_id);
            });
    connect(handler, &MarkupHandler::multiline_markup_added, viewer,
            [tab_id, viewer](int id, int page, const QString& type, const QList<QRectF>& rects,
                             const QString& color, int opacity, int tab, const QList<int>& document_ids) {
                if (tab == tab_id)
                    annotations_of(viewer).on_multiline_annotation_added(id, document_ids, page, type, rects,
                                                                         color, opacity);
            });
    connect(handler, &MarkupHandler::markup_cleared, viewer, [tab_id, viewer](int page, int tab) {
        if (tab == tab_id) annotations_of(viewer).on_annotations_cleared(page);
    });
    connect(handler, &MarkupHandler::markup_batch_added, viewer,
            [tab_id, viewer](const QList<MarkupHandler::MarkupGroup>& groups, const QString& type,
                             const QString& color, int opacity, int tab) {
                if (tab != tab_id) return;
                QList<viewer::AnnotationView> views;
                for (const MarkupHandler::MarkupGroup& g : groups) {
                    viewer::AnnotationView v;
                    v.id = g.id;
                    v.document_ids = g.document_ids;
                    v.page = g.page;
                    v.type = type;
                    v.rects = g.rects;
                    v.rect = MarkupHandler::union_of(g.rects);
                    v.color = QColor::fromString(color);
                    v.opacity = opacity;
                    views.append(v);
                }
                annotations_of(viewer).on_annotation_batch_added(views, tr("Highlight Paragraphs"));
            });
    wired_count_ += 3;
}

void UiWireManager::wire_text(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer) {
    auto* handler = wiring::find_handler<TextHandler>(router, "text");
    if (!handler) return;
    connect(handler, &TextHandler::text_properties_changed, viewer,
            [tab_id, viewer](const TextProperties& props, int tab) {
                if (tab != tab_id) return;
                change_view(viewer, props.id, [&props](viewer::AnnotationView& view) {
                    view.font_family = props.font_family;
                    view.font_size = props.font_size;
                    view.color = props.text_color;
                    view.bold = props.bold;
                    view.italic = props.italic;
                    view.underline = props.underline;
                });
            });
    connect(handler, &TextHandler::text_property_changed, viewer,
            [tab_id, viewer](int id, const QString& key, const QVariant& value, int tab) {
                if (tab != tab_id) return;
                change_view(viewer, id,
                            [&](viewer::AnnotationView& view) { set_text_property(view, key, value); });
            });
    wired_count_ += 2;
}

// Each viewer receives its own tab's hit list once; a search in another tab leaves it alone.
void UiWireManager::wire_search(int tab_id, viewer::ViewerWidget* viewer) {
    auto* handler = wiring::find_handler<SearchHandler>(router_, "search");
    if (!handler) return;
    connect(handler, &SearchHandler::search_hits_ready, viewer,
            [tab_id, viewer](const QList<TextSearchHit>& hits, int tab) {
                if (tab == tab_id) viewer->tools().interaction().on_search_hits(to_viewer_hits(hits));
            });
    // The search read the first hit's page already: the viewer marks the hit from that text.
    connect(handler, &SearchHandler::page_text_read, viewer,
            [tab_id, viewer](const std::shared_ptr<pelmar::ui::viewer::TextLayer>& text, int tab) {
                if (tab == tab_id) viewer->text_layers().adopt(text);
            });
    connect(handler, &SearchHandler::current_hit_changed, viewer,
            [tab_id, viewer](int index, const TextSearchHit& hit, int tab) {
                if (tab != tab_id) return;
                viewer->tools().interaction().on_search_current_changed(index);
                if (hit.page >= 0) viewer->scroll_to_hit_chars(hit.page, hit.start, hit.length);
            });
    connect(handler, &SearchHandler::search_cleared, viewer, [tab_id, viewer](int tab) {
        if (tab == tab_id) viewer->tools().interaction().on_search_cleared();
    });
}

void UiWireManager::wire_viewer(viewer::ViewerWidget* viewer) {
    CommandRouter* router = router_;
    connect(viewer, &viewer::ViewerWidget::goto_page_requested, this, [router](int page) {
        router->issue_async(cmd::NAV_GOTO_PAGE, 0, QStringLiteral("Viewer"), {{payload_keys::kPage, page}});
    });
    connect(viewer, &viewer::ViewerWidget::page_navigation_requested, this, [router](int delta) {
        router->issue_async(delta >= 1 ? cmd::VIEW_NEXT_PAGE : cmd::VIEW_PREV_PAGE, 0,
                            QStringLiteral("Mouse"), {});
    });
    connect(viewer, &viewer::ViewerWidget::copy_text_requested, this, [router](const QString& text) {
        router->issue_async(kEditCopyText, 0, QStringLiteral("Viewer"), {{payload_keys::kText, text}});
    });
}

// The inline editor's commit replaces the characters it was opened on: the length goes with the text, so
// the edit replaces the old run instead of inserting before it.
void UiWireManager::wire_text_editor(viewer::ViewerWidget* viewer) {
    viewer::TextEditor* editor = viewer->tools().interaction().text_editor();
    if (!editor) return;
    CommandRouter* router = router_;
    connect(editor, &viewer::TextEditor::text_committed, this,
            [router](int page, int start, int length, const QString& text) {
                router->issue_async(kTextReplace, 0, QStringLiteral("TextEditor"),
                                    {{payload_keys::kPage, page},
                                     {QStringLiteral("start"), start},
                                     {QStringLiteral("length"), length},
                                     {payload_keys::kText, text}});
            });
}

void UiWireManager::wire_state_reports(viewer::ViewerWidget* viewer) {
    if (!state_) return;
    // Only the active tab's viewer speaks for the store; a background tab's viewer changes nothing.
    connect(viewer, &viewer::ViewerWidget::zoom_changed, this, [this, viewer](double factor) {
        if (active_viewer() != viewer) return;
        ui_state::UIStatePatch patch;
        patch.zoom_factor = factor;
        patch.zoom_label = QStringLiteral("%1%").arg(qRound(factor * 100.0));
        state_->update(patch);
    });
    connect(viewer, &viewer::ViewerWidget::current_page_derived, this, [this, viewer](int page) {
        if (active_viewer() != viewer) return;
        ui_state::UIStatePatch patch;
        patch.current_page = page;
        state_->update(patch);
    });
    // A page the viewer has drawn gives its thumbnail at once, without a second render of the same page.
    connect(viewer, &viewer::ViewerWidget::page_image_ready, this,
            [this, viewer](int page, const QPixmap& pixmap, quint64 revision) {
                if (active_viewer() != viewer || !window_) return;
                if (panels::SidebarPanel* sidebar = window_->sidebar())
                    sidebar->thumbnail_panel()->offer_page_image(viewer->bridge(), page, pixmap, revision);
            });
    // Nor a render of its own while the viewer draws that page for its viewport: the image is there within one
    // render. An image on its way only for the margin around the view, or as a prefetch (which waits until the
    // user has been still a quarter second), is not waited for: the thumbnail is on screen, so it goes first,
    // and that image finds the icon made when it comes.
    connect(viewer, &viewer::ViewerWidget::page_image_coming, this, [this, viewer](int page, bool coming) {
        if (active_viewer() != viewer || !window_) return;
        if (coming && !viewer->render_cache().drawing_for_viewport(page)) return;
        if (panels::SidebarPanel* sidebar = window_->sidebar())
            sidebar->thumbnail_panel()->await_page_image(viewer->bridge(), page, coming);
    });
}

void UiWireManager::wire_document(int tab_id, viewer::ViewerWidget* viewer) {
    auto* documents = wiring::find_handler<DocumentHandler>(router_, "document");
    if (!documents) {
        qCWarning(ui_log()) << "[UiWireManager] DocumentHandler NOT FOUND";
        return;
    }
    qCInfo(ui_log()) << "[UiWireManager] connecting document signals to tab" << tab_id;
    QPointer<viewer::ViewerWidget> guarded(viewer);
    CommandRouter* router = router_;
    connect(documents, &DocumentHandler::document_opened, this,
            [tab_id, guarded, router](const QString& path, int pages, int opened_tab) {
                if (opened_tab != tab_id || !guarded) return;
                qCInfo(ui_log()) << "[UiWireManager] tab" << tab_id << "→ render:" << path;
                guarded->on_document_opened(path, pages);
                auto* markup = wiring::find_handler<MarkupHandler>(router, "markup");
                IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab_id);
                if (!markup || !bridge) return;
                markup->set_bridge(bridge);
                qCInfo(ui_log()) << "[UiWireManager] MarkupHandler bridge:"
                                 << "tab=" << tab_id << "open=" << (bridge->is_open() ? "true" : "false");
            });
    connect(documents, &DocumentHandler::document_closed, viewer, [tab_id, viewer](int closed_tab) {
        if (closed_tab != tab_id) return;
        qCInfo(ui_log()) << "[UiWireManager] tab" << tab_id << "→ document closed";
        viewer->on_document_closed();
    });
}

void UiWireManager::wire_tab_statusbar(viewer::ViewerWidget* viewer) {
    statusbar::StatusBar* bar = window_->status_bar();
    // The status bar shows the active tab: a background tab's viewer reports nothing to it.
    const auto active = active_check(viewer);
    auto show_page = [active, bar, viewer] {
        if (active()) bar->set_page_info(viewer->current_page(), viewer->page_count());
    };
    connect(viewer, &viewer::ViewerWidget::current_page_derived, bar, show_page);
    // Pages inserted or deleted change the total at once, not with the next scroll.
    connect(viewer, &viewer::ViewerWidget::page_count_changed, bar, show_page);
    connect(viewer, &viewer::ViewerWidget::zoom_changed, bar, [active, bar](double factor) {
        if (active()) bar->set_zoom_label(wiring::percent_label(factor));
    });
    connect(viewer, &viewer::ViewerWidget::document_state_changed, bar,
            [active, bar, viewer](bool has_document) {
                if (!active()) return;
                if (!has_document) {
                    bar->set_file_name(QString());
                    bar->set_page_info(0, 0);
                    bar->set_zoom_label(QStringLiteral("100%"));
                    return;
                }
                // The viewer reads the bridge registered for its tab.
                const IPdfBridge* bridge = BridgeManager::instance().get_by_tab(viewer->tab_id());
                const QString path = bridge ? bridge->current_path() : QString();
                if (!path.isEmpty()) bar->set_file_name(QFileInfo(path).fileName());
                bar->set_page_info(viewer->current_page(), viewer->page_count());
            });
    connect(viewer, &viewer::ViewerWidget::text_selection_changed, bar,
            [active, bar](int char_count, const QString&) {
                if (active() && char_count >= 1)
                    bar->show_message(UiWireManager::tr("Selected %1 chars").arg(char_count), 1500);
            });
}

void UiWireManager::wire_load_progress(viewer::ViewerWidget* viewer) {
    MainWindow* window = window_;
    connect(viewer, &viewer::ViewerWidget::load_progress, window, &MainWindow::on_open_progress);
    connect(viewer, &viewer::ViewerWidget::load_in_background, window, &MainWindow::on_open_in_background);
    connect(viewer, &viewer::ViewerWidget::load_finished, window, &MainWindow::on_open_finished);
    connect(viewer, &viewer::ViewerWidget::load_finished, this, [this] { refill_comment_list(); });
    // Highlights, shapes and ink come and go through many tools, the eraser and undo: the comment list
    // follows the viewer's annotations themselves (a load's own are listed once it has finished).
    viewer->annotation_layer().set_change_listener([self = QPointer<UiWireManager>(this), viewer] {
        if (self && self->is_active(viewer) && !viewer->is_loading()) self->refill_comment_list();
    });
}

}  // namespace pelmar::ui
