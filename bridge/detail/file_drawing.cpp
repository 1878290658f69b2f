#include "bridge/detail/file_drawing.h"

#include <QList>
#include <QSize>

#include <algorithm>
#include <cmath>

#include "bridge/detail/engine_util.h"
#include "bridge/detail/own_appearance.h"

namespace pelmar::detail {

namespace {

// Rectangles both sides read from the same four numbers; the engine keeps them as floats.
constexpr double kDrawnSameEdge = 0.05;
// The page's own mapping is read at this many pixels a point, so that rounding to whole pixels costs little.
constexpr double kFineScale = 100.0;

QRectF drawn_rect_of(const FS_RECTF& r) {
    return QRectF(QPointF(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                  QPointF(std::max(r.left, r.right), std::max(r.top, r.bottom)));
}

bool drawn_same_rect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) < kDrawnSameEdge &&
           std::abs(a.right() - b.right()) < kDrawnSameEdge && std::abs(a.top() - b.top()) < kDrawnSameEdge &&
           std::abs(a.bottom() - b.bottom()) < kDrawnSameEdge;
}

QString drawn_name_of(FPDF_ANNOTATION annot) {
    return read_utf16([annot](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetStringValue(annot, "NM", static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

}  // namespace

FileDrawing::~FileDrawing() {
    for (FPDF_PAGE page : std::as_const(pages_))
        if (page) FPDF_ClosePage(page);
    if (document_) FPDF_CloseDocument(document_);
}

FPDF_PAGE FileDrawing::bare_page(int page) {
    if (pages_.contains(page)) return pages_.value(page);
    if (!tried_) {
        tried_ = true;
        if (!path_.isEmpty()) document_ = FPDF_LoadDocument(engine_path(path_).constData(), nullptr);
    }
    FPDF_PAGE loaded = document_ && page >= 0 && page < FPDF_GetPageCount(document_)
                           ? FPDF_LoadPage(document_, page)
                           : nullptr;
    if (loaded) {
        // The page's own drawing is the document's to draw; here only annotations are.
        for (int i = FPDFPage_CountObjects(loaded) - 1; i >= 0; --i) {
            FPDF_PAGEOBJECT object = FPDFPage_GetObject(loaded, i);
            if (object && FPDFPage_RemoveObject(loaded, object)) FPDFPageObj_Destroy(object);
        }
    }
    pages_.insert(page, loaded);
    return loaded;
}

bool FileDrawing::draw(FPDF_BITMAP bitmap, const QSize& size, int page, int subtype, const QRectF& rect,
                       const QString& name, const QRectF& onto, const QTransform& to_device, int flags) {
    FPDF_PAGE file_page = bare_page(page);
    if (!file_page) return false;
    const int count = FPDFPage_GetAnnotCount(file_page);
    int target = -1;
    for (int i = 0; i < count && target < 0; ++i) {
        EngineAnnot annot(FPDFPage_GetAnnot(file_page, i));
        FS_RECTF r{};
        if (annot && FPDFAnnot_GetSubtype(annot.get()) == subtype && FPDFAnnot_GetRect(annot.get(), &r) &&
            drawn_same_rect(drawn_rect_of(r), rect) && drawn_name_of(annot.get()) == name)
            target = i;
    }
    if (target < 0 || rect.width() <= 0 || rect.height() <= 0) return false;
    // Every other annotation hidden while this one draws, and given its flags back after.
    QList<std::pair<int, int>> hidden;
    for (int i = 0; i < count; ++i) {
        if (i == target) continue;
        EngineAnnot annot(FPDFPage_GetAnnot(file_page, i));
        if (!annot) continue;
        const int own = FPDFAnnot_GetFlags(annot.get());
        if (FPDFAnnot_SetFlags(annot.get(), own | kAnnotHidden)) hidden.append({i, own});
    }
    // From the engine's view of the file's page (a point a pixel, y down) back to page space, then from the
    // annotation's rectangle onto its place in the document, and on to the bitmap.
    const float width = FPDF_GetPageWidthF(file_page), height = FPDF_GetPageHeightF(file_page);
    const QTransform fine = page_to_device(file_page, 0, 0, int(std::lround(width * kFineScale)),
                                           int(std::lround(height * kFineScale)));
    const QTransform view = fine * QTransform::fromScale(1 / kFineScale, 1 / kFineScale);
    const QRectF to = onto.normalized();
    const QTransform fit = QTransform::fromTranslate(-rect.left(), -rect.top()) *
                           QTransform::fromScale(to.width() / rect.width(), to.height() / rect.height()) *
                           QTransform::fromTranslate(to.left(), to.top());
    const QTransform m = view.inverted() * fit * to_device;
    const FS_MATRIX matrix{float(m.m11()), float(m.m12()), float(m.m21()),
                           float(m.m22()), float(m.dx()),  float(m.dy())};
    const FS_RECTF clip{0, 0, float(size.width()), float(size.height())};
    FPDF_RenderPageBitmapWithMatrix(bitmap, file_page, &matrix, &clip, flags);
    for (const auto& [index, own] : std::as_const(hidden)) {
        EngineAnnot annot(FPDFPage_GetAnnot(file_page, index));
        if (annot) FPDFAnnot_SetFlags(annot.get(), own);
    }
    return true;
}

}  // namespace pelmar::detail
