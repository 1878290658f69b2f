#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <qpdf/QPDF.hh>

#include "bbox.h"
#include "error.h"

namespace pelmar::vantrel {

// Content measurement by rasterising one page (poppler) and finding the pixels that are not near-white (any
// of red, green, blue below 250). Results are in page space: the origin of the rendered page box is added and
// the page's /Rotate undone, so the box can be written as a /CropBox directly. Each call loads its own copy
// of the document, so calls for different pages may run concurrently. `bytes` must stay alive during the
// call.

// The box of all marks on page `index` (0-based). `dpi` defaults to 72 (one pixel per point); the box covers
// whole pixels. Errors: PdfParse when the rasteriser cannot load the file, InvalidPage for an index past the
// end, NoContent for a blank page.
Result<BoundingBox> detect_bbox_by_rendering(std::string_view bytes, std::size_t index,
                                             std::optional<float> dpi);

// The box of the marks inside `region` (page space) of page `index`, rendered at 72 dpi. A region with no
// marks inside comes back unchanged (not an error). Errors as for `detect_bbox_by_rendering`.
Result<BoundingBox> detect_bbox_within_region(std::string_view bytes, std::size_t index,
                                              const BoundingBox& region);

// Measures a page of a document already loaded in the object model, by writing it out and rendering at 72
// dpi.
Result<BoundingBox> detect_bbox(QPDF& document, std::size_t index);

}  // namespace pelmar::vantrel
