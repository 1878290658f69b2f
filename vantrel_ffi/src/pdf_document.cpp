/*
 * Wraps qpdf for loading a PDF from memory, listing its pages and writing it back to memory.
 * Loading and writing turn exceptions into errors, while document_pages lets them through to its
 * caller.
 */
#include "pdf_document.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

namespace pelmar::vantrel {

namespace {

std::shared_ptr<QPDFLogger> silent_logger() {
    auto logger = QPDFLogger::create();
    auto sink = logger->discard();
    logger->setInfo(sink);
    logger->setWarn(sink);
    logger->setError(sink);
    return logger;
}

}  // namespace

Result<std::unique_ptr<QPDF>> load_document(std::string_view bytes) {
    try {
        auto document = std::make_unique<QPDF>();
        // Set before the input is processed, because parsing can already produce messages.
        document->setLogger(silent_logger());
        document->setSuppressWarnings(true);
        document->processMemoryFile("input PDF", bytes.data(), bytes.size());
        return document;
    } catch (const std::exception& e) {
        return Error(ErrorKind::PdfLibrary, e.what());
    }
}

Result<std::string> serialize_document(QPDF& document) {
    try {
        QPDFWriter writer(document);
        // The order is fixed: the memory target is chosen before write(), and the buffer can be
        // fetched only after it. getBuffer() passes ownership to the caller, hence the unique_ptr.
        writer.setOutputMemory();
        writer.write();
        std::unique_ptr<Buffer> buffer(writer.getBuffer());
        // The length is given explicitly because PDF data may contain zero bytes.
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        return Error(ErrorKind::Io, e.what());
    }
}

const std::vector<QPDFObjectHandle>& document_pages(QPDF& document) {
    return document.getAllPages();
}

}  // namespace pelmar::vantrel
