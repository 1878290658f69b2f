#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

#include "ui/viewer/page_painter.h"
#include "ui/viewer/tool_mode.h"

namespace pelmar {
class CommandRouter;
class IPdfBridge;
class PageRemap;
struct Annotation;
namespace ui_state {
class UIStateManager;
}
namespace core::persistent::orchestrator {
class PersistentBrain;
}
}  // namespace pelmar

namespace pelmar::ui::viewer {

class AnnotationHistory;
class AnnotationLayer;
class AnnotationRenderer;
class CoordinateMap;
class DocumentCacheLink;
class LoadWorker;
struct PageAnnotations;
class PageLayout;
class RenderCache;
class RotationHandler;
class TextLayerManager;
class ViewerTools;
struct AnnotationView;

// The page viewer of one tab: a scroll area whose viewport shows the tab's document through a render cache
// with background prefetch, with pages and annotations painted into two cached viewport-sized images that are
// redrawn only when marked dirty. It follows the document, zoom, layout and page signals the window wires to
// its slots, keeps the tab's location model informed, and holds its own annotation view model with a
// viewer-local undo history (emptied whenever a document opens or closes).
//
// Ownership: the viewer owns its layout, coordinate map, render cache, text layers, annotation layer,
// renderer, history and rotation table. The router, the tab's bridge, the UI state store and the document
// cache are held, not owned; the bridge must outlive the viewer (destroy the viewer first when a tab closes:
// its destructor waits for renders still running on that bridge). GUI thread only.
class ViewerWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Builds the viewer in the empty state (placeholder shown, Hand tool, zoom 1.0). Any pointer may be null:
    // a viewer without a bridge loads page counts but shows and reads nothing.
    ViewerWidget(CommandRouter* router, IPdfBridge* bridge, ui_state::UIStateManager* ui_state,
                 QWidget* parent = nullptr);
    ~ViewerWidget() override;

    // Binds the viewer to its tab (once; 0 or less is ignored): sets the "tab_id" property and creates the
    // tab's location context with the bridge.
    void set_tab_id(int tab);
    int tab_id() const { return tab_id_; }
    // Stores the window's document cache (not owned; a guarded pointer, so the cache may go first).
    void set_persistent_brain(core::persistent::orchestrator::PersistentBrain* brain);
    core::persistent::orchestrator::PersistentBrain* persistent_brain() const;
    // The tab's document cache link: opening, closing, keep-alive, annotation source. Never null.
    DocumentCacheLink& cache_link() { return *cache_link_; }

    // Location model updates for the bound tab (nothing while unbound): zoom, scroll and viewport; everything
    // including bridge, layout and page sizes; the page sizes alone (one bridge size per page).
    void sync_brain_view();
    void sync_brain_full();
    void sync_brain_page_sizes();

    // Changes the tool: resets the drag state, sets the pointer, repaints, emits tool_mode_changed.
    void set_tool_mode(ToolMode mode);
    ToolMode tool_mode() const { return tool_mode_; }
    // The viewport pointer of the current tool: open hand, I-beam (Select, Text) or cross.
    void update_cursor_for_mode();

    // State read by the window and the tests.
    bool has_document() const { return has_document_; }
    // True once a page of the open document has been painted (false while it is being opened and without one).
    bool page_shown() const { return page_shown_; }
    // True from on_document_opened until its load_finished: sizes or annotations are still being read (the
    // annotations in the background, after load_in_background).
    bool is_loading() const { return load_.phase != LoadPhase::Idle; }
    QString document_path() const { return document_path_; }
    // The tab's bridge (not owned); null when the viewer was made without one.
    IPdfBridge* bridge() const { return bridge_; }
    int current_page() const { return current_page_; }
    int page_count() const { return page_count_; }
    double zoom() const { return zoom_; }
    QPointF scroll() const { return scroll_; }

    // Helpers the viewer owns. Never null while the viewer lives.
    PageLayout& page_layout() { return *page_layout_; }
    CoordinateMap& coordinate_map() { return *coordinate_map_; }
    RenderCache& render_cache() { return *render_cache_; }
    TextLayerManager& text_layers() { return *text_layers_; }
    AnnotationLayer& annotation_layer() { return *annotation_layer_; }
    AnnotationHistory& annotation_history() { return *annotation_history_; }
    RotationHandler& rotation() { return *rotation_; }
    // Tool modes, text selection, search highlights, gestures, comments, annotation editing and context
    // menus, attached to this viewer (input, painting overlay and signals); the window wires handler signals
    // to its parts. Never null while the viewer lives.
    ViewerTools& tools() { return *tools_; }

