#include "ui/viewer/viewer_widget.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "support/logging/log_categories.h"
#include "support/logging/startup_trace.h"
#include "support/work_pools/work_pools.h"
#include "bridge/detail/idle_heap_release.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/location_brain.h"
#include "ui/viewer/annotation_conversion.h"
#include "ui/viewer/annotation_editing.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/annotation_renderer.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/document_cache_link.h"
#include "support/layout/id_generator.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/load_worker.h"
#include "ui/viewer/page_painter.h"
#include "ui/viewer/prefetch_throttle.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/rotation_handler.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"

namespace pelmar::ui::viewer {

namespace {

constexpr int kRenderCacheEntries = 24;
constexpr int kTextLayerEntries = 20;
constexpr int kZoomDebounceMs = 100;
const QColor kBackground(0x80, 0x80, 0x80);

const char* const kScrollBarStyle =
    "QScrollBar:vertical { border: none; background: #3a3a3a; width: 14px; margin: 0; }"
    "QScrollBar::handle:vertical { background: #888888; min-height: 20px; border-radius: 7px; margin: 2px; }"
    "QScrollBar::handle:vertical:hover { background: #aaaaaa; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { border: none; background: none; }"
    "QScrollBar:horizontal { border: none; background: #3a3a3a; height: 14px; margin: 0; }"
    "QScrollBar::handle:horizontal { background: #888888; min-width: 20px; border-radius: 7px; margin: 2px; }"
    "QScrollBar::handle:horizontal:hover { background: #aaaaaa; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { border: none; background: none; }";

}  // namespace

ViewerWidget::ViewerWidget(CommandRouter* router, IPdfBridge* bridge, ui_state::UIStateManager* ui_state,
                           QWidget* parent)
    : QAbstractScrollArea(parent), router_(router), bridge_(bridge), ui_state_(ui_state) {
    placeholder_text_ = tr("Open a PDF file to begin");

    // Every paint covers what it was asked to (the page layer, or the background colour): a fill of the
    // viewport's background under it first would be a second whole-view write per frame.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    viewport()->installEventFilter(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QString::fromLatin1(kScrollBarStyle));

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!scroll_sync_guard_) set_scroll(QPointF(scroll_.x(), v));
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!scroll_sync_guard_) set_scroll(QPointF(v, scroll_.y()));
    });

    setup();
    setup_timers();
    update_scrollbars();
    tools_ = new ViewerTools(*this, router_, bridge_);
    // Pages the bridge learns more about after drawing them (their annotations' styles, read from the file in
    // the background) are out of date: the page layer is drawn again, which asks for them anew.
    if (bridge_)
        bridge_->set_revision_listener([this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    invalidate_background();
                    viewport()->update();
                },
                Qt::QueuedConnection);
        });
}

ViewerWidget::~ViewerWidget() {
    if (bridge_) bridge_->set_revision_listener(nullptr);
    // The tools reach into the helpers below; they go while all of them still exist.
    delete tools_;
    tools_ = nullptr;
    // The load's worker reads through the bridge: it ends before anything else goes.
    load_worker_->stop();
    cache_link_->stop_tick();
    cache_link_->close();
    if (tab_id_ > 0) LocationBrain::instance().destroy_context(tab_id_);
    annotation_history_->set_on_change({});
    annotation_history_->clear();
    // The render cache goes before the layout and the map: its destructor waits for renders on the bridge.
    render_cache_.reset();
}

void ViewerWidget::setup() {
    setup_components();
    setup_appearance();
}

