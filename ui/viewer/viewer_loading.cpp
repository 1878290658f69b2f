// Loading a newly opened document into the viewer. The first paint comes at once, from a provisional layout;
// the page sizes and then the annotations are read on the load's worker thread and taken in on the GUI thread
// as they arrive, with the progress reports, signals and annotation id order of a load done in one go. The
// GUI thread never waits on the engine meanwhile.
#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>

#include "support/logging/log_categories.h"
#include "support/logging/startup_trace.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/page_remap.h"
#include "ui/viewer/annotation_conversion.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/annotation_sync.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/document_cache_link.h"
#include "support/layout/id_generator.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/load_worker.h"
#include "ui/viewer/rotation_handler.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/viewer_widget_hooks.h"


namespace pelmar::ui::viewer {

namespace {

constexpr int kProgressEvery = 20;
// How long the reads wait for the first page image before they start anyway.
constexpr int kFirstImageWaitMs = 100;
// How long the annotation read waits for the document's cache to be set up before it reads without it.
constexpr int kCacheWaitMs = 3000;
// How long the first layout spends reading page sizes before it takes the first page's size for the rest.
constexpr qint64 kFirstLayoutReadMs = 20;

bool is_progress_step(int done, int count) {
    return done % kProgressEvery == 0 || done == count;
}

}  // namespace

QList<QSizeF> ViewerWidget::read_page_sizes(bool report_progress) {
    QList<QSizeF> sizes;
    sizes.reserve(page_count_);
    for (int i = 0; i < page_count_; ++i) {
        sizes.append(read_page_size(i));
        if (report_progress) report_size_progress(i + 1);
    }
    return sizes;
}

int ViewerWidget::read_first_sizes() {
    QElapsedTimer spent;
    spent.start();
    int page = 0;
    for (; page < page_count_; ++page) {
        if (page > 0 && spent.elapsed() >= kFirstLayoutReadMs) break;
        const std::optional<QSizeF> known = known_page_size(page);
        // The first page's size is asked of the engine when even that is not known (a bridge that read none on
        // opening): the layout needs one size to start from.
        if (!known && page > 0) break;
        load_.sizes[page] = known ? *known : read_page_size(page);
        load_.known[page] = true;
    }
    return page;
}

std::optional<QSizeF> ViewerWidget::known_page_size(int page) const {
    if (!bridge_) return rotation_->rotated_size(page, QSizeF(-1, -1));
    const std::optional<QSizeF> known = bridge_->known_page_size(page);
    if (!known) return std::nullopt;
    return rotation_->rotated_size(page, *known);
}

QSizeF ViewerWidget::read_page_size(int page) const {
    return rotation_->rotated_size(page, bridge_ ? bridge_->page_size(page) : QSizeF(-1, -1));
}

void ViewerWidget::report_size_progress(int done) {
    if (!is_progress_step(done, page_count_)) return;
    emit load_progress(tr("Loading page sizes %1 / %2…").arg(done).arg(page_count_),
                       int(double(done) / page_count_ * 30) + 5);
}

void ViewerWidget::on_document_opened(const QString& path, int pages) {
    stop_loading();
    // The bridge holds this document now: a cache of another one (or its set-up still running) must not go
    // on with it. The new document's cache opens once its page sizes are read.
    cache_link_->close_unless(path);
    document_path_ = path;
    has_document_ = true;
    current_page_ = 0;
    page_count_ = std::max(pages, 0);
    scroll_ = QPointF(0, 0);
    zoom_ = 1.0;
    zoomed_in_ = false;
    emit load_progress(tr("Preparing document…"), 5);
    reset_document_helpers();
    // A new document starts with the Hand tool; a tool chosen while it loads is kept when the load ends.
    set_tool_mode(ToolMode::Hand);
    page_shown_ = false;
    page_shown_latest_.stop();
    emit document_replaced(true);

    // The first layout has each page's own size, as far as they are known without the engine (the bridge reads
    // the first pages' while it opens the document): the widest page sets where every page lies across, so a
    // page drawn where a provisional layout put it would move sideways once the real one came. The pages of a
    // document too long for that take the size of the first, then those on screen take theirs when known; the
    // slices read the rest on the load's worker. The GUI thread does not wait for the engine here: a render of
    // another tab's page, or a thumbnail's, may hold it for a tenth of a second and more.
    load_.sizes = QList<QSizeF>(page_count_, QSizeF());
    load_.known = QList<bool>(page_count_, false);
    const int read_now = read_first_sizes();
    for (int page = read_now; page < page_count_; ++page) load_.sizes[page] = load_.sizes[0];
    page_layout_->set_mode(PageLayout::Continuous);
    page_layout_->set_zoom(zoom_);
    page_layout_->set_page_sizes(load_.sizes);
    for (const PageLayout::PageInfo& info : page_layout_->visible_pages(scroll_, viewport_size())) {
        if (info.page < 0 || info.page >= page_count_ || load_.known[info.page]) continue;
        const std::optional<QSizeF> known = known_page_size(info.page);
        if (!known) continue;  // the slices read it on the load's worker
        load_.sizes[info.page] = *known;
        load_.known[info.page] = true;
    }
    page_layout_->set_page_sizes(load_.sizes);
    sync_map();
    sync_brain_full();
    invalidate_all_layers();
    update_scrollbars();
    // The bars show or hide by a queued call, after the first paint, which would then go out at a viewport
    // width that is about to change (the page drawn again a few pixels over). Decided now, the first picture
    // has the viewport's lasting size, and the first page's render is asked for at it.
    lay_out_scrollbars_now();
    // The render of the first page starts now, before any paint; the first paint comes with its image.
    awaiting_first_image_ = page_count_ > 0 && bridge_ && tab_id_ > 0;
    request_first_page();
    viewport()->update();
    // The page count is known now, long before a large document has read all its page sizes: the window
    // shows "Page 1 / N" from the first paint on.
    emit current_page_derived(current_page_);

    load_.phase = LoadPhase::Sizes;
    if (page_count_ == 0) {
        continue_loading();  // nothing to read: the load ends here
        return;
    }
    // The reads wait for the first image (at most kFirstImageWaitMs), so that its render has the engine to
    // itself.
    load_timer_.start(awaiting_first_image_ ? kFirstImageWaitMs : 0);
}

void ViewerWidget::stop_loading() {
    load_timer_.stop();
    cache_wait_.stop();
    load_.cache_wait_over = false;
    load_worker_->stop();
    load_.phase = LoadPhase::Idle;
    load_.page_list_changed = false;
    load_.modified = false;
    awaiting_first_image_ = false;
}

void ViewerWidget::on_document_modified() {
    if (!is_loading()) return;
    load_.modified = true;
    load_worker_->stop_storing();
}

void ViewerWidget::on_pages_remapped(const PageRemap& remap) {
    if (!has_document_ || remap.is_identity()) return;
    // What the store holds is the file on disk, whose page list this no longer is.
    on_document_modified();
    annotation_layer_->remap_pages(remap);
    annotation_history_->remap_pages(remap);
    // A page turned on screen stays turned where it went, and the page now at its old index is not.
    rotation_->remap_pages(remap);
    document_rotation_->remap_pages(remap);
    if (tools_) {
        tools_->interaction().remap_pages(remap);
        tools_->hooks().hide_comment_popup();
    }
    if (load_.phase == LoadPhase::Annotations) {
        // The read under way walks the old page list: it starts again on the new one, from the engine. Pages
        // already taken in are recognised (as a tool's own annotations are) and not added twice.
        load_worker_->read_annotations(bridge_, nullptr, remap.new_count());
    } else if (load_.phase == LoadPhase::Idle && bridge_) {
        // A copied page or a page from another file comes with its own annotations.
        for (int page : remap.new_pages())
            for (const Annotation& record : bridge_->get_annotations(page))
                annotation_layer_->add(view_from_annotation(record, IdGenerator::instance().next(u"loaded")));
    }
    invalidate_annotations();
    viewport()->update();
}

void ViewerWidget::continue_loading() {
    load_timer_.stop();
    if (awaiting_first_image_) {
        // The first image is late (or failed): paint what there is.
        awaiting_first_image_ = false;
        viewport()->update();
    }
    if (load_.phase != LoadPhase::Sizes || load_worker_->is_running()) return;
    if (!bridge_ || page_count_ == 0) {
        // Nothing to ask an engine: every size is (-1, -1) turned by its view rotation.
        for (int page = 0; page < page_count_; ++page) {
            load_.sizes[page] = read_page_size(page);
            report_size_progress(page + 1);
        }
        finish_page_sizes();
        finish_loading();
        return;
    }
    // The reads run on the worker; the engine lock is all they share with the renders of the pages on screen.
    load_worker_->read_sizes(bridge_, page_count_, load_.known);
}

void ViewerWidget::on_sizes_read(int first, const QList<QSizeF>& sizes) {
    if (load_.phase != LoadPhase::Sizes) return;
    const int end = std::min(first + int(sizes.size()), page_count_);
    for (int page = first; page < end; ++page) {
        if (!load_.known[page]) load_.sizes[page] = rotation_->rotated_size(page, sizes[page - first]);
        report_size_progress(page + 1);
    }
}

void ViewerWidget::read_annotations() {
    if (load_.phase != LoadPhase::Annotations || load_worker_->is_running()) return;
    // The cache's set-up runs on a worker meanwhile; read without it, the annotations would not be stored for
    // the next open. The read waits for it (the view is complete), but not for long.
    if (cache_link_->is_opening() && !load_.cache_wait_over) {
        if (!cache_wait_.isActive()) cache_wait_.start(kCacheWaitMs);
        return;
    }
    cache_wait_.stop();
    DocumentCacheLink::AnnotationSource source;
    if (!load_.modified) source = cache_link_->annotation_source(bridge_);
    load_worker_->read_annotations(bridge_, std::move(source.store), page_count_, std::move(source.is_its_document));
}

void ViewerWidget::on_annotations_read(const QList<PageAnnotations>& pages) {
    if (load_.phase != LoadPhase::Annotations) return;
    bool added = false;
    for (const PageAnnotations& read : pages) {
        // What a tool wrote on this page before the load reached it is in the layer already, under the id its
        // handler announced and the document's id: the page's record of it is that view, not a second one.
        QSet<int> shown;
        for (const AnnotationView& v : annotation_layer_->page_annotations(read.page))
            for (int id : v.document_ids) shown.insert(id);
        for (const Annotation& record : read.records) {
            if (shown.contains(record.id)) continue;
            // The document draws what it holds into the page image; the layer keeps it to pick and edit.
            const int id = IdGenerator::instance().next(u"loaded");
            annotation_layer_->add(view_from_annotation(record, id));
            if (bridge_ && bridge_->draws_annotations()) annotation_layer_->mark_baked(id);
            added = true;
        }
        const int done = read.page + 1;
        if (is_progress_step(done, page_count_)) {
            emit load_progress(tr("Loading annotations %1 / %2…").arg(done).arg(page_count_),
                               int(double(done) / page_count_ * 50) + 40);
        }
    }
    if (added) {
        invalidate_annotations();
        viewport()->update();
    }
}

void ViewerWidget::on_load_read_finished() {
    if (load_.phase == LoadPhase::Sizes) {
        startup_trace::mark_once("page sizes read");
        finish_page_sizes();
        if (load_.page_list_changed && bridge_) {
            load_.page_list_changed = false;
            page_count_ = std::max(bridge_->page_count(), 0);
            reload_page_list();
        }
        load_.phase = LoadPhase::Annotations;
        // The view is complete now; what is left only fills the annotation list.
        emit load_in_background();
        read_annotations();
        return;
    }
    if (load_.phase != LoadPhase::Annotations) return;
    qCInfo(ui_log()).noquote() << "[Viewer] annotations loaded:" << load_worker_->pages_from_cache()
                               << "from cache," << load_worker_->pages_from_bridge() << "from PDFium";
    startup_trace::mark_once("annotations read");
    finish_loading();
}

void ViewerWidget::finish_page_sizes() {
    // The real layout replaces the provisional one; the view keeps its place.
    page_layout_->set_page_sizes(load_.sizes);
    page_layout_->set_zoom(zoom_);
    sync_map();
    sync_brain_page_sizes();
    clamp_scroll();
    update_scrollbars();
    invalidate_all_layers();
    viewport()->update();
    load_.sizes.clear();
    load_.known.clear();
    emit load_progress(tr("Opening cache…"), 40);
    if (bridge_ && cache_link_->brain() && tab_id_ > 0) cache_link_->open(document_path_, bridge_);
}

void ViewerWidget::finish_loading() {
    stop_loading();
    clamp_scroll();
    invalidate_all_layers();
    emit document_state_changed(true);
    emit current_page_derived(current_page_);
    emit zoom_changed(zoom_);
    sync_brain_full();
    emit load_progress(tr("Ready"), 100);
    emit load_finished(true);
    update_scrollbars();
    viewport()->update();
}

}  // namespace pelmar::ui::viewer
