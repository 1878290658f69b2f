/*
 * Turns failures into text: an Error's kind picks the prefix put before its stored message, and
 * errno values become their system description.
 */
#include "error.h"

#include <cstring>

namespace pelmar::vantrel {

Error Error::no_content(std::size_t page_index) {
    // The message stays empty because display() builds this kind's text from the index, printed
    // 0-based as stored: index 2 reads "No content found on page 2".
    Error e(ErrorKind::NoContent, {});
    e.page_index_ = page_index;
    return e;
}

std::string Error::display() const {
    switch (kind_) {
        case ErrorKind::PdfParse:
            return "PDF parsing error: " + message_;
        case ErrorKind::PdfWrite:
            return "PDF writing error: " + message_;
        case ErrorKind::InvalidPage:
            return "Invalid page: " + message_;
        case ErrorKind::InvalidBoundingBox:
            return "Invalid bounding box: " + message_;
        case ErrorKind::ContentStream:
            return "Content stream parsing error: " + message_;
        case ErrorKind::NoContent:
            return "No content found on page " + std::to_string(page_index_);
        case ErrorKind::ExternalTool:
            return "External tool error: " + message_;
        case ErrorKind::Io:
            return "I/O error: " + message_;
        case ErrorKind::PdfLibrary:
            return "PDF library error: " + message_;
    }
    // Reached only when kind_ holds a value outside the enumeration, since each enumerator returns
    // above.
    return message_;
}

std::string errno_text(int error_number) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(error_number, buf, sizeof buf);
    // The text is copied into the returned string because buf ends with this call.
    return text ? std::string(text) : std::string("error ") + std::to_string(error_number);
}

}  // namespace pelmar::vantrel