    // Scrolling and zoom. set_zoom applies a zoom at once, anchored at the pointer, unless it follows another
    // within 100 ms: the steps of such a burst after its first are applied together 100 ms after the last.
    // set_scroll and scroll_by move unless nothing would change.
    void set_zoom(double zoom);
    // The zoom of a burst still waiting, else the applied zoom: what a zoom step builds on.
    double zoom_target() const;
    // A zoom step's result: requested like set_zoom, except that a step back to the applied zoom cancels
    // the zoom still waiting instead of being ignored.
    void step_zoom_to(double zoom);
    // Turns a page's image on screen only (clockwise degrees, absolute); its slot in the layout takes the
    // turned size, and annotations, selection and hit tests turn with it.
    void set_view_rotation(int page, int degrees);
    // The page's turn on screen: the page's own rotation in the document plus the view rotation, in 0, 90,
    // 180 or 270. The document's rotation is the one the engine last saw for the page (a file's /Rotate
    // included); before the engine has drawn the page, the one it was told to hold (on_page_rotated).
    int display_rotation(int page) const;
    // Records the widget point the next applied zoom keeps fixed (the input does this before a zoom request;
    // the debounce timer replaces it with the pointer position when it fires).
    void set_zoom_anchor(const QPoint& widget_point);
    // Applies the zoom set_zoom asked for last (a fit-page request shows its page), if it is not applied yet.
    void apply_pending_zoom();
    void set_scroll(QPointF scroll);
    void scroll_by(QPointF delta);
    // The layout's mode; Continuous without a layout.
    int current_layout_mode() const;
    // Clamps the scroll into the scrollable range ((0, 0) without pages or viewport).
    void clamp_scroll();
    // The layout's total size.
    QSizeF content_size() const;
    // Ranges, steps and visibility of both scroll bars (no horizontal scrolling in the two-page modes).
    void update_scrollbars();
    // Shows or hides the scroll bars for their ranges at once, not from the queued call Qt makes for it.
    void lay_out_scrollbars_now();
    // (current page's layout height + 20) x zoom; 0 without pages.
    double page_row_height_px() const;

    // Current-page conversions: widget point -> PDF point of the page under it ((0, 0) when none), and PDF
    // point or rectangle of the current page -> widget pixels (an empty rectangle for a non-positive size).
    QPointF widget_to_pdf(QPoint widget_point) const;
    QPointF pdf_to_widget(QPointF pdf_point) const;
    QRectF pdf_to_widget_rect(const QRectF& pdf_rect) const;

    // The page at zoom 1.0 through the render cache; null without a bridge, out of range or on failure.
    QImage render_page_to_image(int page, int unused = 0);

    // Layer invalidation; the next paint redraws the dirty layer.
    void invalidate_background();
    void invalidate_annotations();
    void invalidate_all_layers();

