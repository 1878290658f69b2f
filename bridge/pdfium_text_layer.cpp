// The invisible text layer of PdfiumBridge: recognised words laid over a scanned page so they can be found,
// selected and copied. Changes the document held in memory; saving writes it.
#include <QMutexLocker>

#include <cmath>
#include <optional>

#include "bridge/detail/engine_util.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace {

// The page-space point of device pixel `device` on a page image of `size`; the engine applies the page's
// rotation, so a point of the upright image lands where the page shows it.
std::optional<QPointF> to_page(FPDF_PAGE page, const QSize& size, QPoint device) {
    double x = 0, y = 0;
    if (!FPDF_DeviceToPage(page, 0, 0, size.width(), size.height(), 0, device.x(), device.y(), &x, &y)) {
        return std::nullopt;
    }
    return QPointF(x, y);
}

// Places one word so that its text object covers `box` (device pixels of a page image of `size`) and runs
// along the box as the page shows it: on a page turned by /Rotate the word is turned with it, so readers and
// find see the words in reading order. False when the engine refuses the text; the object is then destroyed,
// not left half made.
bool place_word(FPDF_DOCUMENT document, FPDF_PAGE page, const QSize& size, const PlacedWord& word) {
    const QRect box = word.box.toAlignedRect();
    // The box's lower-left corner (the start of the baseline), lower-right and upper-left, in page space.
    const auto origin = to_page(page, size, QPoint(box.left(), box.bottom() + 1));
    const auto along = to_page(page, size, QPoint(box.right() + 1, box.bottom() + 1));
    const auto up = to_page(page, size, QPoint(box.left(), box.top()));
    if (!origin || !along || !up) return false;
    const QPointF x_axis = *along - *origin, y_axis = *up - *origin;
    const double height = std::hypot(y_axis.x(), y_axis.y());
    if (std::hypot(x_axis.x(), x_axis.y()) <= 0 || height <= 0) return false;
    FPDF_PAGEOBJECT text = FPDFPageObj_NewTextObj(document, "Helvetica", float(height));
    if (!text) return false;
    std::u16string utf16 = word.text.toStdU16String();
    if (!FPDFText_SetText(text, reinterpret_cast<FPDF_WIDESTRING>(utf16.c_str())) ||
        !FPDFTextObj_SetTextRenderMode(text, FPDF_TEXTRENDERMODE_INVISIBLE)) {
        FPDFPageObj_Destroy(text);
        return false;
    }
    float l = 0, b = 0, r = 0, t = 0;
    if (!FPDFPageObj_GetBounds(text, &l, &b, &r, &t) || r <= l || t <= b) {
        FPDFPageObj_Destroy(text);
        return false;
    }
    // Maps the text's own bounds onto the box: its left-right extent along x_axis, bottom-top along y_axis.
    const double a = x_axis.x() / (r - l), bb = x_axis.y() / (r - l);
    const double c = y_axis.x() / (t - b), d = y_axis.y() / (t - b);
    FPDFPageObj_Transform(text, a, bb, c, d, origin->x() - a * l - c * b, origin->y() - bb * l - d * b);
    FPDFPage_InsertObject(page, text);
    return true;
}

}  // namespace

bool PdfiumBridge::add_invisible_text(int page, float scale, const QList<PlacedWord>& words) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    edited_locked();
    if (!page_in_range_locked(page) || scale <= 0 || words.isEmpty()) return false;
    detail::EnginePage loaded(document_, page);
    if (!loaded) return false;
    const QSize size(int(FPDF_GetPageWidthF(loaded.get()) * scale), int(FPDF_GetPageHeightF(loaded.get()) * scale));
    int placed = 0;
    for (const PlacedWord& word : words) {
        if (place_word(document_, loaded.get(), size, word)) ++placed;
    }
    return placed > 0 && FPDFPage_GenerateContent(loaded.get());
}

}  // namespace pelmar
