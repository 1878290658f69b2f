#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "bbox.h"
#include "error.h"

namespace pelmar::vantrel {

// How far outside the clip box a component may reach and still be kept, in points.
inline constexpr double CLIP_TOLERANCE = 200.0;

// A change to a form XObject that a filter pass asks for. Nothing produces one yet; the list exists so
// callers need not change when form content is filtered too.
struct XObjectUpdate {
    QPDFObjGen id;
    std::optional<QPDFObjectHandle> dictionary;
};

struct FilteredContent {
    std::string data;                    // the new content bytes, unfiltered
    std::vector<XObjectUpdate> updates;  // always empty for now
};

// Decodes one content stream and drops every path, image, form or orphaned text run whose box lies wholly
// outside `clip` widened by CLIP_TOLERANCE. Text objects, state operations and clipping paths are always
// kept, so q/Q stay balanced and nothing that remains is un-clipped. When nothing is dropped, or the content
// cannot be parsed cleanly, the decoded bytes come back unchanged. Changes nothing in the document. Writes
// debug lines to stderr. Errors: PdfParse when the stream cannot be decoded or the result cannot be encoded.
Result<FilteredContent> filter_content_stream(QPDF& document, QPDFObjectHandle stream,
                                              QPDFObjectHandle resources, const BoundingBox& clip);

// Filters the content of form XObject `id` in place (in the form's own space, against the unchanged clip
// box), storing the result as unfiltered data. Errors: PdfParse when the object is missing or not a stream,
// and those of `filter_content_stream`.
Result<std::vector<XObjectUpdate>> filter_form_xobject(QPDF& document, QPDFObjGen id,
                                                       QPDFObjectHandle resources, const BoundingBox& clip);

}  // namespace pelmar::vantrel