    // Requests a prefetch of the current page's neighbours when the process-wide throttle allows.
    void prefetch_neighbors_after_scroll();

signals:
    // A page chosen from the viewer's page menu (0-based).
    void goto_page_requested(int page);
    // +1 or -1 from the wheel in the page-at-a-time layouts.
    void page_navigation_requested(int delta);
    // An applied zoom change, and 1.0 after a document load.
    void zoom_changed(double factor);
    // A text selection finished or cleared.
    void text_selection_changed(int char_count, const QString& text);
    // Copy or cut of the text selection.
    void copy_text_requested(const QString& text);
    // The tool changed (ToolMode as int).
    void tool_mode_changed(int mode);
    // True after a load or when enabled, false after a close or when disabled.
    void document_state_changed(bool has_document);
    // A document was opened into the viewer (true, as its load starts) or closed (false): what was marked on
    // the one before (selection, search marks, a drag under way, a comment popup) no longer applies. The end
    // of a load is not a replacement: what the user did while it loaded stays.
    void document_replaced(bool has_document);
    // The current page changed by scrolling or a jump; 0 on load and close.
    void current_page_derived(int page);
    // What the annotation history can undo or redo may have changed (a step recorded, undone, redone or
    // dropped, the history emptied or its pages moved).
    void annotation_history_changed();
    // The document's page list changed under the open document (pages inserted, deleted, moved): the new
    // total, after the layout took it.
    void page_count_changed(int total);
    // During on_document_opened: "Preparing document..." 5, page sizes 5..35 every 20 pages, "Opening
    // cache..." 40, annotations 40..90 every 20 pages, "Ready" 100.
    void load_progress(const QString& message, int percent);
    // At the end of on_document_opened; always true.
    void load_finished(bool success);
    // The page sizes are in and the view is complete: the load goes on only to read the annotations, off the
    // GUI thread, and ends with load_finished. Not sent for a load that has no annotations to read.
    void load_in_background();
    // The first page of a document opened into the viewer is on screen: sent once per document, from the event
    // loop after that paint, so what waits for it does not hold the paint up.
    void page_shown_first();
    // A whole page's image came into the viewer's cache from a background render (a page on screen or a
    // neighbour), showing the page's annotations at `revision`: its thumbnail can be made from it.
    void page_image_ready(int page, const QPixmap& pixmap, quint64 revision);
    // A render of the whole page came on its way in the viewer's cache (`coming` true), or the last one ended
    // (false; after page_image_ready when it brought an image): its thumbnail can wait for it meanwhile.
    void page_image_coming(int page, bool coming);

public slots:
    // Loads a newly opened document of the tab's bridge into the view: the first paint from a provisional
    // layout at once, then sizes and annotations read on the load's worker and taken in from the event loop,
    // ending with load_finished. A second call reloads from scratch.
    void on_document_opened(const QString& path, int pages);
    // Returns to the empty state.
    void on_document_closed();
    // Shows (true) or hides behind the placeholder (false) without forgetting the document; emits only on
    // change.
    void set_document_enabled(bool enabled);