void ViewerWidget::setup_components() {
    page_layout_ = std::make_unique<PageLayout>();
    page_layout_->set_mode(PageLayout::Continuous);
    coordinate_map_ = std::make_unique<CoordinateMap>();
    render_cache_ = std::make_unique<RenderCache>(bridge_, kRenderCacheEntries);
    render_cache_->set_image_listener([this](int page, const QPixmap& pixmap, quint64 revision) {
        emit page_image_ready(page, pixmap, revision);
    });
    render_cache_->set_render_listener([this](int page, bool coming) { emit page_image_coming(page, coming); });
    // A reader who stopped keeps the pages on screen and beside them; the rest come back from the page store.
    pelmar::detail::IdleHeapRelease::shared().on_still(this,
                                                       [this] { render_cache_->let_go_far_from_view(); });
    // An image that arrives redraws the page layer; the first one of a new document at once, and the load's
    // reads start from there.
    page_painter_ = std::make_unique<PagePainter>(*render_cache_, [this] {
        // A new image may show what the viewer was painting over the page itself (settle_annotations).
        invalidate_all_layers();
        // Rendering told the engine's rotation of the page: what was drawn over it under a guess is redrawn.
        if (rotation_unconfirmed_) {
            rotation_unconfirmed_ = false;
            invalidate_annotations();
        }
        // Taken by a paint under way, which goes on to draw it.
        if (!awaiting_first_image_) {
            if (!taking_finished_images_) viewport()->update();
            return;
        }
        awaiting_first_image_ = false;
        if (!taking_finished_images_) viewport()->repaint();
        if (is_loading()) load_timer_.start(0);
    });
    text_layers_ = new TextLayerManager(bridge_, kTextLayerEntries, this);
    connect(text_layers_, &TextLayerManager::layer_loaded, this, [this](int page) {
        if (page == pending_hit_.page) {
            const PendingHit hit = std::exchange(pending_hit_, PendingHit{});
            scroll_to_hit_chars(hit.page, hit.start, hit.length);
        }
        viewport()->update();
    });
    annotation_layer_ = std::make_unique<AnnotationLayer>();
    annotation_renderer_ = std::make_unique<AnnotationRenderer>();
    rotation_ = std::make_unique<RotationHandler>();
    document_rotation_ = std::make_unique<RotationHandler>();
    coordinate_map_->set_rotation_lookup([this](int page) { return display_rotation(page); });
    annotation_history_ = std::make_unique<AnnotationHistory>();
    annotation_history_->set_on_change([this] { emit annotation_history_changed(); });
    cache_link_ = new DocumentCacheLink(this);
    connect(cache_link_, &DocumentCacheLink::settled, this, &ViewerWidget::read_annotations);
    load_worker_ = new LoadWorker(this);
    connect(load_worker_, &LoadWorker::sizes_read, this, &ViewerWidget::on_sizes_read);
    connect(load_worker_, &LoadWorker::annotations_read, this, &ViewerWidget::on_annotations_read);
    connect(load_worker_, &LoadWorker::finished, this, &ViewerWidget::on_load_read_finished);
    sync_map();
}

void ViewerWidget::setup_appearance() {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_NoMousePropagation);
    tool_mode_ = ToolMode::Hand;
    viewport()->setCursor(Qt::OpenHandCursor);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(82, 82, 82));
    viewport()->setPalette(palette);
}

void ViewerWidget::setup_shortcuts() {}

void ViewerWidget::setup_timers() {
    load_timer_.setInterval(0);
    connect(&load_timer_, &QTimer::timeout, this, &ViewerWidget::continue_loading);
    cache_wait_.setSingleShot(true);
    connect(&cache_wait_, &QTimer::timeout, this, [this] {
        load_.cache_wait_over = true;
        read_annotations();
    });
    page_shown_latest_.setSingleShot(true);
    connect(&page_shown_latest_, &QTimer::timeout, this, &ViewerWidget::mark_page_shown);
    zoom_timer_.setSingleShot(true);
    zoom_timer_.setInterval(kZoomDebounceMs);
    connect(&zoom_timer_, &QTimer::timeout, this, &ViewerWidget::apply_pending_zoom);
    ends_timer_.setSingleShot(true);
    ends_timer_.setInterval(int(RenderCache::kRestMs));
    connect(&ends_timer_, &QTimer::timeout, this, &ViewerWidget::prefetch_ends_view);
}

void ViewerWidget::sync_map() {
    coordinate_map_->set_layout(page_layout_.get());
    coordinate_map_->set_scroll(scroll_);
    coordinate_map_->set_zoom(zoom_);
    coordinate_map_->set_viewport_width(viewport()->width());
}

QSize ViewerWidget::viewport_size() const {
    return viewport()->size();
}

void ViewerWidget::set_tab_id(int tab) {
    if (tab <= 0) return;
    tab_id_ = tab;
    setProperty("tab_id", tab);
    LocationBrain& brain = LocationBrain::instance();
    brain.create_context(tab);
    brain.set_bridge(tab, bridge_);
    coordinate_map_->set_tab_id(tab);
    render_cache_->set_tab_id(tab);
    cache_link_->set_tab(tab);
    if (has_document_ && !document_path_.isEmpty() && cache_link_->brain())
        cache_link_->open(document_path_, bridge_);
    cache_link_->start_tick();
}

