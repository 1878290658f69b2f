/*
 * Sets crop boxes on the selected pages of a PDF and serializes the result, taking for each page a
 * given box or one measured from its content. Page facts are first read from the qpdf document on
 * the calling thread; the per-page steps then compute boxes from the input bytes and those facts
 * without touching the document. Back on the calling thread, the outcomes are checked and applied
 * in page-list order, and the first error ends the run without output. Pages outside the range are
 * removed last, because outcomes carry original page indexes.
 */
#include "crop.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "ghostscript.h"
#include "page_frame.h"
#include "pdf_document.h"
#include "pdf_ops/page_boxes.h"
#include "render_bbox.h"
#include "text_format.h"
#include "work_pool.h"

namespace pelmar::vantrel {

namespace {

// PDF's default unit is 1/72 inch, so at this resolution one pixel spans one unit.
constexpr float kMeasureDpi = 72.0f;

// The result of the per-page step.
struct PageBoxOutcome {
    std::size_t page_index = 0;
    // Set whenever `error` is empty; crop_loaded relies on this when it dereferences the box.
    std::optional<BoundingBox> box;
    // True when the box came from the options, even if it was then shrunk to the content. Clipping
    // is requested only for such pages.
    bool manual = false;
    std::optional<Error> error;
};

std::string box_text(const BoundingBox& b) {
    return "(" + format_fixed(b.x0, 2) + ", " + format_fixed(b.y0, 2) + ", " + format_fixed(b.x1, 2) + ", " +
           format_fixed(b.y1, 2) + ")";
}

void verbose_line(bool verbose, const std::string& line) {
    if (verbose) write_diagnostic(line);
}

// Limits one coordinate to [lo, hi]. NaN stays NaN so that the area check can reject it.
double limit(double v, double lo, double hi) {
    if (std::isnan(v)) return v;
    return std::min(std::max(v, lo), hi);
}

// The box limited to the MediaBox coordinate by coordinate, so a box given top-first (y0 > y1) is limited as
// well as one given bottom-first, and the corners keep the order they came in.
BoundingBox limit_to_media(const BoundingBox& b, const BoundingBox& media) {
    const double left = std::min(media.x0, media.x1), right = std::max(media.x0, media.x1);
    const double bottom = std::min(media.y0, media.y1), top = std::max(media.y0, media.y1);
    // With a MediaBox of (0, 0, 600, 800), the box (-10, 900, 300, 20) becomes (0, 800, 300, 20).
    // A box wholly to the right, with x from 700 to 750, collapses to 600..600 and is later
    // refused by has_area.
    return {limit(b.x0, left, right), limit(b.y0, bottom, top), limit(b.x1, left, right),
            limit(b.y1, bottom, top)};
}

// Absolute differences accept corners in either order. Zero width or height, NaN and an infinite
// area all give false.
bool has_area(const BoundingBox& b) {
    const double area = std::fabs(b.x1 - b.x0) * std::fabs(b.y1 - b.y0);
    return std::isfinite(area) && area > 0;
}

// What the steps need to know of a page, read on the calling thread before the parallel phase.
struct PageFacts {
    // Kept as a Result so that an unreadable MediaBox does not stop the reading phase; the error
    // surfaces in that page's outcome and is reported with its page number.
    Result<BoundingBox> media = Error(ErrorKind::PdfParse, "not read");
    PageFrame media_frame;  // how Ghostscript, which draws the MediaBox as displayed, sees the page
};

PageFacts read_page_facts(QPDF& document, std::size_t index) {
    PageFacts facts;
    facts.media = get_media_box(document, index);
    if (facts.media) {
        const BoundingBox& m = facts.media.value();
        // The frame starts at the lower-left corner whatever order the corners come in: (600, 800,
        // 0, 0) gives origin (0, 0) and size 600 x 800. If the MediaBox could not be read, the
        // frame keeps its defaults.
        facts.media_frame.origin_x = std::min(m.x0, m.x1);
        facts.media_frame.origin_y = std::min(m.y0, m.y1);
        facts.media_frame.width = std::fabs(m.x1 - m.x0);
        facts.media_frame.height = std::fabs(m.y1 - m.y0);
    }
    // A page whose rotation cannot be read is treated as unrotated.
    auto rotation = get_page_rotation(document, index);
    facts.media_frame.rotation = rotation ? rotation.value() : 0;
    return facts;
}

// Ghostscript's box, which is relative to the displayed MediaBox, placed in page space.
Result<BoundingBox> measure_with_ghostscript(std::string_view input, std::size_t index,
                                             const std::string& gs_path, const PageFrame& frame) {
    auto box = detect_bbox_gs(input, index, gs_path);
    if (!box) return box;
    return frame.to_page(box.value());
}

// Measures page `index` when no box is given.
Result<BoundingBox> measure_page(std::string_view input, std::size_t index, const CropOptions& options,
                                 const std::string& gs_path, const PageFrame& frame) {
    switch (options.bbox_method) {
        case BBoxMethod::Ghostscript:
            return measure_with_ghostscript(input, index, gs_path, frame);
        case BBoxMethod::Rendering:
            return detect_bbox_by_rendering(input, index, kMeasureDpi);
        // Any other method tries Ghostscript first and falls back to rendering on whatever error
        // it returns, not only when the program is absent. The two explicit methods above have no
        // fallback and return their error as it is.
        default: {
            auto gs = measure_with_ghostscript(input, index, gs_path, frame);
            if (gs) {
                verbose_line(options.verbose, "  BBox method: Ghostscript\n");
                return gs;
            }
            verbose_line(options.verbose, "  Ghostscript unavailable (" + gs.error().display() +
                                              "), using rendering-based detection\n");
            return detect_bbox_by_rendering(input, index, kMeasureDpi);
        }
    }
}

// Chooses, measures, widens and limits the box of one page. Only reads shared data: the input bytes, the
// options and the MediaBoxes read beforehand on the calling thread.
PageBoxOutcome page_step(std::string_view input, std::size_t index, std::size_t page_count,
                         const CropOptions& options, const PageFacts& facts, const std::string& gs_path) {
    PageBoxOutcome outcome;
    outcome.page_index = index;
    const bool verbose = options.verbose;
    verbose_line(verbose,
                 "Processing page " + std::to_string(index + 1) + "/" + std::to_string(page_count) + "\n");

    BoundingBox box;
    const BoundingBox* given = nullptr;
    // The order of precedence is a box for this very page, then the odd or even box, then the
    // general box, then measurement. The test for needs_measuring in crop_loaded repeats this
    // order, so the two must change together.
    if (options.page_bboxes && options.page_bboxes->count(index)) {
        given = &options.page_bboxes->at(index);
        verbose_line(verbose, "  Using per-page bbox for page " + std::to_string(index + 1) + "\n");
        box = *given;
        if (options.detect_within) {
            // A failed detection is not an error here: the given box stays as it is.
            if (auto found = detect_bbox_within_region(input, index, box)) box = found.value();
        }
        outcome.manual = true;
    } else {
        // `index` is 0-based, so index 0 is page 1 and takes the odd box. With only bbox_odd set,
        // page 2 goes on to the general box or, without one, to measurement.
        if (index % 2 == 0 && options.bbox_odd)
            given = &*options.bbox_odd;
        else if (index % 2 == 1 && options.bbox_even)
            given = &*options.bbox_even;
        else if (options.bbox)
            given = &*options.bbox;
        if (given) {
            box = *given;
            if (options.detect_within) {
                verbose_line(verbose, "  Manual bbox: " + box_text(box) + "\n");
                verbose_line(verbose, "  Detecting actual content within manual bbox...\n");
                auto found = detect_bbox_within_region(input, index, box);
                if (found) {
                    box = found.value();
                    verbose_line(verbose, "  Shrunk to actual content: " + box_text(box) + "\n");
                } else {
                    verbose_line(verbose, "  Warning: Could not detect content within bbox (" +
                                              found.error().display() + "), using manual bbox\n");
                }
            }
            outcome.manual = true;
        } else {
            auto measured = measure_page(input, index, options, gs_path, facts.media_frame);
            if (!measured) {
                outcome.error = measured.error();
                return outcome;
            }
            box = measured.value();
            outcome.manual = false;
        }
    }

    verbose_line(verbose, "  Detected bbox: " + box_text(box) + "\n");
    verbose_line(verbose, "  Size: " + format_fixed(box.x1 - box.x0, 2) + " x " +
                              format_fixed(box.y1 - box.y0, 2) + " pts\n");
    // Margins apply to given and measured boxes alike. They come before the limiting step, since
    // margins added afterwards could push the box back outside the MediaBox.
    box = options.margins.apply(box);
    verbose_line(verbose, "  With margins: " + box_text(box) + "\n");

    // The MediaBox is checked only now, so when measuring fails as well, the measuring error is
    // the one reported.
    if (!facts.media) {
        outcome.error = facts.media.error();
        return outcome;
    }
    box = limit_to_media(box, facts.media.value());
    verbose_line(verbose, "  Final bbox: " + box_text(box) + "\n");
    outcome.box = box;
    return outcome;
}

// Removes every page not in `keep` (0-based), then lets the writer drop what became unreachable.
void remove_other_pages(QPDF& document, std::size_t page_count, const std::vector<std::size_t>& keep) {
    // One flag per page makes duplicates in `keep` harmless, and indexes beyond the last page are
    // ignored. The removal list comes out in ascending order.
    std::vector<bool> kept(page_count, false);
    for (std::size_t i : keep)
        if (i < page_count) kept[i] = true;
    std::vector<std::size_t> remove;  // 1-based
    for (std::size_t i = 0; i < page_count; ++i)
        if (!kept[i]) remove.push_back(i + 1);
    if (remove.empty()) return;
    write_diagnostic("[DEBUG] Removing " + std::to_string(remove.size()) +
                     " pages not in range: " + format_list(remove) + "\n");
    write_diagnostic("[DEBUG] Pages to keep (0-indexed): " + format_list(keep) + "\n");
    write_diagnostic("[DEBUG] Page count before deletion: " + std::to_string(page_count) + "\n");
    QPDFPageDocumentHelper helper(document);
    // The page handles are collected before the first removal, so the numbers stay right while the
    // document shrinks: removing pages 1 and 3 uses pages[0] and pages[2] of the original order.
    std::vector<QPDFPageObjectHelper> pages = helper.getAllPages();
    for (std::size_t number : remove) helper.removePage(pages[number - 1]);
    write_diagnostic("[DEBUG] Page count after deletion: " + std::to_string(document_pages(document).size()) +
                     "\n");
    write_diagnostic("[DEBUG] Cleaning up unused objects...\n");
    // The writer keeps only objects reachable from the trailer, renumbers them and compresses streams.
    write_diagnostic("[DEBUG] Cleanup complete\n");
}

Result<std::string> crop_loaded(QPDF& document, std::string_view input, const CropOptions& options) {
    const std::size_t n = document_pages(document).size();
    const std::vector<std::size_t> page_list =
        options.page_range ? options.page_range->to_page_list(n) : PageRange::all().to_page_list(n);

    if (options.verbose) {
        if (page_list.size() == n)
            write_diagnostic("Processing all " + std::to_string(n) + " pages\n");
        else
            write_diagnostic("Processing " + std::to_string(page_list.size()) + " of " + std::to_string(n) +
                             " pages\n");
    }

    // The object model resolves objects lazily and is not safe for concurrent first access, so everything the
    // steps need from the document is read here, on this thread.
    std::vector<PageFacts> facts;
    facts.reserve(page_list.size());
    for (std::size_t index : page_list) facts.push_back(read_page_facts(document, index));

    // True when detection within boxes is requested or at least one listed page has no box of its
    // own, for its parity or in general. Otherwise the steps only adjust given boxes, and
    // parallel_map is called with 1 instead of 0.
    const bool needs_measuring =
        options.detect_within || std::any_of(page_list.begin(), page_list.end(), [&](std::size_t i) {
            const bool per_page = options.page_bboxes && options.page_bboxes->count(i);
            const bool parity = (i % 2 == 0) ? options.bbox_odd.has_value() : options.bbox_even.has_value();
            return !per_page && !parity && !options.bbox;
        });
    // Looked up once here and shared by the steps as a constant.
    const std::string gs_path = ghostscript_path();
    std::function<PageBoxOutcome(std::size_t)> step = [&](std::size_t k) {
        // `k` is a position in the page list, not a page index: for a list of 4 and 7, k = 1 uses
        // facts[1] and page index 7. `facts` must therefore stay in the same order as `page_list`.
        return page_step(input, page_list[k], n, options, facts[k], gs_path);
    };
    std::vector<PageBoxOutcome> outcomes =
        parallel_map<PageBoxOutcome>(page_list.size(), step, needs_measuring ? 0 : 1);

    // The document is changed only from here on, after the steps have finished. An error may
    // return when earlier pages already have their crop boxes, but the document is then not
    // serialized, so the caller gets no partial result.
    for (const PageBoxOutcome& outcome : outcomes) {
        if (outcome.error)
            return Error(ErrorKind::PdfParse, "Failed to detect bbox for page " +
                                                  std::to_string(outcome.page_index + 1) + ": " +
                                                  outcome.error->display());
        const BoundingBox& box = *outcome.box;
        if (!has_area(box))
            return Error(ErrorKind::InvalidBoundingBox, "box (" + format_real(box.x0) + ", " +
                                                            format_real(box.y0) + ", " + format_real(box.x1) +
                                                            ", " + format_real(box.y1) +
                                                            ") has no area inside the MediaBox of page " +
                                                            std::to_string(outcome.page_index));
        if (options.clip && !outcome.manual)
            verbose_line(options.verbose, "  Skipping clipping (auto-detected bbox - fast track)\n");
        if (auto applied = apply_cropbox(document, outcome.page_index, box, options.clip && outcome.manual);
            !applied)
            return applied.error();
    }

    // Removing pages any earlier would shift the indexes that apply_cropbox uses: without page
    // index 0, the page at index 3 would move to index 2.
    if (options.page_range) remove_other_pages(document, n, page_list);

    return serialize_document(document);
}

}  // namespace

Result<std::string> crop_pdf(std::string_view input, const CropOptions& options) {
    auto document = load_document(input);
    if (!document) return document.error();
    // Covers cropping and serializing and turns whatever is thrown there into an error. Loading
    // runs before the block and reports failure through its own result.
    try {
        return crop_loaded(*document.value(), input, options);
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfLibrary, e.what());
    } catch (...) {
        return Error(ErrorKind::PdfLibrary, "unexpected internal failure");
    }
}

}  // namespace pelmar::vantrel
