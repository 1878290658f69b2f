// The images placed on pages, read through PdfiumBridge: listed with their own pixel size and drawn place, and
// handed out as Qt images at that size.
#include <QMutexLocker>

#include "bridge/detail/engine_util.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

namespace pelmar {

// The index given to each image counts image objects only, in page object order, and page_image()
// finds an image again by counting the same way. Change the filter in one and the other must
// follow, or an index names the wrong image. Only the page's own object list is walked, so an
// image nested inside a form object is not listed.
QList<PageImageRecord> PdfiumBridge::page_images(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {};
    QList<PageImageRecord> images;
    const int count = FPDFPage_CountObjects(loaded.get());
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(loaded.get(), i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE) continue;
        unsigned int width = 0, height = 0;
        float l = 0, b = 0, r = 0, t = 0;
        FPDFImageObj_GetImagePixelSize(object, &width, &height);
        FPDFPageObj_GetBounds(object, &l, &b, &r, &t);
        // Bounds are in page space, where y grows upwards, so the rectangle's top() holds the
        // lower edge b and its height t - b comes out positive.
        images.append({int(images.size()), QSize(int(width), int(height)), QRectF(QPointF(l, b), QPointF(r, t))});
    }
    return images;
}

QImage PdfiumBridge::page_image(int page, int index) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page) || index < 0) return {};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {};
    const int count = FPDFPage_CountObjects(loaded.get());
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(loaded.get(), i);
        // The order of the tests matters: seen++ runs only for an image, so other objects do not
        // use up an index. With objects text, image, path, image, index 1 skips three objects and
        // stops at the fourth.
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE || seen++ != index) continue;
        FPDF_BITMAP bitmap = FPDFImageObj_GetBitmap(object);
        if (!bitmap) return {};
        QImage::Format format = QImage::Format_Invalid;
        // A layout not listed here keeps Format_Invalid, so the bitmap is still destroyed below
        // and the caller gets a null image.
        switch (FPDFBitmap_GetFormat(bitmap)) {
            case FPDFBitmap_Gray: format = QImage::Format_Grayscale8; break;
            case FPDFBitmap_BGR: format = QImage::Format_BGR888; break;
            case FPDFBitmap_BGRx: format = QImage::Format_RGB32; break;
            case FPDFBitmap_BGRA: format = QImage::Format_ARGB32; break;
            default: break;
        }
        QImage image;
        if (format != QImage::Format_Invalid) {
            // The engine's buffer is borrowed: copy() gives the image pixels of its own before the bitmap goes.
            image = QImage(static_cast<const uchar*>(FPDFBitmap_GetBuffer(bitmap)), FPDFBitmap_GetWidth(bitmap),
                           FPDFBitmap_GetHeight(bitmap), FPDFBitmap_GetStride(bitmap), format)
                        .copy();
        }
        FPDFBitmap_Destroy(bitmap);
        return image;
    }
    // Reached when the page holds no more than index images.
    return {};
}

}  // namespace pelmar
