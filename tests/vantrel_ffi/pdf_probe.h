#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "bbox.h"
#include "tests/support/fixture_pdf.h"

// Helpers of the auto-crop tests: fixture PDFs as bytes, and an independent look at the object model's view of
// a written file.
namespace pelmar::test::vantrel {

// The fixture pages as PDF bytes (Ghostscript-made, see fixture_pdf.h); fails the calling test when empty.
std::string pdf_bytes(const QList<PageSpec>& pages);

// A Letter page with one black rectangle (x, y = lower-left corner).
PageSpec page_with_rect(const QRectF& rect, int rotate = 0, QColor color = Qt::black);

// The /CropBox of every page of `bytes`, page by page; absent for a page without its own /CropBox.
QList<std::optional<pelmar::vantrel::BoundingBox>> crop_boxes(const std::string& bytes);

// Number of pages of `bytes`.
int page_count(const std::string& bytes);

// `bytes` with the page tree edited: `edit` receives each page dictionary's text key and its 0-based index and
// returns the new value (as PDF syntax) for `key`, or an empty string to leave the page alone. "null" removes it.
std::string with_page_key(const std::string& bytes, const std::string& key,
                          const std::function<std::string(int)>& value_for_page);

// Compares two boxes within `tolerance` points per coordinate.
bool near(const pelmar::vantrel::BoundingBox& a, const pelmar::vantrel::BoundingBox& b, double tolerance);

// "(x0, y0, x1, y1)" for failure messages.
QString describe(const pelmar::vantrel::BoundingBox& box);

}  // namespace pelmar::test::vantrel

Q_DECLARE_METATYPE(pelmar::vantrel::BoundingBox)
