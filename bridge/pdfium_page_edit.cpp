// Page-list editing of PdfiumBridge. Everything changes the document held in memory only; saving writes it.
#include <QMutexLocker>
#include <algorithm>

#include "bridge/detail/annotation_types.h"
#include "bridge/detail/copied_annotation.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/set_aside.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

bool PdfiumBridge::insert_page(int index, int width, int height) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!document_ || width <= 0 || height <= 0) return false;
    // The engine clamps the index to 0 .. page count.
    const int at = std::clamp(index, 0, page_count_locked());
    FPDF_PAGE page = FPDFPage_New(document_, at, double(width), double(height));
    if (!page) return false;
    page_list_changed_locked();
    annotation_ids_.pages_inserted(at, 1);
    FPDFPage_GenerateContent(page);
    FPDF_ClosePage(page);
    return true;
}

bool PdfiumBridge::delete_page(int index) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(index)) return false;
    page_list_changed_locked();
    FPDFPage_Delete(document_, index);
    annotation_ids_.pages_removed({index});
    return true;
}

bool PdfiumBridge::delete_pages(const QList<int>& pages) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!document_ || pages.isEmpty()) return false;
    const int count = page_count_locked();
    // Each index names a page as numbered before the call: repeats name the same page, and deleting from the
    // highest index down keeps the lower ones valid.
    QList<int> sorted = pages;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    page_list_changed_locked();
    for (int index : sorted) {
        if (index >= 0 && index < count) FPDFPage_Delete(document_, index);
    }
    annotation_ids_.pages_removed(sorted);
    return true;
}

bool PdfiumBridge::rotate_page(int page, int degrees) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    int rotation = degrees % 360;
    if (rotation < 0) rotation += 360;
    // A page's /Rotate is a multiple of 90; anything else is refused rather than silently truncated.
    if (rotation % 90 != 0) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    FPDFPage_SetRotation(loaded.get(), rotation / 90);
    facts_.page_changed(page);
    note_page_rotation(page, loaded.get());
    return true;
}

int PdfiumBridge::page_rotation(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return -1;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return -1;
    // The engine answers 0..3 quarter turns (inherited from the page tree when the page has no /Rotate).
    note_page_rotation(page, loaded.get());
    const int quarters = FPDFPage_GetRotation(loaded.get());
    return quarters >= 0 && quarters <= 3 ? quarters * 90 : -1;
}

int PdfiumBridge::known_page_rotation(int page) const {
    QMutexLocker lock(&rotation_mutex_);
    return known_rotations_.value(page, -1);
}

void PdfiumBridge::note_page_rotation(int page, FPDF_PAGE loaded) {
    const int quarters = FPDFPage_GetRotation(loaded);
    QMutexLocker lock(&rotation_mutex_);
    if (quarters >= 0 && quarters <= 3)
        known_rotations_.insert(page, quarters * 90);
    else
        known_rotations_.remove(page);
}

void PdfiumBridge::page_list_changed_locked() {
    end_form_locked();
    pages_moved_ = true;
    wanting_looks_.clear();
    from_file_.clear();
    annotations_changed(-1);
    // Called just before the change: the count and sizes are learnt afresh from the engine on the next ask,
    // which waits for this call's locks.
    facts_.page_list_changed();
    undecoded_->forget();
    QMutexLocker lock(&rotation_mutex_);
    known_rotations_.clear();
}

