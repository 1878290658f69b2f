#pragma once

#include <cstddef>
#include <utility>

#include <qpdf/QPDF.hh>

#include "bbox.h"
#include "error.h"

namespace pelmar::vantrel {

// Page-level box operations on a loaded document. Pages are addressed by 0-based index in page-tree order.
// Only `get_page_dimensions`, `get_media_box` and `get_page_count` may run concurrently, and only once the
// document's page list has been built (the object model resolves objects lazily and is not thread-safe for
// first access); `apply_cropbox` changes the document and runs on one thread alone.

// The page's MediaBox as written: the page's own entry or, failing that, the nearest one up the page tree,
// following indirect references. Entries may be integers or reals. The box is not normalised.
// Fails with InvalidPage ("page N not found") or PdfParse naming what is wrong with the box.
Result<BoundingBox> get_media_box(QPDF& document, std::size_t index);

// Width (right - left) and height (top - bottom) of the page's MediaBox, unnormalised (a box written
// right-to-left gives a negative width). /Rotate and /UserUnit are not applied.
Result<std::pair<double, double>> get_page_dimensions(QPDF& document, std::size_t index);

// The page's /Rotate (own or inherited) as 0, 90, 180 or 270; 0 when absent or not a multiple of 90.
Result<int> get_page_rotation(QPDF& document, std::size_t index);

// Number of pages.
std::size_t get_page_count(QPDF& document);

// Sets the page's own /CropBox to [x0 y0 x1 y1] exactly as given (replacing its own or an inherited one),
// then, when `clip` is set, removes content that lies wholly outside the box. Nothing else of the page
// changes. A failure of the filter leaves the new /CropBox in place; callers discard the document on any
// error.
Status apply_cropbox(QPDF& document, std::size_t index, const BoundingBox& box, bool clip);

}  // namespace pelmar::vantrel
