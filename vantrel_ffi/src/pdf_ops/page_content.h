#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "bbox.h"
#include "error.h"

namespace pelmar::vantrel {

// Removes from every content stream of `page` the drawing that lies wholly outside `box` (widened by the
// filter's tolerance). Each result is stored as a new, unfiltered stream that only this page's (new, direct)
// /Contents refers to, so a stream or array shared with other pages is never changed for them. A page without
// /Contents is left alone. Only /Resources held directly on the page are consulted.
// Fails with PdfParse when /Contents or one of its streams is malformed; streams rewritten before the failure
// stay rewritten (callers discard the document on error).
Status filter_page_content(QPDF& document, QPDFObjectHandle page, const BoundingBox& box);

}  // namespace pelmar::vantrel
