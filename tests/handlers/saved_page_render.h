#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

// Two drawings of a saved page at 72 dpi (one pixel per point), for checking that an edit shows in another
// program as it shows in ours: poppler's (`pdftoppm`, a second PDF implementation) and the editor's own (the
// page image the viewer shows for a reopened file, annotations included). Both are the page as shown: its CropBox, turned by its rotation.
namespace pelmar::test {

// pdftoppm's image of page `page` (0-based); null when pdftoppm fails.
QImage poppler_page(const QString& pdf, int page);

// The editor's image of page `page` at zoom 1, as the viewer shows a reopened file: the page image, which
// holds the file's annotations and form fields. Null when the file does not open.
QImage editor_page(const QString& pdf, int page);

// The bounding box of the pixels where `edited` differs from `plain` by more than `threshold` in any channel;
// empty when none does (or the sizes differ).
QRect changed_area(const QImage& plain, const QImage& edited, int threshold = 40);

// A page-space rectangle (y up) of a page `height` points high, in image pixels at 72 dpi (y down).
QRect to_pixels(const QRectF& pdf, double height);

}  // namespace pelmar::test
