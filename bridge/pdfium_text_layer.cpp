// The invisible text layer of PdfiumBridge: recognised words laid over a scanned page so they can be found,
// selected and copied. Changes the document held in memory; saving writes it.
#include <QMutexLocker>

#include "bridge/detail/engine_util.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace {

// Places one word so that its text object's bounds cover `box` (device pixels of a page image of `size`).
// False when the engine refuses the text; the object is then destroyed, not left half made.
bool place_word(FPDF_DOCUMENT document, FPDF_PAGE page, const QSize& size, const PlacedWord& word) {
    double left = 0, bottom = 0, right = 0, top = 0;
    const QRect box = word.box.toAlignedRect();
    if (!FPDF_DeviceToPage(page, 0, 0, size.width(), size.height(), 0, box.left(), box.bottom() + 1, &left,
                           &bottom) ||
        !FPDF_DeviceToPage(page, 0, 0, size.width(), size.height(), 0, box.right() + 1, box.top(), &right,
                           &top)) {
        return false;
    }
    const double width = qAbs(right - left), height = qAbs(top - bottom);
    if (width <= 0 || height <= 0) return false;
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
    const double sx = width / double(r - l), sy = height / double(t - b);
    FPDFPageObj_Transform(text, sx, 0, 0, sy, qMin(left, right) - sx * l, qMin(bottom, top) - sy * b);
    FPDFPage_InsertObject(page, text);
    return true;
}

}  // namespace

bool PdfiumBridge::add_invisible_text(int page, float scale, const QList<PlacedWord>& words) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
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
