/*
 * Reads page boxes, rotation and page count from a loaded document and sets a page's /CropBox. The
 * per-page functions rely on find_page to check the index and object type, and the readers then
 * climb the page tree through inherited. Exceptions met while reading do not reach the caller: a
 * box gives an Error, while an unreadable rotation or page count falls back to 0.
 */
#include "pdf_ops/page_boxes.h"

#include <exception>
#include <set>

#include "page_frame.h"
#include "pdf_document.h"
#include "pdf_ops/page_content.h"

namespace pelmar::vantrel {

namespace {

// Follows /Parent links no further than this; a deeper or cyclic tree is treated as having no box.
constexpr int kMaxTreeDepth = 64;

// The returned handle refers to the document's own page object, so a key replaced through it
// changes the document. An index equal to the page count is already out of range, and the messages
// print the index 0-based as given.
Result<QPDFObjectHandle> find_page(QPDF& document, std::size_t index) {
    try {
        const auto& pages = document_pages(document);
        if (index >= pages.size())
            return Error(ErrorKind::InvalidPage, "page " + std::to_string(index) + " not found");
        QPDFObjectHandle page = pages[index];
        if (!page.isDictionary())
            return Error(ErrorKind::PdfParse, "page " + std::to_string(index) +
                                                  " is not a dictionary: expected Dictionary, found " +
                                                  page.getTypeName());
        return page;
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, "failed to get page " + std::to_string(index) + ": " + e.what());
    }
}

// The `key` entry of the page or of the nearest ancestor that has one; null when none has.
QPDFObjectHandle inherited(QPDFObjectHandle node, const char* key) {
    // Looks at the node itself and then at up to 63 ancestors, so a /Parent cycle ends too. At the
    // root the missing /Parent comes back as a null object, which is not a dictionary and stops
    // the loop.
    for (int depth = 0; depth < kMaxTreeDepth && node.isDictionary(); ++depth) {
        if (node.hasKey(key)) return node.getKey(key);
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

}  // namespace

Result<BoundingBox> get_media_box(QPDF& document, std::size_t index) {
    auto page = find_page(document, index);
    if (!page) return page.error();
    try {
        QPDFObjectHandle box = inherited(page.value(), "/MediaBox");
        if (box.isNull())
            return Error(ErrorKind::PdfParse, "MediaBox not found: no /MediaBox on the page or its parents");
        if (!box.isArray())
            return Error(ErrorKind::PdfParse,
                         std::string("MediaBox is not an array: expected Array, found ") + box.getTypeName());
        int n = box.getArrayNItems();
        if (n != 4) return Error(ErrorKind::PdfParse, "MediaBox has wrong length: " + std::to_string(n));
        static const char* const kNames[4] = {"left", "bottom", "right", "top"};
        double v[4];
        for (int i = 0; i < 4; ++i) {
            QPDFObjectHandle item = box.getArrayItem(i);
            // Integers and reals are both accepted, so [0 0 595 841.9] is read in full; the first
            // entry of another type ends the read with an error naming its side.
            if (!item.getValueAsNumber(v[i]))
                return Error(ErrorKind::PdfParse, std::string("invalid MediaBox ") + kNames[i] +
                                                      ": expected Integer, found " + item.getTypeName());
        }
        return BoundingBox{v[0], v[1], v[2], v[3]};
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("MediaBox not found: ") + e.what());
    }
}

Result<std::pair<double, double>> get_page_dimensions(QPDF& document, std::size_t index) {
    auto box = get_media_box(document, index);
    if (!box) return box.error();
    // Signs are kept: a MediaBox of [600 0 0 800] gives a width of -600 and a height of 800.
    return std::make_pair(box.value().width(), box.value().height());
}

Result<int> get_page_rotation(QPDF& document, std::size_t index) {
    auto page = find_page(document, index);
    if (!page) return page.error();
    try {
        QPDFObjectHandle rotate = inherited(page.value(), "/Rotate");
        // Only an integer object counts: an absent /Rotate, or one written as the real 90.0, gives
        // 0.
        return rotate.isInteger() ? normalized_rotation(rotate.getIntValue()) : 0;
    } catch (const std::exception&) {
        // An unreadable rotation leaves the page upright instead of failing the call; only a page
        // that cannot be found gives an error.
        return 0;
    }
}

std::size_t get_page_count(QPDF& document) {
    try {
        return document_pages(document).size();
    } catch (const std::exception&) {
        // A page tree that cannot be read therefore looks the same to the caller as a document
        // without pages.
        return 0;
    }
}

Status apply_cropbox(QPDF& document, std::size_t index, const BoundingBox& box, bool clip) {
    auto page = find_page(document, index);
    if (!page) return page.error();
    try {
        // This copies the handle and not the dictionary, so replaceKey alters the page inside the
        // document. The key goes on the page itself, so sibling pages that inherit a box from the
        // same parent keep it.
        QPDFObjectHandle dict = page.value();
        dict.replaceKey("/CropBox",
                        QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                            QPDFObjectHandle::newReal(box.x0), QPDFObjectHandle::newReal(box.y0),
                            QPDFObjectHandle::newReal(box.x1), QPDFObjectHandle::newReal(box.y1)}));
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, "failed to get page " + std::to_string(index) + ": " + e.what());
    }
    // page.value() shares the dictionary changed above, so the filter runs on a page that already
    // has its new /CropBox. Its status is returned as the result of the whole call.
    if (clip) return filter_page_content(document, page.value(), box);
    return success();
}

}  // namespace pelmar::vantrel
