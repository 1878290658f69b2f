// Scrolling, zoom, page tracking and jumps of the viewer.
#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/detail/idle_heap_release.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "handlers/location_brain.h"
#include "ui/viewer/coordinate_map.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/rotation_handler.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/viewer_widget_hooks.h"

namespace pelmar::ui::viewer {

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;
constexpr int kScrollStep = 20;
constexpr double kFitMargin = 40;

bool fuzzy_equal(double a, double b) {
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzy_equal(QPointF a, QPointF b) {
    return fuzzy_equal(a.x(), b.x()) && fuzzy_equal(a.y(), b.y());
}

bool is_two_page_mode(int mode) {
    return mode >= PageLayout::TwoPage && mode <= PageLayout::TwoFacingContinuous;
}

}  // namespace

QPointF ViewerWidget::max_scroll() const {
    const QSizeF total = page_layout_->total_size();
    const QSize vp = viewport_size();
    const double max_x =
        is_two_page_mode(page_layout_->mode()) ? 0 : std::max(0.0, total.width() - vp.width());
    const double max_y = std::max(0.0, total.height() - vp.height());
    return {max_x, max_y};
}

double ViewerWidget::page_top(int page) const {
    return page_layout_->page_info(page).pos.y();
}

void ViewerWidget::set_zoom(double zoom) {
    if (zoom <= 0 || fuzzy_equal(zoom, zoom_)) return;
    pending_zoom_ = zoom;
    const bool in_burst = zoom_timer_.isActive();
    // Every step restarts the window: steps that follow one another closer than that are one burst.
    zoom_timer_.start();
    // One step (Fit Page, a zoom key) shows at once; the steps of a burst (a turned wheel, a held key) after
    // its first are taken together once it ends, so the pages are laid out and drawn once for all of them.
    if (!in_burst) apply_pending_zoom();
}

void ViewerWidget::apply_pending_zoom() {
    const int fit_page = std::exchange(fit_page_target_, -1);
    if (fit_page >= 0) {
        apply_zoom(pending_zoom_, fit_page);
        show_whole_page(fit_page);
        return;
    }
    if (fuzzy_equal(pending_zoom_, zoom_)) return;
    zoom_anchor_ = mapFromGlobal(QCursor::pos());
    zoom_anchor_set_ = true;
    on_zoom_changed(pending_zoom_);
}

double ViewerWidget::zoom_target() const {
    return zoom_timer_.isActive() && !fuzzy_equal(pending_zoom_, zoom_) ? pending_zoom_ : zoom_;
}

void ViewerWidget::step_zoom_to(double zoom) {
    fit_page_target_ = -1;
    if (zoom_timer_.isActive() && fuzzy_equal(zoom, zoom_)) {
        zoom_timer_.stop();
        pending_zoom_ = zoom_;
        return;
    }
    set_zoom(zoom);
}

void ViewerWidget::set_zoom_anchor(const QPoint& widget_point) {
    zoom_anchor_ = widget_point;
    zoom_anchor_set_ = true;
}

void ViewerWidget::on_zoom_changed(double factor) {
    apply_zoom(factor, -1);
}

void ViewerWidget::apply_zoom(double factor, int whole_page) {
    if (factor <= 0) return;
    const double next = std::clamp(factor, kMinZoom, kMaxZoom);
    if (fuzzy_equal(next, zoom_)) return;
    const double old = zoom_;
    zoom_ = next;
    zoomed_in_ = next > old;
    engine::note_foreground_activity();
    // The images drawn at the zoom left were four times the size of those to come, or more.
    if (painted_zoom_ > 0 && next <= painted_zoom_ / 2) pelmar::detail::IdleHeapRelease::shared().note_zoomed_out();
    page_layout_->set_zoom(zoom_);
    if (whole_page >= 0 && whole_page < page_count_) {
        zoom_anchor_set_ = false;
        scroll_ = whole_page_scroll(whole_page);
    } else if (zoom_anchor_set_) {
        zoom_anchor_set_ = false;
        const QPointF anchor(zoom_anchor_);
        scroll_ = (scroll_ + anchor) / old * zoom_ - anchor;
    } else {
        scroll_ = scroll_ * (zoom_ / old);
    }
    clamp_scroll();
    coordinate_map_->set_zoom(zoom_);
    coordinate_map_->set_scroll(scroll_);
    coordinate_map_->set_viewport_width(viewport()->width());
    if (tab_id_ > 0) {
        LocationBrain::instance().set_zoom(tab_id_, zoom_);
        LocationBrain::instance().set_scroll(tab_id_, scroll_);
    }
    scroll_sync_guard_ = true;
    update_scrollbars();
    scroll_sync_guard_ = false;
    sync_scrollbar_values();
    invalidate_all_layers();
    viewport()->update();
    request_painted_pages();
    emit zoom_changed(zoom_);
}

void ViewerWidget::apply_fit_width() {
    if (page_count_ <= 0 || !bridge_) return;
    const QSizeF page = bridge_->page_size(current_page_);
    if (page.width() <= 0) return;
    set_zoom(std::clamp((width() - kFitMargin) / page.width(), kMinZoom, kMaxZoom));
}

double ViewerWidget::fit_page_zoom(QSizeF size_pt) const {
    if (size_pt.width() <= 0 || size_pt.height() <= 0) return 0;
    const double z =
        std::min((height() - kFitMargin) / size_pt.height(), (width() - kFitMargin) / size_pt.width());
    return std::clamp(z, kMinZoom, kMaxZoom);
}

void ViewerWidget::apply_fit_page() {
    if (page_count_ <= 0 || !bridge_) return;
    const double next = fit_page_zoom(bridge_->page_size(current_page_));
    if (next <= 0) return;
    // The whole page is the point: once the zoom applies, the view goes to the page instead of keeping the
    // point under the pointer (which would cut the page's top off).
    fit_page_target_ = current_page_;
    if (fuzzy_equal(next, zoom_)) {
        zoom_timer_.stop();
        show_whole_page(std::exchange(fit_page_target_, -1));
        return;
    }
    set_zoom(next);
}

QPointF ViewerWidget::whole_page_scroll(int page, double scale) const {
    const PageLayout::PageInfo info = page_layout_->page_info(page);
    const QPointF pos = info.pos * scale;
    const QSizeF size = info.size * scale;
    const QSize vp = viewport_size();
    return {pos.x() + size.width() / 2 - vp.width() / 2.0, pos.y() - std::max(0.0, (vp.height() - size.height()) / 2)};
}

void ViewerWidget::prefetch_fit_page_view() {
    const QList<QSizeF>& sizes = page_layout_->page_sizes();
    if (current_page_ < 0 || current_page_ >= sizes.size()) return;
    // Fit Page reads the page's size unturned by the view, as the engine gives it.
    const int turn = rotation_->rotation(current_page_);
    const QSizeF unturned = turn == 90 || turn == 270 ? sizes[current_page_].transposed() : sizes[current_page_];
    const double fit = fit_page_zoom(unturned);
    // Only after a zoom in: a reader paging an album at its zoom passes large pages that Fit Page would show
    // far smaller, and nobody asked to look closer.
    if (!zoomed_in_ || fit <= 0 || zoom_ < 2 * fit) return;
    // The layout scales with the zoom: the pages shown are those meeting the viewport once the page stands
    // whole in it, the scroll kept within its range, as Fit Page leaves it.
    const double scale = fit / zoom_;
    const double vp_height = viewport_size().height();
    const double bottom = std::max(0.0, page_layout_->total_size().height() * scale - vp_height);
    const double top = std::clamp(whole_page_scroll(current_page_, scale).y(), 0.0, bottom);
    QList<int> pages;
    qint64 bytes = 0;
    const int per_row = page_layout_->pages_per_row();
    const int first = page_layout_->mode() == PageLayout::Single ? current_page_ : current_page_ - 2 * per_row;
    const int last = page_layout_->mode() == PageLayout::Single ? current_page_ : current_page_ + 2 * per_row;
    for (int page = std::max(first, 0); page <= std::min(last, int(sizes.size()) - 1); ++page) {
        const PageLayout::PageInfo info = page_layout_->page_info(page);
        const double page_top = info.pos.y() * scale;
        if (page_top >= top + vp_height || page_top + info.size.height() * scale <= top) continue;
        // A page Fit Page draws in tiles gets those of the part on screen then: nothing to draw ahead.
        if (PagePainter::is_tiled(sizes[page], fit)) return;
        pages.append(page);
        bytes += PagePainter::whole_page_bytes(sizes[page], fit);
    }
    render_cache_->prefetch_ahead(RenderCache::Ahead::WayBack, pages, fit, bytes);
}

void ViewerWidget::prefetch_ends_view() {
    const QList<QSizeF>& sizes = page_layout_->page_sizes();
    if (page_count_ <= 0 || sizes.size() != page_count_ || is_loading()) return;
    // Home and End show their page at the top of the view as far as the scroll range lets them (the last page
    // at the bottom, under the end of the page above it), at the zoom the view has now.
    const QList<int> shown = pages_to_paint();
    const double bottom = max_scroll().y();
    QList<int> pages;
    qint64 bytes = 0;
    for (const int end : {0, page_count_ - 1}) {
        QList<int> view{end};
        if (page_layout_->mode() != PageLayout::Single) {
            view.clear();
            const QPointF scroll(0, std::clamp(page_top(end), 0.0, bottom));
            for (const PageLayout::PageInfo& info : page_layout_->visible_pages(scroll, viewport_size()))
                view.append(info.page);
        }
        for (const int page : std::as_const(view)) {
            // A page drawn in tiles gets those of the part on screen once it is there: nothing to draw ahead.
            if (page < 0 || page >= sizes.size() || shown.contains(page) || pages.contains(page) ||
                PagePainter::is_tiled(sizes[page], zoom_))
                continue;
            pages.append(page);
            bytes += PagePainter::whole_page_bytes(sizes[page], zoom_);
        }
    }
    render_cache_->prefetch_ahead(RenderCache::Ahead::Ends, pages, zoom_, bytes);
}

void ViewerWidget::show_whole_page(int page) {
    if (page < 0 || page >= page_count_) return;
    scroll_sync_guard_ = true;
    set_scroll(whole_page_scroll(page));
    scroll_sync_guard_ = false;
    sync_scrollbar_values();
    if (page != current_page_) {
        current_page_ = page;
        emit current_page_derived(page);
    }
}

void ViewerWidget::clamp_scroll() {
    const QSizeF total = page_layout_->total_size();
    const QSize vp = viewport_size();
    if (total.width() > 0 && total.height() > 0 && vp.width() > 0 && vp.height() > 0) {
        const QPointF max = max_scroll();
        scroll_.setX(scroll_.x() < 0 ? 0 : std::min(scroll_.x(), max.x()));
        scroll_.setY(scroll_.y() < 0 ? 0 : std::min(scroll_.y(), max.y()));
        coordinate_map_->set_scroll(scroll_);
    } else {
        scroll_ = QPointF(0, 0);
        coordinate_map_->set_scroll(scroll_);
    }
}

QSizeF ViewerWidget::content_size() const {
    return page_layout_->total_size();
}

int ViewerWidget::current_layout_mode() const {
    return page_layout_->mode();
}

bool ViewerWidget::is_snap_mode() const {
    const int mode = page_layout_->mode();
    return mode == PageLayout::Single || mode == PageLayout::TwoPage || mode == PageLayout::TwoFacing;
}

double ViewerWidget::page_row_height_px() const {
    if (page_count_ <= 0 || page_layout_->page_sizes().isEmpty()) return 0;
    const PageLayout::PageInfo info = page_layout_->page_info(current_page_);
    if (info.size.height() < 0) return 0;
    return (info.size.height() + 20) * zoom_;
}

void ViewerWidget::update_scrollbars() {
    // Visibility follows from the ranges: both bars use the as-needed policy.
    const QPointF max = max_scroll();
    const QSize vp = viewport_size();
    horizontalScrollBar()->setRange(0, int(max.x()));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setRange(0, int(max.y()));
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setSingleStep(kScrollStep);
}

void ViewerWidget::lay_out_scrollbars_now() {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

void ViewerWidget::sync_scrollbar_values() {
    const bool was_guarded = scroll_sync_guard_;
    scroll_sync_guard_ = true;
    verticalScrollBar()->setValue(int(scroll_.y()));
    horizontalScrollBar()->setValue(int(scroll_.x()));
    scroll_sync_guard_ = was_guarded;
}

void ViewerWidget::set_scroll(QPointF p) {
    if (fuzzy_equal(p, scroll_)) return;
    on_scroll_changed(p);
}

void ViewerWidget::scroll_by(QPointF delta) {
    set_scroll(scroll_ + delta);
}

void ViewerWidget::on_scroll_changed(QPointF p) {
    const QPointF old = scroll_;
    const bool guarded = scroll_sync_guard_;
    const QSizeF total = page_layout_->total_size();
    const QSize vp = viewport_size();
    if (total.width() > 0 && total.height() > 0 && vp.width() > 0 && vp.height() > 0) {
        const QPointF max = max_scroll();
        horizontalScrollBar()->setRange(0, int(max.x()));
        horizontalScrollBar()->setPageStep(vp.width());
        horizontalScrollBar()->setSingleStep(kScrollStep);
        p.setX(std::clamp(p.x(), 0.0, max.x()));
        p.setY(std::clamp(p.y(), 0.0, max.y()));
        verticalScrollBar()->setRange(0, int(max.y()));
        verticalScrollBar()->setPageStep(vp.height());
        verticalScrollBar()->setSingleStep(kScrollStep);
    }
    scroll_ = p;
    // The bars follow every scroll, the viewer's own jumps included: a bar left at its old value would send
    // the view back there at the next drag or wheel step.
    sync_scrollbar_values();
    coordinate_map_->set_scroll(scroll_);
    coordinate_map_->set_viewport_width(viewport()->width());
    if (!guarded && page_count_ > 0 && !page_layout_->page_sizes().isEmpty()) {
        const int page = page_layout_->page_at(QPointF(0, scroll_.y() + vp.height() * 0.5));
        if (page >= 0 && page < page_count_ && page != current_page_) {
            current_page_ = page;
            emit current_page_derived(page);
        }
    }
    if (fuzzy_equal(scroll_, old)) return;
    // Background readers of the engine stand back while the view moves.
    engine::note_foreground_activity();
    invalidate_all_layers();
    viewport()->update();
    // The comment popup follows its annotation, and hides once the annotation has left the view.
    if (tools_) tools_->hooks().update_popup_position();
}

void ViewerWidget::on_current_page_changed(int page) {
    if (page < 0 || page >= page_count_ || page == current_page_) return;
    current_page_ = page;
    scroll_sync_guard_ = true;
    set_scroll(QPointF(scroll_.x(), page_top(page)));
    scroll_sync_guard_ = false;
    request_painted_pages();
    emit current_page_derived(page);
}

void ViewerWidget::on_layout_mode_changed(int mode) {
    if (mode < PageLayout::Single || mode > PageLayout::Grid) mode = PageLayout::Continuous;
    // The store announces a tab's whole state again when the tab becomes active: the mode the view already
    // has must leave its scroll position, scroll bars and rendered pages alone.
    if (mode == page_layout_->mode()) return;
    page_layout_->set_mode(PageLayout::Mode(mode));
    page_layout_->set_zoom(zoom_);
    double top = 0;
    if (page_count_ >= 1 && current_page_ >= 0 && current_page_ < page_count_) {
        int page = current_page_;
        if (is_two_page_mode(mode)) page -= page % 2;
        top = page_top(page);
    }
    scroll_ = QPointF(0, top);
    sync_map();
    render_cache_->clear();
    invalidate_all_layers();
    update();
    viewport()->update();
}

void ViewerWidget::on_page_count_changed(int total) {
    if (total == page_count_) return;
    // The store announces a new document's page count before the document is reported opened: its load
    // reads the sizes then, once.
    if (bridge_ && !bridge_->current_path().isEmpty() && bridge_->current_path() != document_path_) return;
    if (load_.phase == LoadPhase::Sizes) {
        load_.page_list_changed = true;
        return;
    }
    page_count_ = std::max(total, 0);
    reload_page_list();
}

void ViewerWidget::on_page_list_changed() {
    if (!has_document_ || !bridge_) return;
    // While the sizes are still being read the layout is provisional: the end of that read takes the new list
    // in. Once they are in, the list is taken in at once, while the annotations go on loading.
    if (load_.phase == LoadPhase::Sizes) {
        load_.page_list_changed = true;
        return;
    }
    page_count_ = std::max(bridge_->page_count(), 0);
    reload_page_list();
}

void ViewerWidget::reload_page_list() {
    // Pages moved under their indices: cached images and text of the old numbering are wrong now.
    render_cache_->clear();
    text_layers_->clear();
    pending_hit_ = {};
    // Turns follow their pages through on_pages_remapped, which every change of the page list sends first;
    // only the entries of pages the list no longer has go here.
    rotation_->forget_from(page_count_);
    document_rotation_->forget_from(page_count_);
    page_layout_->set_page_sizes(read_page_sizes(false));
    page_layout_->set_zoom(zoom_);
    // The location model answers hit tests and annotation positions from its own size list; without this it
    // would keep the sizes of the old page list.
    sync_brain_page_sizes();
    clamp_scroll();
    invalidate_all_layers();
    update();
    viewport()->update();
    emit page_count_changed(page_count_);
}

void ViewerWidget::scroll_to_page(int page) {
    if (page < 0 || page >= page_count_) return;
    scroll_sync_guard_ = true;
    set_scroll(QPointF(0, page_top(page)));
    scroll_sync_guard_ = false;
    request_painted_pages();
    if (page != current_page_) {
        current_page_ = page;
        emit current_page_derived(page);
    }
}

void ViewerWidget::jump_to_hit_y(int page, double y) {
    const double limit = std::max(0.0, content_size().height() - height());
    y = std::clamp(y, 0.0, limit);
    scroll_to_place(page, QPointF(scroll_.x(), y));
}

void ViewerWidget::scroll_to_place(int page, QPointF scroll) {
    // The page jumped to is the current page even when the middle of the view lies on the next one (a heading
    // low on its page): deriving it from the middle would announce the next page, and the window would send
    // the view back to the top of the page it then announces.
    current_page_ = page;
    scroll_sync_guard_ = true;
    set_scroll(scroll);
    scroll_sync_guard_ = false;
    request_painted_pages();
    emit current_page_derived(page);
}

void ViewerWidget::scroll_to_position(int page, double top) {
    if (page < 0 || page >= page_count_ || !bridge_) return;
    const double ph = bridge_->page_size(page).height();
    if (ph <= 0) {
        scroll_to_page(page);
        return;
    }
    jump_to_hit_y(page, (ph - std::min(top, ph)) * zoom_ + page_top(page));
}

void ViewerWidget::scroll_to_hit(int page, const QRectF& pdf_bbox) {
    if (page < 0 || page >= page_count_ || !bridge_) return;
    if (pdf_bbox.width() <= 0 || pdf_bbox.height() <= 0) {
        scroll_to_page(page);
        return;
    }
    const double ph = bridge_->page_size(page).height();
    jump_to_hit_y(page, (ph - pdf_bbox.y()) * zoom_ + page_top(page) - height() / 3.0);
    // A page wider than the view may be scrolled sideways (a zoom keeps another point in place): the box is
    // brought in from the side it lies beyond, from its left edge when it is wider than the view.
    const QRectF box = pdf_to_widget_rect(pdf_bbox);
    const double width = viewport_size().width();
    constexpr double kMargin = 16.0;
    if (box.isEmpty() || width <= 0) return;
    double shift = 0;
    if (box.left() < kMargin || box.width() + 2 * kMargin > width)
        shift = box.left() - kMargin;
    else if (box.right() > width - kMargin)
        shift = box.right() - (width - kMargin);
    if (shift != 0) scroll_to_place(page, QPointF(scroll_.x() + shift, scroll_.y()));
}

void ViewerWidget::scroll_to_hit_chars(int page, int start_idx, int length) {
    if (page < 0 || !bridge_) return;
    if (page_count_ > 0) page = std::min(page, page_count_ - 1);
    const double top = page_top(page);
    const double ph = bridge_->page_size(page).height();
    double y = top;
    pending_hit_ = {};
    if (ph > 0) {
        // The text is read on a worker when it is not in yet: the view goes to the page now and to the line
        // once the text is in.
        TextLayer* layer = text_layers_->loaded(page);
        if (!layer && text_layers_->is_loading(page)) pending_hit_ = {page, start_idx, length};
        if (layer && layer->char_count() > 0) {
            const int n = layer->char_count();
            const int start = std::clamp(start_idx, 0, std::max(n - 1, 0));
            const int len = std::max(1, std::min(length, n - start));
            const QList<QRectF> rects = layer->rects_in_range(start, len);
            if (!rects.isEmpty() && rects.first().width() > 0 && rects.first().height() > 0) {
                y = top + (ph - rects.first().y()) * zoom_ - height() / 3.0;
            }
        }
    }
    jump_to_hit_y(page, y);
}

void ViewerWidget::on_page_rotated(int page, int degrees) {
    if (page < 0 || page >= page_count_) return;
    document_rotation_->set_rotation(page, degrees);
    // Images rendered before the rotation show the page unturned; the engine renders and measures the turned
    // page from now on.
    render_cache_->invalidate(page);
    refresh_page_slot(page);
}

void ViewerWidget::set_view_rotation(int page, int degrees) {
    if (page < 0 || page >= page_count_) return;
    rotation_->set_rotation(page, degrees);
    refresh_page_slot(page);
}

int ViewerWidget::display_rotation(int page) const {
    int document = bridge_ ? bridge_->known_page_rotation(page) : -1;
    if (document < 0) {
        rotation_unconfirmed_ = true;
        document = document_rotation_->rotation(page);
    }
    return RotationHandler::normalize(document + rotation_->rotation(page));
}

void ViewerWidget::refresh_page_slot(int page) {
    QList<QSizeF> sizes = page_layout_->page_sizes();
    if (page < sizes.size()) {
        const QSizeF engine = bridge_ ? bridge_->page_size(page) : QSizeF(-1, -1);
        sizes[page] = rotation_->rotated_size(page, engine);
        page_layout_->set_page_sizes(sizes);
        page_layout_->set_zoom(zoom_);
        if (tab_id_ > 0) LocationBrain::instance().set_page_size(tab_id_, page, sizes[page]);
    }
    clamp_scroll();
    update_scrollbars();
    invalidate_all_layers();
    update();
    viewport()->update();
}

void ViewerWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    coordinate_map_->set_viewport_width(viewport()->width());
    if (tab_id_ > 0) LocationBrain::instance().set_viewport(tab_id_, viewport_size());
    invalidate_all_layers();
    clamp_scroll();
    const QSizeF content = content_size();
    const QSize vp = viewport_size();
    verticalScrollBar()->setRange(0, std::max(0, int(content.height() - vp.height())));
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(content.width() - vp.width())));
    horizontalScrollBar()->setPageStep(vp.width());
    viewport()->update();
}

}  // namespace pelmar::ui::viewer
