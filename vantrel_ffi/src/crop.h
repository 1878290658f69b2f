#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bbox.h"
#include "error.h"
#include "margins.h"
#include "page_range.h"

namespace pelmar::vantrel {

// How a page without a given box is measured. Values other than these three act as GhostscriptThenRendering.
enum class BBoxMethod : std::uint8_t {
    Ghostscript = 0,
    Rendering = 1,
    GhostscriptThenRendering = 2,
};

// One crop request. Boxes are in PDF points and taken as given (not ordered or checked); page indices are
// 0-based. The most specific box wins: `page_bboxes`, then `bbox_odd` (indices 0, 2, ...) / `bbox_even` (1,
// 3, ...), then `bbox`; pages with none of them are measured with `bbox_method`.
struct CropOptions {
    std::optional<BoundingBox> bbox;
    std::optional<BoundingBox> bbox_odd;
    std::optional<BoundingBox> bbox_even;
    // Pages to process; when present, every other page is removed from the output.
    std::optional<PageRange> page_range;
    Margins margins;
    std::optional<std::map<std::size_t, BoundingBox>> page_bboxes;
    // Progress lines on standard error.
    bool verbose = false;
    // Remove content lying wholly outside a given (not a measured) box.
    bool clip = false;
    // Shrink every given box to the content found inside it.
    bool detect_within = false;
    BBoxMethod bbox_method = BBoxMethod::GhostscriptThenRendering;
};

// Produces a copy of the PDF in `input` whose selected pages carry a new /CropBox: the chosen or measured
// box, widened by the margins and limited to the page's MediaBox, corners kept in the order given.
// Measurements run in parallel (each on its own copy of the input); boxes are applied one page after the
// other. Returns the new file's bytes, or an Error: PdfLibrary when the input cannot be loaded, PdfParse
// naming the 1-based page when a page cannot be measured, InvalidBoundingBox when a box has no area inside
// its page. No exception escapes.
Result<std::string> crop_pdf(std::string_view input, const CropOptions& options);

}  // namespace pelmar::vantrel
