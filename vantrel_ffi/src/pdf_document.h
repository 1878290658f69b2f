#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>

#include "error.h"

namespace pelmar::vantrel {

// Loads a PDF from memory with the object model. Warnings are swallowed so that nothing the object model says
// reaches the host's standard error. `bytes` is not copied and must outlive the returned document.
// A file the object model cannot open gives a PdfLibrary error with its description.
Result<std::unique_ptr<QPDF>> load_document(std::string_view bytes);

// Writes the whole document with the object model's writer (default settings: object renumbering,
// unreferenced objects dropped, compressed streams kept as they are). A failure gives an Io error.
Result<std::string> serialize_document(QPDF& document);

// The page objects in page-tree order. Throws only what the object model throws on a broken page tree;
// callers run inside the library's exception guard.
const std::vector<QPDFObjectHandle>& document_pages(QPDF& document);

}  // namespace pelmar::vantrel