    // Makes a page current and scrolls to its top; out of range or the current page: nothing.
    void on_current_page_changed(int page);
    // Adopts a new page count and re-reads every page size (also into the location model).
    void on_page_count_changed(int total);
    // The open document's pages changed, with or without a new count (moved, cropped, resized): re-reads the
    // count and every page size and repaints. Nothing without a document or while it loads.
    void on_page_list_changed();
    // The document's page list changed as `remap` says: everything the viewer keeps by page index (annotation
    // views, the undo history, search marks, kept strokes) follows its page, what was on a deleted page goes,
    // and the annotations of pages the change added (inserted from a file, copied) are read from the engine.
    // The layout itself follows with on_page_list_changed.
    void on_pages_remapped(const PageRemap& remap);
    // The document was changed (an edit, a page operation): a load under way keeps reading it but stores no
    // more of it in the document cache.
    void on_document_modified();
    // Applies a zoom at once, clamped to [0.1, 10], keeping the anchor (when set) fixed.
    void on_zoom_changed(double factor);
    // Switches the layout mode (outside 0..6: Continuous), scrolls to the current page's row and drops the
    // render cache.
    void on_layout_mode_changed(int mode);
    // Applies a scroll position (clamped to the content) and derives the current page from the viewport's
    // middle.
    void on_scroll_changed(QPointF scroll);
    // True in the page-at-a-time layouts Single, TwoPage and TwoFacing.
    bool is_snap_mode() const;
    // Does nothing: the viewer renders its own pages.
    void on_thumbnail_ready(int page, const QPixmap& pixmap);
    // The page handler wrote this absolute rotation into the document: the page's cached images go, its size
    // is read again (the engine reports and renders the turned page), and annotations, selection and hit
    // tests turn with it. The view rotation is not touched.
    void on_page_rotated(int page, int degrees);
    // Jumps to the top of a page (horizontal scroll 0) without letting the scroll derive another page.
    void scroll_to_page(int page);
    // Puts the line at `top` (PDF points, y up) of a page at the top of the view, as an outline entry's
    // destination asks; a page outside the document does nothing.
    void scroll_to_position(int page, double top);
    // Brings a PDF rectangle of a page to a third of the viewer's height, and sideways into the view when the
    // page is wider than it; an empty rectangle jumps to the page.
    void scroll_to_hit(int page, const QRectF& pdf_bbox);
    // The same for a character range of the page's text layer (a too large page means the last one).
    void scroll_to_hit_chars(int page, int start_idx, int length);
    // Request (debounced, like set_zoom) the zoom that fits the current page's width, or the whole page, into
    // the viewer with 20 pixels on each side; nothing when the bridge reports no size.
    void apply_fit_width();
    void apply_fit_page();
    // How long the first paint at a new zoom waits for the pages in the viewport being drawn (12 ms unless
    // set; a test on a loaded machine sets more).
    void set_new_zoom_render_wait(int ms) { new_zoom_render_wait_ms_ = ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The viewer repaints from its layers itself; the scroll area must not blit the viewport.
    void scrollContentsBy(int dx, int dy) override;
    // Keys and wheel steps are decided by the interaction layer (through the event forwarder); whatever it
    // leaves is ignored here, so the scroll area's own key and wheel scrolling never acts a second time.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Drops everything kept by page index and lays the pages out anew from the bridge's sizes.
    void reload_page_list();

    void setup();
    void setup_components();
    void setup_appearance();
    void setup_shortcuts();
    void setup_timers();

    bool background_layer_fits() const;
    void draw_background_layer();
    void prepare_background_layer_when_idle();
    void take_background_layer(QImage layer);
    void ensure_annotation_layer();
    void paint_background(QPainter& painter);
    void paint_placeholder(QPainter& painter);
    void paint_pages(QPainter& painter);
    void paint_pages_to_layer(QPainter& painter);
    void paint_annotations_to_layer(QPainter& painter);
    // After a paint of a document not yet shown: the first page is shown once its own image is on screen.
    void note_first_page_painted();
    void mark_page_shown();
    // Marks the page's views that its current image shows as baked.
    void settle_annotations(int page);
    QList<int> pages_to_paint() const;
    // The pages a paint draws, with their slots; request_first_page asks for the first one's image without
    // painting (its render then has the engine to itself).
    QList<PagePainter::Page> painted_pages() const;
    void request_first_page();
    // Asks for the images the next paint will draw, before the window paints: after a jump or a zoom the
    // window lays out and paints its other parts first, and the renders need not wait for that.
    void request_painted_pages();
    // Applies a zoom as on_zoom_changed does; with `whole_page`, scrolled so that page shows whole.
    void apply_zoom(double factor, int whole_page);
    // The scroll that centres the page in the viewport (its top at the top when it is taller), with the layout
    // at `scale` times the zoom.
    QPointF whole_page_scroll(int page, double scale = 1.0) const;
    // The zoom that shows the whole of a page of `size_pt` in the viewer; 0 for an empty size.
    double fit_page_zoom(QSizeF size_pt) const;
    // At a close look (zoomed in to twice the Fit Page zoom or more), the pages Fit Page would show are drawn
    // in the background once the user is still: back at Fit Page they show at once.
    void prefetch_fit_page_view();
    // Once the view has rested (RenderCache::kRestMs without moving) after a scroll at its zoom, the pages the
    // Home and End keys would show are drawn in the background: the jump then shows them at once.
    void prefetch_ends_view();

    QList<QSizeF> read_page_sizes(bool report_progress);
    // Takes the sizes of the first pages known without the engine into the load, for as long as the first
    // layout may wait (at least the first page's, from the engine when not known), and marks them known; how
    // many it took.
    int read_first_sizes();
    // One page's size from the engine, turned by its view rotation ((-1, -1) without a bridge).
    QSizeF read_page_size(int page) const;
    // The same when known without waiting for the engine; nullopt otherwise.
    std::optional<QSizeF> known_page_size(int page) const;
    void report_size_progress(int done);
    // The load: the reads start once the first image is in (continue_loading), the worker's results are taken
    // in as they come, then the closing signals. stop_loading abandons a load.
    void continue_loading();
    void on_sizes_read(int first, const QList<QSizeF>& sizes);
    // Starts the annotation read, through the cache once its set-up has ended (or waited kCacheWaitMs for).
    void read_annotations();
    void on_annotations_read(const QList<PageAnnotations>& pages);
    void on_load_read_finished();
    void finish_page_sizes();
    void finish_loading();
    void stop_loading();
    // Reads one page's size again into its layout slot (turned by its view rotation) and the location model.
    void refresh_page_slot(int page);
    void reset_document_helpers();
    void sync_map();
    QSize viewport_size() const;
    QPointF max_scroll() const;
    double page_top(int page) const;
    void jump_to_hit_y(int page, double y);
    // Scrolls to `scroll` and makes `page` current, whichever page the middle of the view then shows.
    void scroll_to_place(int page, QPointF scroll);
    // Scrolls so that the page is centred in the viewport (its top at the top when it is taller) and makes
    // it current.
    void show_whole_page(int page);
    // Moves both bars to the current scroll without feeding their change back.
    void sync_scrollbar_values();

    CommandRouter* router_;
    IPdfBridge* bridge_;
    ui_state::UIStateManager* ui_state_;
    DocumentCacheLink* cache_link_ = nullptr;  // QObject child

    std::unique_ptr<PageLayout> page_layout_;
    std::unique_ptr<CoordinateMap> coordinate_map_;
    std::unique_ptr<RenderCache> render_cache_;
    std::unique_ptr<PagePainter> page_painter_;
    TextLayerManager* text_layers_ = nullptr;  // QObject child of the viewer
    // A hit whose page's text was still being read when the view jumped to it: placed again when it is in.
    struct PendingHit {
        int page = -1;
        int start = 0;
        int length = 0;
    } pending_hit_;
    std::unique_ptr<AnnotationLayer> annotation_layer_;
    std::unique_ptr<AnnotationRenderer> annotation_renderer_;
    std::unique_ptr<RotationHandler> rotation_;
    // Rotations the page handler wrote into the document, as reported to on_page_rotated.
    std::unique_ptr<RotationHandler> document_rotation_;
    std::unique_ptr<AnnotationHistory> annotation_history_;
    ViewerTools* tools_ = nullptr;  // QObject child; destroyed first

    int tab_id_ = 0;
    QString document_path_;
    bool has_document_ = false;
    bool document_enabled_ = true;
    int current_page_ = 0;
    int page_count_ = 0;
    double zoom_ = 1.0;
    bool zoomed_in_ = false;  // the last zoom change made the zoom larger
    QPointF scroll_{0, 0};
    double pending_zoom_ = 1.0;
    QPoint zoom_anchor_{0, 0};
    bool zoom_anchor_set_ = false;
    ToolMode tool_mode_ = ToolMode::Hand;
    bool scroll_sync_guard_ = false;
    QString placeholder_text_;
    QImage background_image_;
    bool background_dirty_ = true;
    bool layer_preparation_pending_ = false;
    QImage annotation_image_;
    bool annotations_dirty_ = true;
    QTimer zoom_timer_;
    // Runs out RenderCache::kRestMs after the view last scrolled (prefetch_ends_view); the scroll and zoom of
    // the last paint.
    QTimer ends_timer_;
    QPointF ends_timer_scroll_{-1, -1};
    double ends_timer_zoom_ = 0;
    // The page a fit-page request shows once its zoom applies; -1 when none is waiting.
    int fit_page_target_ = -1;

    // A document load in progress: the phase and the page sizes read so far (and which of them are real
    // rather than provisional).
    enum class LoadPhase { Idle, Sizes, Annotations };
    struct Load {
        LoadPhase phase = LoadPhase::Idle;
        QList<QSizeF> sizes;
        QList<bool> known;
        // The page list changed while the sizes were being read: what they read is of the old list.
        bool page_list_changed = false;
        // The document was changed before its annotations were read: the read stores nothing.
        bool modified = false;
        // The annotation read waited for the cache's set-up as long as it may.
        bool cache_wait_over = false;
    };
    Load load_;
    // Starts the load's reads once the first image is in, or after kFirstImageWaitMs.
    QTimer load_timer_;
    // Bounds the annotation read's wait for the cache's set-up.
    QTimer cache_wait_;
    LoadWorker* load_worker_ = nullptr;  // QObject child
    // A document was just opened and its first page image is on its way: the load's reads wait for it (at
    // most kFirstImageWaitMs), so that nothing holds up the first page on screen.
    bool awaiting_first_image_ = false;
    // A paint is taking finished renders over (paintEvent): an image's arrival draws in it, not anew.
    bool taking_finished_images_ = false;
    // The zoom of the last paint of pages; 0 before the first.
    double painted_zoom_ = 0;
    // Within a frame at 60 Hz.
    int new_zoom_render_wait_ms_ = 12;
    bool page_shown_ = false;
    // Counts the first page as shown when its own image is late or never comes.
    QTimer page_shown_latest_;
    // A page was drawn with a rotation the engine had not confirmed yet; the next image redraws annotations.
    mutable bool rotation_unconfirmed_ = false;
};

}  // namespace pelmar::ui::viewer