bool PdfiumBridge::copy_page(int page, int to) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    const int count = page_count_locked();
    to = std::clamp(to, 0, count);
    page_list_changed_locked();
    // The engine looks the source page up after inserting the new one, so the copy is appended (where no page
    // index moves) and then moved to its place.
    const int pages[] = {page};
    if (!FPDF_ImportPagesByIndex(document_, document_, pages, 1, count) || page_count_locked() != count + 1) {
        // An engine that will not take a document as its own source gets the page through a one-page
        // go-between.
        detail::EngineDocument between = detail::EngineDocument::create();
        if (!between || !FPDF_ImportPagesByIndex(between.get(), document_, pages, 1, 0) ||
            between.page_count() != 1 ||
            !FPDF_ImportPagesByIndex(document_, between.get(), nullptr, 0, count) ||
            page_count_locked() != count + 1)
            return false;
    }
    QList<int> source_ids;
    {
        detail::EnginePage source(document_, page);
        const int listed = source ? FPDFPage_GetAnnotCount(source.get()) : 0;
        for (int i = 0; i < listed; ++i) source_ids.append(annotation_ids_.id_at(page, i, listed));
    }
    // The copy holds what the user sees of the page: an annotation deleted but kept for an undo stays with
    // the page it was deleted from, and no undo brings it back on the copy.
    QList<int> kept;
    {
        detail::EnginePage copy(document_, count);
        if (copy)
            detail::leave_out_set_aside(
                copy.get(),
                [&](int index) { return annotation_changes_.is_set_aside(source_ids.value(index, -1)); },
                &kept);
    }
    const int appended[] = {count};
    if (to != count && !FPDF_MovePages(document_, appended, 1, to)) {
        FPDFPage_Delete(document_, count);  // leave the document as it was
        return false;
    }
    // The copy's annotations are others than its source's, named afresh. One whose source the user changed is
    // copied as the document holds it, with its source's changes; any other is saved as the file holds its
    // source (what the engine drew into the source goes no further), on its own page, at its own place; a
    // stand-in's copy is a stand-in of the same original.
    annotation_ids_.pages_inserted(to, 1);
    const int source_now = page >= to ? page + 1 : page;
    detail::EnginePage source(document_, source_now), copy(document_, to);
    const int copied = copy ? FPDFPage_GetAnnotCount(copy.get()) : 0;
    for (int j = 0; j < kept.size() && j < copied; ++j) {
        const int from = source_ids.value(kept[j], -1), made = annotation_ids_.id_at(to, j, copied);
        if (annotation_changes_.changed_now(from)) {
            annotation_changes_.copied(from, made);
            continue;
        }
        if (const std::optional<detail::CopyOf<int>> of = annotation_changes_.copy_of(from)) {
            annotation_changes_.copy_made(made, *of);
            continue;
        }
        detail::EngineAnnot original(source ? FPDFPage_GetAnnot(source.get(), kept[j]) : nullptr),
            twin(FPDFPage_GetAnnot(copy.get(), j));
        if (!original || !twin) continue;
        const int subtype = FPDFAnnot_GetSubtype(original.get());
        if (subtype != FPDFAnnot_GetSubtype(twin.get()) || subtype == FPDF_ANNOT_POPUP) continue;
        annotation_changes_.copy_made(made, {from, QPointF(), detail::name_for_subtype(subtype), true});
    }
    return true;
}

bool PdfiumBridge::move_page(int from, int to) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!document_) return false;
    const int count = page_count_locked();
    if (from < 0 || from >= count || to < 0 || to >= count) return false;
    if (from == to) return true;
    page_list_changed_locked();
    // The engine moves the page inside the document: nothing is deleted before the page has its new place.
    const int moved[] = {from};
    if (!FPDF_MovePages(document_, moved, 1, to)) return false;
    annotation_ids_.page_moved(from, to);
    return true;
}

bool PdfiumBridge::crop_page(int page, const QRectF& rect, CropBoxes boxes) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page)) return false;
    if (!(rect.width() > 0) || !(rect.height() > 0) || rect.width() < 1 || rect.height() < 1) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    // The rectangle is relative to the lower-left corner of what the page shows now, like every other
    // rectangle of the bridge, so a second crop works inside the first. Unless asked for both, only the
    // CropBox changes: the MediaBox keeps the content outside it, so another program (or a later crop) can
    // still reach it.
    const FS_RECTF shown = detail::shown_box(loaded.get());
    const float left = float(rect.x() + shown.left), bottom = float(rect.y() + shown.bottom);
    const float right = float(rect.x() + rect.width() + shown.left);
    const float top = float(rect.y() + rect.height() + shown.bottom);
    FPDFPage_SetCropBox(loaded.get(), left, bottom, right, top);
    if (boxes == CropBoxes::CropAndMedia) FPDFPage_SetMediaBox(loaded.get(), left, bottom, right, top);
    facts_.page_changed(page);
    return true;
}

}  // namespace pelmar
