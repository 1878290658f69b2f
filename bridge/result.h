#pragma once

#include <QMetaType>
#include <QString>

#include <utility>
#include <variant>

namespace pelmar {

// What kind of failure an operation on outside files met, for callers that act on it (ask for a password,
// offer another folder) rather than only show it.
enum class FailureKind {
    NotFound,     // no file at the path
    Unreadable,   // the file exists but cannot be read
    NotPdf,       // not a PDF file, or damaged beyond repair
    Password,     // the file needs a password
    Security,     // an encryption scheme the engine does not support
    NoDocument,   // the operation needs an open document
    BadTarget,    // the path cannot name a file to write (a folder, an empty name)
    WriteFailed,  // the folder or disk refused the bytes
    Engine,       // the engine failed for a reason it does not tell
    Cancelled,    // the caller gave the work up before it was done
};

// One failure: its kind and the reason as a short lower-case phrase ("password-protected", "the target is a
// folder") that a caller puts after its own text ("Failed to open: <path> (password-protected)").
class Failure {
public:
    Failure(FailureKind kind, QString reason) : kind_(kind), reason_(std::move(reason)) {}

    FailureKind kind() const { return kind_; }
    const QString& reason() const { return reason_; }

private:
    FailureKind kind_;
    QString reason_;
};

// A value or the Failure that prevented it. Check ok() before value(): value() of a failure is a programming
// error (it throws std::bad_variant_access), as is error() of a success.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Failure failure) : v_(std::move(failure)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Failure& error() const { return std::get<1>(v_); }
    // The failure's reason; empty for a success, so callers can pass it on without asking first.
    QString reason() const { return ok() ? QString() : error().reason(); }

private:
    std::variant<T, Failure> v_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status success() {
    return Done{};
}

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::FailureKind)
