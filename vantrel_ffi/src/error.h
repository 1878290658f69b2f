#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace pelmar::vantrel {

// The kinds of failure the library reports. Every fallible operation returns a value or an Error; nothing
// throws out of the library's own code (exceptions from the PDF object model are caught where they arise).
enum class ErrorKind {
    PdfParse,
    PdfWrite,
    InvalidPage,
    InvalidBoundingBox,
    ContentStream,
    NoContent,
    ExternalTool,
    Io,
    PdfLibrary,
};

// One failure: a kind plus its message (for NoContent, the 0-based page index instead). `display()` is the
// text shown to users, e.g. "PDF parsing error: page 3 not found".
class Error {
public:
    Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static Error no_content(std::size_t page_index);

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::size_t page_index() const { return page_index_; }
    std::string display() const;

private:
    ErrorKind kind_;
    std::string message_;
    std::size_t page_index_ = 0;
};

// A value or an Error. `ok()` must be checked before `value()`; calling `value()` on a failure is a
// programming error (it throws std::bad_variant_access).
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status success() {
    return Done{};
}

// The description of an errno value ("No such file or directory").
std::string errno_text(int error_number);

}  // namespace pelmar::vantrel