void ViewerWidget::set_persistent_brain(core::persistent::orchestrator::PersistentBrain* brain) {
    cache_link_->set_brain(brain);
    // The tab manager binds the tab before the window hands over the cache, so the keep-alive starts here too.
    cache_link_->start_tick();
}

core::persistent::orchestrator::PersistentBrain* ViewerWidget::persistent_brain() const {
    return cache_link_->brain();
}

void ViewerWidget::sync_brain_view() {
    if (tab_id_ < 1) return;
    LocationBrain& brain = LocationBrain::instance();
    brain.set_zoom(tab_id_, zoom_);
    brain.set_scroll(tab_id_, scroll_);
    brain.set_viewport(tab_id_, viewport_size());
}

void ViewerWidget::sync_brain_full() {
    if (tab_id_ <= 0) return;
    LocationBrain& brain = LocationBrain::instance();
    brain.set_bridge(tab_id_, bridge_);
    brain.set_layout(tab_id_, page_layout_.get());
    brain.set_zoom(tab_id_, zoom_);
    brain.set_scroll(tab_id_, scroll_);
    brain.set_viewport(tab_id_, viewport_size());
    sync_brain_page_sizes();
}

void ViewerWidget::sync_brain_page_sizes() {
    if (tab_id_ <= 0 || page_count_ < 1) return;
    // The layout's slots were read from the engine once; reading every page again would load each of them
    // in the engine a second time.
    LocationBrain::instance().set_all_page_sizes(tab_id_, page_layout_->page_sizes());
}

void ViewerWidget::set_tool_mode(ToolMode mode) {
    if (mode == tool_mode_) return;
    tool_mode_ = mode;
    update_cursor_for_mode();
    viewport()->update();
    emit tool_mode_changed(int(mode));
}

void ViewerWidget::update_cursor_for_mode() {
    switch (tool_mode_) {
        case ToolMode::Hand:
            viewport()->setCursor(Qt::OpenHandCursor);
            break;
        case ToolMode::Select:
        case ToolMode::Text:
            viewport()->setCursor(Qt::IBeamCursor);
            break;
        case ToolMode::Draw:
        case ToolMode::Shape:
        case ToolMode::Comment:
            viewport()->setCursor(Qt::CrossCursor);
            break;
    }
}

void ViewerWidget::reset_document_helpers() {
    render_cache_->clear();
    text_layers_->clear();
    pending_hit_ = {};
    annotation_layer_->clear();
    rotation_->clear();
    document_rotation_->clear();
    // Undo steps hold views of the previous document; replaying one here would show it on the wrong pages.
    annotation_history_->clear();
}

void ViewerWidget::on_document_closed() {
    stop_loading();
    cache_link_->close();
    has_document_ = false;
    page_shown_ = false;
    page_shown_latest_.stop();
    current_page_ = 0;
    page_count_ = 0;
    scroll_ = QPointF(0, 0);
    zoom_ = 1.0;
    zoomed_in_ = false;
    page_layout_->set_page_sizes({});
    page_layout_->set_mode(PageLayout::Continuous);
    page_layout_->set_zoom(1.0);
    coordinate_map_->set_scroll(scroll_);
    coordinate_map_->set_zoom(zoom_);
    reset_document_helpers();
    set_tool_mode(ToolMode::Hand);
    invalidate_all_layers();
    update();
    viewport()->update();
    emit document_replaced(false);
    emit document_state_changed(false);
    emit current_page_derived(0);
    if (tab_id_ > 0) LocationBrain::instance().destroy_context(tab_id_);
    document_path_.clear();
}

void ViewerWidget::set_document_enabled(bool enabled) {
    if (enabled == document_enabled_ && enabled == has_document_) return;
    document_enabled_ = enabled;
    has_document_ = enabled;
    invalidate_all_layers();
    viewport()->update();
    emit document_state_changed(enabled);
}

void ViewerWidget::on_thumbnail_ready(int, const QPixmap&) {}

