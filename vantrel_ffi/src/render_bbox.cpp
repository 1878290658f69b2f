/*
 * Measures the marks on a page by rendering it on white paper and scanning the pixels for anything
 * darker than near-white. render loads the document, checks the index and returns the image with
 * the PageFrame that relates it to the page; scan then finds the outermost content pixels. Image
 * rows count downward from the top while page coordinates grow upward, so the callers flip the
 * rows before PageFrame maps the box back to page space. The document is loaded anew on each
 * render and only the rasteriser's error function is set up once for the process.
 */
#include "render_bbox.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "page_frame.h"
#include "pdf_document.h"

namespace pelmar::vantrel {

namespace {

// Channel values from 250 to 255 count as background, so very faint shading is ignored: (250, 250,
// 250) is blank, while (255, 249, 255) is content.
constexpr unsigned char kContentThreshold = 250;

// The rasteriser reports problems with a file on stderr unless told otherwise; the library keeps the host's
// stderr for its own lines.
void silence_rasteriser() {
    // The error function is global to the rasteriser, so call_once keeps concurrent renders from
    // setting it at the same time.
    static std::once_flag once;
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Keeps the picture together with the frame it was rendered from, since pixel positions mean
// nothing in page space without that frame.
struct RenderedPage {
    poppler::image image;
    PageFrame frame;
};

Result<RenderedPage> render(std::string_view bytes, std::size_t index, double scale) {
    silence_rasteriser();
    // The loader takes its length as an int, so a larger size must be refused before the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return Error(ErrorKind::PdfParse, "rasteriser failed to load PDF: file too large");
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) return Error(ErrorKind::PdfParse, "rasteriser failed to load PDF: not a readable PDF file");
    if (doc->is_locked())
        return Error(ErrorKind::PdfParse, "rasteriser failed to load PDF: the file is encrypted");
    // Clamping to 0 keeps a negative page count from turning into a huge unsigned one that would
    // let every index pass.
    if (index >= static_cast<std::size_t>(std::max(doc->pages(), 0)))
        return Error(ErrorKind::InvalidPage, "page " + std::to_string(index) + " not found");
    std::unique_ptr<poppler::page> page(doc->create_page(static_cast<int>(index)));
    if (!page) return Error(ErrorKind::InvalidPage, "page " + std::to_string(index) + " not found");

    RenderedPage out;
    // The crop box supplies the origin and size that PageFrame later uses to turn picture
    // coordinates into page coordinates.
    poppler::rectf rendered = page->page_rect(poppler::crop_box);
    out.frame.origin_x = rendered.x();
    out.frame.origin_y = rendered.y();
    out.frame.width = rendered.width();
    out.frame.height = rendered.height();
    // The orientation is translated into degrees for PageFrame; a page in normal orientation takes
    // the default of 0.
    switch (page->orientation()) {
        case poppler::page::landscape:
            out.frame.rotation = 90;
            break;
        case poppler::page::upside_down:
            out.frame.rotation = 180;
            break;
        case poppler::page::seascape:
            out.frame.rotation = 270;
            break;
        default:
            out.frame.rotation = 0;
            break;
    }

    poppler::page_renderer renderer;
    // Opaque white paper makes untouched pixels 255 in every colour channel, which the content
    // test relies on to treat them as blank.
    renderer.set_paper_color(0xffffffff);
    // scan steps 4 bytes per pixel, so this format must stay a 32-bit one.
    renderer.set_image_format(poppler::image::format_argb32);
    // At scale 1 one pixel is one point; scale 2 renders at 144 dpi, with two pixels per point.
    out.image = renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale);
    if (!out.image.is_valid())
        return Error(ErrorKind::PdfParse, "rasteriser failed to render page " + std::to_string(index));
    return out;
}

// Content test on a 32-bit pixel; the channel order does not matter since any colour channel below the
// threshold counts and alpha (the fourth byte in memory order for argb32 on little-endian) is skipped.
bool is_content(const unsigned char* pixel) {
    return pixel[0] < kContentThreshold || pixel[1] < kContentThreshold || pixel[2] < kContentThreshold;
}

// Both maxima are inclusive, so callers add 1 to reach the far edge of the last pixel. The bounds
// mean something only when `found` is true.
struct PixelSpan {
    std::size_t min_col, max_col, min_row, max_row;
    bool found = false;
};

PixelSpan scan(const poppler::image& image, std::size_t first_col, std::size_t end_col, std::size_t first_row,
               std::size_t end_row) {
    // The span starts inverted, minima at the end and maxima at the start, so the first content
    // pixel sets all four bounds.
    PixelSpan span{end_col, first_col, end_row, first_row};
    const auto* data = reinterpret_cast<const unsigned char*>(image.const_data());
    const std::size_t stride = static_cast<std::size_t>(image.bytes_per_row());
    for (std::size_t r = first_row; r < end_row; ++r) {
        // Rows are reached through the stride, as a row may take more bytes than 4 times its
        // width.
        const unsigned char* row = data + r * stride;
        for (std::size_t c = first_col; c < end_col; ++c) {
            if (is_content(row + 4 * c)) {
                span.found = true;
                span.min_col = std::min(span.min_col, c);
                span.max_col = std::max(span.max_col, c);
                span.min_row = std::min(span.min_row, r);
                span.max_row = std::max(span.max_row, r);
            }
        }
    }
    return span;
}

// A real as an unsigned pixel index: truncated toward zero, negative and NaN give 0, huge values saturate.
std::size_t to_index(double v) {
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

}  // namespace

Result<BoundingBox> detect_bbox_by_rendering(std::string_view bytes, std::size_t index,
                                             std::optional<float> dpi) {
    const double scale = dpi ? static_cast<double>(*dpi) / 72.0 : 1.0;
    // The negated test also rejects a NaN resolution, which `scale <= 0` would let through.
    if (!(scale > 0)) return Error(ErrorKind::InvalidBoundingBox, "resolution must be positive");
    auto rendered = render(bytes, index, scale);
    if (!rendered) return rendered.error();
    const poppler::image& image = rendered.value().image;
    const auto w = static_cast<std::size_t>(image.width());
    const auto h = static_cast<std::size_t>(image.height());
    PixelSpan span = scan(image, 0, w, 0, h);
    if (!span.found) return Error::no_content(index);
    const double hs = static_cast<double>(h) / scale;
    // At 144 dpi (scale 2) an image 1584 rows high gives hs = 792. Content in columns 144 to 287
    // and rows 100 to 199 becomes x 72 to 144 and y 692 to 742.
    auto box = BoundingBox::make(span.min_col / scale, hs - (span.max_row + 1) / scale,
                                 (span.max_col + 1) / scale, hs - span.min_row / scale);
    if (!box) return box.error();
    return rendered.value().frame.to_page(box.value());
}

Result<BoundingBox> detect_bbox_within_region(std::string_view bytes, std::size_t index,
                                              const BoundingBox& region) {
    auto rendered = render(bytes, index, 1.0);
    if (!rendered) return rendered.error();
    const poppler::image& image = rendered.value().image;
    const PageFrame& frame = rendered.value().frame;
    const auto w = static_cast<std::size_t>(image.width());
    const auto h = static_cast<std::size_t>(image.height());
    const double hd = static_cast<double>(h);

    // The region arrives in page space and has to be moved into the picture's
    // unrotated-from-origin coordinates before it can select pixels.
    const BoundingBox r = frame.to_picture(region);
    const std::size_t first_col = to_index(std::max(r.x0, 0.0));
    // Starts round down and ends round up, so partly covered pixels are included: x from 10.4 to
    // 20.2 scans columns 10 to 20. With hd = 792, y from 600.5 to 700.5 scans rows 91 to 191.
    const std::size_t end_col = std::min(to_index(std::ceil(r.x1)), w);
    const std::size_t first_row = to_index(std::max(hd - r.y1, 0.0));
    const std::size_t end_row = std::min(to_index(std::ceil(hd - r.y0)), h);

    // A region off the picture or without area selects no pixels and is returned as it came, like
    // one without marks.
    if (first_col >= end_col || first_row >= end_row) return region;
    PixelSpan span = scan(image, first_col, end_col, first_row, end_row);
    if (!span.found) return region;
    auto box =
        BoundingBox::make(static_cast<double>(span.min_col), hd - static_cast<double>(span.max_row + 1),
                          static_cast<double>(span.max_col + 1), hd - static_cast<double>(span.min_row));
    if (!box) return box.error();
    // The box may reach slightly past the region, by less than a pixel on each side, because whole
    // pixels were scanned.
    return frame.to_page(box.value());
}

Result<BoundingBox> detect_bbox(QPDF& document, std::size_t index) {
    auto bytes = serialize_document(document);
    // The serializer's message is kept, but its error kind is replaced by PdfParse.
    if (!bytes) return Error(ErrorKind::PdfParse, "failed to serialize PDF: " + bytes.error().message());
    return detect_bbox_by_rendering(bytes.value(), index, 72.0f);
}

}  // namespace pelmar::vantrel
