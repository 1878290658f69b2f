#pragma once

#include <QString>

#include <atomic>
#include <memory>

// A file the engine refuses (a damaged cross-reference table, an encryption it will not open with the empty
// password) that qpdf reads all the same, as other viewers do: the PDF library, in the process (object_reader.h,
// a module loaded on the first repair, never by the window's first view), repairs it as it reads it and writes
// it out again, whole and without encryption, as a copy in a private folder (in the user's runtime folder, else
// the system temporary folder; mode 0700, the copy 0600). The engine then reads the copy; the original is
// never written. The copy lives as long as its owner, which removes it; copies whose process ended without
// removing them are removed when the next copy is made.
//
// Threads: no shared state; any thread. Making a copy reads and writes the whole file.
namespace pelmar::detail {

class RepairedCopy {
public:
    // The repaired copy of the PDF at `path`; null when the library cannot read it either (it needs a
    // password other than the empty one, it is no PDF) or cannot write it, cannot be loaded, or the private
    // folder cannot be made. Gives up after a minute. Once `cancelled` (when given) reads true, the writing
    // stops at its next object, its copy is removed and null answered: a caller going away need not wait for
    // the whole file.
    static std::unique_ptr<RepairedCopy> make(const QString& path,
                                              const std::atomic<bool>* cancelled = nullptr);
    // Removes the copy.
    ~RepairedCopy();
    RepairedCopy(const RepairedCopy&) = delete;
    RepairedCopy& operator=(const RepairedCopy&) = delete;

    // Where the copy is.
    const QString& path() const { return path_; }

    // The private folder copies are made in, created when missing; empty when it cannot be made private.
    static QString folder();

private:
    explicit RepairedCopy(QString path) : path_(std::move(path)) {}
    QString path_;
};

}  // namespace pelmar::detail
