#include "pdf_ops/page_content.h"

#include <exception>

#include "content_filter/filter.h"

namespace pelmar::vantrel {

namespace {

// Filters the stream `ref` points to and returns a reference to a new stream holding the result, so that
// other pages or objects sharing the original never see the change.
Result<QPDFObjectHandle> filtered_copy(QPDF& document, QPDFObjectHandle ref, QPDFObjectHandle resources,
                                       const BoundingBox& box) {
    QPDFObjectHandle stream;
    try {
        stream = document.getObjectByObjGen(ref.getObjGen());
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("failed to get stream: ") + e.what());
    }
    if (!stream.isStream())
        return Error(ErrorKind::PdfParse,
                     std::string("object is not a stream: expected Stream, found ") + stream.getTypeName());
    auto filtered = filter_content_stream(document, stream, resources, box);
    if (!filtered) return filtered.error();
    try {
        return QPDFObjectHandle::newStream(&document, filtered.value().data);
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("failed to get stream mut: ") + e.what());
    }
}

}  // namespace

Status filter_page_content(QPDF& document, QPDFObjectHandle page, const BoundingBox& box) {
    try {
        if (!page.isDictionary())
            return Error(
                ErrorKind::PdfParse,
                std::string("page is not a dictionary: expected Dictionary, found ") + page.getTypeName());
        // Only resources held directly on the page are used; anything else leaves the filter without them,
        // which makes it keep every XObject and orphaned text run.
        QPDFObjectHandle resources = QPDFObjectHandle::newNull();
        QPDFObjectHandle own = page.getKey("/Resources");
        if (!own.isIndirect() && own.isDictionary()) resources = own;
        if (!page.hasKey("/Contents")) return success();
        QPDFObjectHandle contents = page.getKey("/Contents");

        if (contents.isArray()) {
            // A fresh direct array: the original may itself be shared with other pages.
            std::vector<QPDFObjectHandle> entries = contents.getArrayAsVector();
            for (QPDFObjectHandle& entry : entries) {
                if (!entry.isIndirect()) continue;
                auto copy = filtered_copy(document, entry, resources, box);
                if (!copy) {
                    page.replaceKey("/Contents", QPDFObjectHandle::newArray(entries));
                    return copy.error();
                }
                entry = copy.value();
            }
            page.replaceKey("/Contents", QPDFObjectHandle::newArray(entries));
            return success();
        }
        if (contents.isIndirect()) {
            auto copy = filtered_copy(document, contents, resources, box);
            if (!copy) return copy.error();
            page.replaceKey("/Contents", copy.value());
            return success();
        }
        return Error(ErrorKind::PdfParse, "Contents is not a reference or array");
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("failed to get page: ") + e.what());
    }
}

}  // namespace pelmar::vantrel