bool ViewerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) {
        resizeEvent(static_cast<QResizeEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ViewerWidget::scrollContentsBy(int, int) {}

void ViewerWidget::keyPressEvent(QKeyEvent* event) {
    event->ignore();
}

void ViewerWidget::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void ViewerWidget::invalidate_background() {
    background_dirty_ = true;
}

void ViewerWidget::invalidate_annotations() {
    annotations_dirty_ = true;
    // The page images show the document's annotations: a change may have made them stale, which the page
    // painter finds (and has rendered anew) on its next pass.
    background_dirty_ = true;
}

void ViewerWidget::invalidate_all_layers() {
    background_dirty_ = true;
    annotations_dirty_ = true;
}

bool ViewerWidget::background_layer_fits() const {
    return !background_image_.isNull() && background_image_.size() == viewport_size();
}

void ViewerWidget::draw_background_layer() {
    QPainter layer(&background_image_);
    layer.setRenderHint(QPainter::SmoothPixmapTransform, true);
    layer.setRenderHint(QPainter::Antialiasing, false);
    layer.fillRect(background_image_.rect(), kBackground);
    paint_pages_to_layer(layer);
    background_dirty_ = false;
}

// The layer's memory is touched for the first time on a worker: those few megabytes of page faults cost more
// than the paint, and far more on a loaded machine, so the GUI thread only paints the pages onto it.
void ViewerWidget::prepare_background_layer_when_idle() {
    if (layer_preparation_pending_) return;
    layer_preparation_pending_ = true;
    QPointer<ViewerWidget> self(this);
    work_pool(WorkPool::PageRenders)->start([self, size = viewport_size()] {
        // Opaque: the window's back buffer takes it as a plain copy, where a layer with an alpha channel is
        // blended pixel by pixel (three times as long for a whole viewport).
        QImage layer(size, QImage::Format_RGB32);
        layer.fill(kBackground);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [self, layer = std::move(layer)]() mutable {
                if (self) self->take_background_layer(std::move(layer));
            },
            Qt::QueuedConnection);
    });
}

void ViewerWidget::take_background_layer(QImage layer) {
    layer_preparation_pending_ = false;
    if (!has_document_ || background_layer_fits()) return;
    // The view was resized meanwhile: a layer of the new size.
    if (layer.size() != viewport_size()) {
        prepare_background_layer_when_idle();
        return;
    }
    background_image_ = std::move(layer);
    draw_background_layer();
}

void ViewerWidget::ensure_annotation_layer() {
    if (annotation_image_.isNull() || annotation_image_.size() != viewport_size()) {
        annotation_image_ = QImage(viewport_size(), QImage::Format_ARGB32_Premultiplied);
        annotations_dirty_ = true;
    }
}

void ViewerWidget::paint_background(QPainter& painter) {
    painter.fillRect(viewport()->rect(), kBackground);
}

void ViewerWidget::paint_placeholder(QPainter& painter) {
    painter.save();
    painter.setPen(QColor(0x66, 0x66, 0x66));
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    painter.drawText(viewport()->rect(), Qt::AlignCenter, placeholder_text_);
    painter.restore();
}

QList<int> ViewerWidget::pages_to_paint() const {
    if (page_layout_->mode() == PageLayout::Single) return {current_page_};
    QList<int> pages;
    for (const PageLayout::PageInfo& info : page_layout_->visible_pages(scroll_, viewport_size())) {
        pages.append(info.page);
    }
    return pages;
}

void ViewerWidget::paint_pages(QPainter& painter) {
    paint_pages_to_layer(painter);
}

void ViewerWidget::paint_pages_to_layer(QPainter& painter) {
    if (tab_id_ <= 0 || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    page_painter_->paint(&painter, painted_pages(), zoom_, viewport()->rect());
}

void ViewerWidget::request_first_page() {
    if (tab_id_ <= 0 || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    page_painter_->paint(nullptr, painted_pages().mid(0, 1), zoom_, viewport()->rect());
}

void ViewerWidget::request_painted_pages() {
    if (tab_id_ <= 0 || page_count_ <= 0 || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    page_painter_->paint(nullptr, painted_pages(), zoom_, viewport()->rect());
}

QList<PagePainter::Page> ViewerWidget::painted_pages() const {
    const QList<QSizeF>& page_sizes = page_layout_->page_sizes();
    QList<PagePainter::Page> pages;
    for (int page : pages_to_paint()) {
        if (page < 0 || page >= page_sizes.size()) continue;
        PagePainter::Page p;
        p.page = page;
        p.origin = coordinate_map_->page_origin_widget(page);
        p.origin = QPointF(qRound(p.origin.x()), qRound(p.origin.y()));
        p.view_rotation = rotation_->rotation(page);
        // The slot holds the view-turned size; the engine renders the page unturned by the view.
        const bool quarter = p.view_rotation == 90 || p.view_rotation == 270;
        p.size_pt = quarter ? page_sizes[page].transposed() : page_sizes[page];
        pages.append(p);
    }
    return pages;
}

void ViewerWidget::paint_annotations_to_layer(QPainter& painter) {
    for (int page : pages_to_paint()) {
        if (bridge_ && bridge_->draws_annotations() && page_painter_->shows_current(page)) settle_annotations(page);
        annotation_renderer_->paint_page(painter, *annotation_layer_, page, *coordinate_map_);
    }
}

void ViewerWidget::note_first_page_painted() {
    // A sheet painted while its image is still being rendered is not the page: what waits for the page (the
    // document cache, the outline) runs on this thread and would hold that image off the screen.
    if (page_painter_->shows_current(current_page_)) {
        mark_page_shown();
        return;
    }
    constexpr int kLatestMs = 1000;
    if (!page_shown_latest_.isActive()) page_shown_latest_.start(kLatestMs);
}

void ViewerWidget::mark_page_shown() {
    page_shown_latest_.stop();
    if (page_shown_ || !has_document_) return;
    page_shown_ = true;
    QMetaObject::invokeMethod(this, &ViewerWidget::page_shown_first, Qt::QueuedConnection);
}

void ViewerWidget::settle_annotations(int page) {
    // The page image on screen shows the document as it is now, and the document holds every view that is
    // not in the middle of a move or resize: those views are drawn by the image, not a second time here.
    AnnotationEditor* editor = tools_ ? &tools_->interaction().annotations() : nullptr;
    for (const AnnotationView& v : annotation_layer_->page_annotations(page)) {
        if (v.baked || (editor && editor->is_editing(v.id))) continue;
        annotation_layer_->mark_baked(v.id);
    }
}

void ViewerWidget::paintEvent(QPaintEvent* event) {
    // The memory renders gave back is handed to the system once the window has been still for a moment.
    pelmar::detail::IdleHeapRelease::shared().note_activity();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect damaged = event->rect();
    if (!has_document_ || page_count_ == 0) {
        painter.fillRect(damaged, kBackground);
        paint_placeholder(painter);
        startup_trace::mark_once("viewer painted without a document");
        return;
    }

    // A document just opened paints once its first page image is here (within a few milliseconds, at most
    // until the load's first slice): a sheet drawn before would only hold the image up. The image is often
    // rendered already, its handover queued behind this paint (the window's first): taken now, the first
    // picture the window sends has the page in it, not a second picture a moment later.
    // Likewise a paint of the whole view takes the renders finished meanwhile (after a zoom, the page just
    // rendered whose handover waits behind this paint): this picture shows them, not the next one. The first
    // at a new zoom waits a moment for those being drawn: a page at Fit Page is often drawn in a few
    // milliseconds, less than a stand-in made from its image at 400% takes, and the window then shows one
    // picture of it, not a stand-in and the page a picture later.
    const bool new_zoom = painted_zoom_ > 0 && !qFuzzyCompare(zoom_, painted_zoom_);
    if (awaiting_first_image_ || damaged.contains(viewport()->rect())) {
        taking_finished_images_ = true;
        if (new_zoom && !awaiting_first_image_) {
            request_painted_pages();
            render_cache_->hand_over_view_renders(new_zoom_render_wait_ms_);
        } else {
            render_cache_->hand_over_finished();
        }
        taking_finished_images_ = false;
        if (awaiting_first_image_) {
            painter.fillRect(damaged, viewport()->palette().brush(viewport()->backgroundRole()));
            return;
        }
    }

    if (background_layer_fits()) {
        if (background_dirty_) draw_background_layer();
        painter.drawImage(damaged, background_image_, damaged);
    } else {
        // A layer of a new viewport size is a few megabytes of memory touched for the first time, which costs
        // more than the paint itself: the first paint at a size (the document's first page, each step of a
        // window resize) draws straight to the window, and the layer is made once the view is idle.
        painter.fillRect(damaged, kBackground);
        paint_pages_to_layer(painter);
        prepare_background_layer_when_idle();
    }
    painted_zoom_ = zoom_;
    startup_trace::mark_once(startup_trace::kFirstPagePainted);
    if (!page_shown_) note_first_page_painted();

    // A document without annotations has nothing in that layer: no viewport-sized image to clear and blend.
    if (annotation_layer_->count() == 0) {
        annotations_dirty_ = true;
        prefetch_neighbors_after_scroll();
        return;
    }
    ensure_annotation_layer();
    if (annotations_dirty_) {
        annotation_image_.fill(Qt::transparent);
        QPainter layer(&annotation_image_);
        layer.setRenderHint(QPainter::Antialiasing, true);
        paint_annotations_to_layer(layer);
        annotations_dirty_ = false;
    }
    painter.drawImage(damaged, annotation_image_, damaged);

    prefetch_neighbors_after_scroll();
}

void ViewerWidget::prefetch_neighbors_after_scroll() {
    if (page_count_ <= 0) return;
    // Not held back by the throttle: asked for once, it is drawn once (a page cached or on its way is not
    // asked for again), and the last paint of a zoom's steps often falls within the throttle's interval.
    prefetch_fit_page_view();
    // The ends are drawn ahead for a reader going through the document at its zoom. Right after a zoom the
    // reader looks at the page the zoom was chosen for: the ends at it would mostly be drawn for nothing (Fit
    // Page of a small page makes each larger page's image several megabytes), and those of the zoom left are
    // no longer held. A paint that is not a move (a caret's blink, an image arriving) leaves the rest running.
    if (!qFuzzyCompare(zoom_, ends_timer_zoom_)) {
        ends_timer_zoom_ = zoom_;
        ends_timer_scroll_ = scroll_;
        ends_timer_.stop();
        render_cache_->prefetch_ahead(RenderCache::Ahead::Ends, {}, zoom_, 0);
    } else if (scroll_ != ends_timer_scroll_) {
        ends_timer_scroll_ = scroll_;
        ends_timer_.start();
    }
    // Whole neighbouring pages at a tiling zoom are exactly the images the tiles are there to avoid, whether
    // the page on screen is one of them or only a page beside it.
    const QList<QSizeF>& page_sizes = page_layout_->page_sizes();
    const double zoom = zoom_;
    const auto whole_page_fits = [&page_sizes, zoom](int page) {
        return page < page_sizes.size() && !PagePainter::is_tiled(page_sizes[page], zoom);
    };
    if (!whole_page_fits(current_page_)) return;
    // Neighbours, the nearest first, only while they and the page on screen keep to the cache's budget: past
    // it, each would push out the image of another (at a high zoom, a neighbour's), to be rendered again.
    qint64 room =
        render_cache_->byte_budget() - PagePainter::whole_page_bytes(page_sizes[current_page_], zoom);
    const auto neighbour_fits = [&page_sizes, zoom, &whole_page_fits, &room](int page) {
        if (!whole_page_fits(page)) return false;
        room -= PagePainter::whole_page_bytes(page_sizes[page], zoom);
        return room >= 0;
    };
    if (!PrefetchThrottle::try_acquire()) return;
    render_cache_->prefetch_neighbors(current_page_, zoom_, 2, page_count_, neighbour_fits);
}

QImage ViewerWidget::render_page_to_image(int page, int) {
    if (!bridge_ || page < 0 || page >= page_count_) return {};
    const QPixmap pixmap = render_cache_->get(page, 1.0);
    return pixmap.isNull() ? QImage() : pixmap.toImage();
}

QPointF ViewerWidget::widget_to_pdf(QPoint widget_point) const {
    if (coordinate_map_->zoom() <= 0) return {0, 0};
    const LocationBrain::HitResult hit = coordinate_map_->widget_to_page_pdf(widget_point);
    return hit.page >= 0 ? hit.pdf_point : QPointF(0, 0);
}

QPointF ViewerWidget::pdf_to_widget(QPointF pdf_point) const {
    if (coordinate_map_->zoom() <= 0) return {0, 0};
    return coordinate_map_->page_pdf_to_widget(current_page_, pdf_point);
}

QRectF ViewerWidget::pdf_to_widget_rect(const QRectF& pdf_rect) const {
    if (pdf_rect.width() <= 0 || pdf_rect.height() <= 0) return {0, 0, 0, 0};
    const QPointF a = pdf_to_widget(pdf_rect.topLeft());
    const QPointF b = pdf_to_widget(pdf_rect.bottomRight());
    return QRectF(a, b).normalized();
}

}  // namespace pelmar::ui::viewer
