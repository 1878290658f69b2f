/*
 * Cuts a content stream down to what can matter inside a clip box. The stream is decoded, parsed
 * into operations and split into components; those whose boxes lie too far out are dropped, and
 * the operations of the rest are joined and encoded again. If parsing fails or nothing is dropped,
 * the decoded bytes are returned instead, which avoids a needless rewrite. The form XObject
 * variant runs the same filter on one object and writes the result back into it. The describing
 * helpers only write debug lines and have no influence on the result.
 */
#include "content_filter/filter.h"

#include <exception>

#include "content_filter/components.h"
#include "content_filter/operations.h"
#include "text_format.h"

namespace pelmar::vantrel {

namespace {

using Kind = ContentComponent::Kind;

std::string box_text(const BoundingBox& b) {
    return "(" + format_fixed(b.x0, 1) + "," + format_fixed(b.y0, 1) + "," + format_fixed(b.x1, 1) + "," +
           format_fixed(b.y1, 1) + ")";
}

// An empty stream gets only the count line. One operation is shown with its operands, while longer
// streams get totals of BT, ET and text-showing operators.
void describe_stream(const std::vector<Operation>& ops) {
    const std::size_t n = ops.size();
    write_diagnostic("[DEBUG] Content stream has " + std::to_string(n) + " operations\n");
    if (n == 1) {
        write_diagnostic("[DEBUG] Single op: '" + ops[0].op +
                         "', operands: " + describe_operands(ops[0].operands) + "\n");
        // The null object stands in for a missing operand, so the name test below needs no
        // separate check for an empty list.
        QPDFObjectHandle first = ops[0].operands.empty() ? QPDFObjectHandle::newNull() : ops[0].operands[0];
        if (first.isName())
            write_diagnostic("[DEBUG] First operand is Name: " + utf8_lossy(first.getName().substr(1)) +
                             "\n");
    } else if (n >= 2) {
        if (is_text_showing(ops[0].op)) {
            write_diagnostic("[WARNING] Stream starts with text operator '" + ops[0].op + "' without BT!\n");
            write_diagnostic(
                "[WARNING] This is invalid PDF - text operators should be inside BT/ET blocks\n");
        }
        std::size_t bt = 0, et = 0, shows = 0;
        for (const Operation& op : ops) {
            bt += op.op == "BT";
            et += op.op == "ET";
            shows += is_text_showing(op.op);
        }
        write_diagnostic("[DEBUG] BT: " + std::to_string(bt) + ", ET: " + std::to_string(et) +
                         ", Text ops: " + std::to_string(shows) + "\n");
        // Operators are listed only for streams of at most ten operations, and then no more than
        // the first five, to keep the log short.
        if (n <= 10)
            for (std::size_t i = 0; i < n && i < 5; ++i)
                write_diagnostic("[DEBUG] Op[" + std::to_string(i) + "]: '" + ops[i].op + "'\n");
    }
}

// The index counts all components, including images, orphaned text and paths without a box, which
// write no line, so the numbers in the log can have gaps.
void describe_components(const std::vector<ContentComponent>& components) {
    write_diagnostic("[DEBUG] Parsed into " + std::to_string(components.size()) + " components\n");
    for (std::size_t i = 0; i < components.size(); ++i) {
        const ContentComponent& c = components[i];
        const std::string head = "[DEBUG] Component " + std::to_string(i);
        switch (c.kind) {
            case Kind::Path:
                if (c.box) write_diagnostic(head + " (Path): bbox=" + box_text(*c.box) + "\n");
                break;
            case Kind::FormXObject:
                write_diagnostic(
                    head + " (FormXObject): " + (c.box ? "bbox=" + box_text(*c.box) : "no bbox") + "\n");
                break;
            case Kind::TextBlock:
                write_diagnostic(head + " (TextBlock): " + std::to_string(c.operations.size()) + " ops\n");
                break;
            case Kind::GraphicsState:
                write_diagnostic(head + " (GraphicsState): " + std::to_string(c.operations.size()) +
                                 " ops\n");
                break;
            default:
                break;
        }
    }
}

// Whether a component stays. A NaN comparison counts as meeting the box.
bool keeps(const ContentComponent& c, const BoundingBox& clip) {
    if (c.kind == Kind::TextBlock || c.kind == Kind::GraphicsState) return true;
    // Dropping a clipping path would un-clip whatever is drawn after it.
    if (c.clips()) return true;
    // A component without a box could not be measured, so there is no ground for dropping it.
    if (!c.box) return true;
    const BoundingBox& b = *c.box;
    const double t = CLIP_TOLERANCE;
    // Each side is tested on its own, and touching the widened edge still counts as inside. With a
    // clip of (0, 0, 100, 100), a box starting at x = 300 stays and one starting at 300.5 goes; on
    // the left, one ending at -200 stays and one ending at -200.5 goes.
    return !(b.x0 > clip.x1 + t) && !(b.y0 > clip.y1 + t) && !(b.x1 < clip.x0 - t) && !(b.y1 < clip.y0 - t);
}

}  // namespace

Result<FilteredContent> filter_content_stream(QPDF& document, QPDFObjectHandle stream,
                                              QPDFObjectHandle resources, const BoundingBox& clip) {
    std::string decoded;
    try {
        // Generalised filters only: an unfiltered stream comes back as its raw bytes.
        auto buffer = stream.getStreamData(qpdf_dl_generalized);
        decoded.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("Failed to decompress content stream: ") + e.what());
    }

