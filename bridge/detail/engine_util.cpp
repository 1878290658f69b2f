/*
 * Ties raw engine handles to C++ scopes and converts between engine and Qt forms of boxes,
 * strings, strokes and transforms. A failed load leaves an owner holding null, so callers test it
 * before use, and the destructors skip null. No owner keeps another alive: a page or annotation
 * handle must be closed before the document it came from. Page geometry builds up in steps, with
 * the shown box cut out of the normalised media box.
 */
#include "bridge/detail/engine_util.h"

#include <QFile>
#include <algorithm>
#include <utility>

namespace pelmar::detail {

EnginePage::EnginePage(FPDF_DOCUMENT document, int index) {
    if (document) page_ = FPDF_LoadPage(document, index);
}

EnginePage::~EnginePage() {
    if (page_) FPDF_ClosePage(page_);
}

EngineAnnot::~EngineAnnot() {
    if (annot_) FPDFPage_CloseAnnot(annot_);
}

EngineDocument::~EngineDocument() {
    if (document_) FPDF_CloseDocument(document_);
}

// The source is left null, so its destructor does not close the document a second time.
EngineDocument::EngineDocument(EngineDocument&& other) noexcept
    : document_(std::exchange(other.document_, nullptr)) {}

EngineDocument& EngineDocument::operator=(EngineDocument&& other) noexcept {
    // Without this test, a self-move would close the document and then keep its dead handle.
    if (this != &other) {
        if (document_) FPDF_CloseDocument(document_);
        document_ = std::exchange(other.document_, nullptr);
    }
    return *this;
}

EngineDocument EngineDocument::create() {
    return EngineDocument(FPDF_CreateNewDocument());
}

EngineDocument EngineDocument::load(const QString& path) {
    if (path.isEmpty() || !QFile::exists(path)) return {};
    return EngineDocument(FPDF_LoadDocument(engine_path(path).constData(), nullptr));
}

int EngineDocument::page_count() const {
    return document_ ? FPDF_GetPageCount(document_) : 0;
}

FS_RECTF media_box(FPDF_PAGE page) {
    float l = 0, b = 0, r = 0, t = 0;
    if (!FPDFPage_GetMediaBox(page, &l, &b, &r, &t)) {
        l = b = 0;
        r = FPDF_GetPageWidthF(page);
        t = FPDF_GetPageHeightF(page);
    }
    // A box may name any two opposite corners: left 600 and right 0 become 0 and 600.
    FS_RECTF box;
    box.left = std::min(l, r);
    box.right = std::max(l, r);
    box.bottom = std::min(b, t);
    box.top = std::max(b, t);
    return box;
}

FS_RECTF shown_box(FPDF_PAGE page) {
    FS_RECTF box = media_box(page);
    float l = 0, b = 0, r = 0, t = 0;
    if (!FPDFPage_GetCropBox(page, &l, &b, &r, &t)) return box;
    // As the engine renders: the CropBox's part of the MediaBox; a CropBox outside it is ignored.
    const float left = std::max(std::min(l, r), box.left), right = std::min(std::max(l, r), box.right);
    const float bottom = std::max(std::min(b, t), box.bottom), top = std::min(std::max(b, t), box.top);
    // With a MediaBox from 0 to 600 and a CropBox from 700 to 800, left is 700 and right 600, so
    // the whole MediaBox is returned.
    if (left >= right || bottom >= top) return box;
    return FS_RECTF{left, top, right, bottom};
}

QVector<FPDF_WCHAR> to_widestring(const QString& text) {
    // The extra element stays zero and terminates the string; a character outside the BMP takes
    // two units.
    QVector<FPDF_WCHAR> out(text.size() + 1, 0);
    for (int i = 0; i < text.size(); ++i) out[i] = text.at(i).unicode();
    return out;
}

QByteArray engine_path(const QString& path) {
    return QFile::encodeName(path);
}

QList<QList<QPointF>> ink_strokes(FPDF_ANNOTATION annot) {
    QList<QList<QPointF>> out;
    const unsigned long paths = FPDFAnnot_GetInkListCount(annot);
    for (unsigned long path = 0; path < paths; ++path) {
        const unsigned long count = FPDFAnnot_GetInkListPath(annot, path, nullptr, 0);
        QVector<FS_POINTF> buffer(qsizetype(count), FS_POINTF{0, 0});
        // Skipped strokes leave no gap, so an index in the result can differ from the engine's
        // path index.
        if (count == 0 || FPDFAnnot_GetInkListPath(annot, path, buffer.data(), count) != count) continue;
        QList<QPointF> stroke;
        for (const FS_POINTF& p : buffer) stroke.append(QPointF(p.x, p.y));
        out.append(stroke);
    }
    return out;
}

// Three far-apart points keep the engine's whole-pixel answers from skewing the mapping.
QTransform page_to_device(FPDF_PAGE page, int x, int y, int w, int h) {
    constexpr double kFar = 100000;
    int ox = 0, oy = 0, ax = 0, ay = 0, bx = 0, by = 0;
    FPDF_PageToDevice(page, x, y, w, h, 0, 0, 0, &ox, &oy);
    FPDF_PageToDevice(page, x, y, w, h, 0, kFar, 0, &ax, &ay);
    FPDF_PageToDevice(page, x, y, w, h, 0, 0, kFar, &bx, &by);
    // At two pixels a point, ax - ox is about 200000, giving m11 = 2; one pixel of rounding shifts
    // that by only 0.00001. The offsets ox and oy remain whole pixels.
    return QTransform((ax - ox) / kFar, (ay - oy) / kFar, (bx - ox) / kFar, (by - oy) / kFar, ox, oy);
}

}  // namespace pelmar::detail
