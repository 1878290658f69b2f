#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace pelmar::core {

// One crop rectangle found on a page image, in points from the image's top-left corner (y down).
struct CropMark {
    QRectF rect;
    int index = 0;
    QString label;  // "Crop N" (N = index + 1) or "Full Page"
};

// Finds printer's crop marks on a rendered page image: small dark connected shapes (5 to 100 pixels a side),
// taken four at a time into crop rectangles. Proposes the whole page when no group of four is found. Works on
// any QImage; uses no engine and holds only its dark threshold.
class CropMarkDetector {
public:
    CropMarkDetector() = default;

    // Crop rectangles of one page image rendered from a page of `page_size` points; an empty list for a null image
    // or a page width of 0 or less. `page` does not influence the result.
    QList<CropMark> detect(const QImage& image, const QSizeF& page_size, int page) const;
    // Candidate marks in image pixels, in the scan order of their first pixel.
    QList<QRectF> find_marks(const QImage& image) const;
    // Always empty: grouping happens inside detect.
    QList<QRectF> group_corners(const QList<QRectF>& marks) const;
    // Always an empty rectangle.
    QRectF compute_rect(const QList<QRectF>& marks) const;

private:
    int dark_threshold_ = 128;  // a pixel is dark when its luminance is at most this
};

}  // namespace pelmar::core