    // Content that cannot be parsed is handed back as decoded, since dropping parts of a
    // half-understood stream could change what it draws.
    auto parsed = parse_operations(decoded);
    if (!parsed) return FilteredContent{std::move(decoded), {}};
    const std::vector<Operation>& ops = *parsed;
    if (ops.size() == 1 && (ops[0].op == "x" || ops[0].op == "H"))
        return FilteredContent{std::move(decoded), {}};

    describe_stream(ops);
    const std::vector<ContentComponent> components = parse_into_components(document, ops, resources);
    describe_components(components);

    std::vector<Operation> kept;
    // Operations are appended in component order, so the state changes kept from before a dropped
    // component still reach what follows it.
    for (const ContentComponent& c : components)
        if (keeps(c, clip)) kept.insert(kept.end(), c.operations.begin(), c.operations.end());

    const std::size_t n = ops.size();
    const std::size_t k = kept.size();
    // The sizes are unsigned, so the test keeps the subtraction from wrapping to a huge count. Ten
    // operations with seven kept give three removed.
    const std::size_t removed = k > n ? 0 : n - k;
    write_diagnostic("[DEBUG] Filtered to " + std::to_string(k) + " operations (" + std::to_string(removed) +
                     " removed)\n");
    // Returning the decoded bytes keeps the original number formatting and spacing, which encoding
    // the operations again might alter.
    if (removed == 0) {
        write_diagnostic("[DEBUG] No operations removed - keeping original content stream\n");
        return FilteredContent{std::move(decoded), {}};
    }
    try {
        return FilteredContent{encode_operations(kept), {}};
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("Failed to encode content stream: ") + e.what());
    }
}

Result<std::vector<XObjectUpdate>> filter_form_xobject(QPDF& document, QPDFObjGen id,
                                                       QPDFObjectHandle resources, const BoundingBox& clip) {
    QPDFObjectHandle form;
    try {
        form = document.getObjectByObjGen(id);
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("Failed to get XObject: ") + e.what());
    }
    // qpdf answers with a null object for an id the document does not have, so a missing form ends
    // up here as well.
    if (!form.isStream())
        return Error(ErrorKind::PdfParse,
                     std::string("XObject is not a stream: expected Stream, found ") + form.getTypeName());
    auto filtered = filter_content_stream(document, form, resources, clip);
    // Leaving before the write means a form whose content cannot be filtered stays untouched.
    if (!filtered) return filtered.error();
    try {
        // The null filter and parameters replace the old entries. They are needed because the new
        // data is already decoded, and a reader would otherwise apply the old filter to plain
        // bytes. The write happens even when nothing was dropped.
        form.replaceStreamData(filtered.value().data, QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfParse, std::string("Failed to get XObject mut: ") + e.what());
    }
    return std::move(filtered.value().updates);
}

}  // namespace pelmar::vantrel
