#pragma once

#include <QByteArray>

#include <optional>

namespace pelmar::detail {

// One compressed object stream of a PDF file, read straight from the file's bytes without the engine: the
// objects packed in it, inflated, so a search of the file's names can see inside it too. Only the plain form
// is read (a dictionary of its own keys alone; no filter or a single /FlateDecode without parameters; a
// direct /Length that ends at "endstream", or for compressed data one kept in an object of its own); anything
// else, and a stream that does not inflate to its end, is not read, and the caller must assume it may hold
// anything. Memory stays bounded whatever the file claims: the objects are inflated up to kMostInflated bytes
// (or fewer, as the caller asks) and a longer stream is not read. The caller must see to encryption itself:
// an encrypted file's object streams inflate to nothing sensible, or to nothing.
class ObjectStream {
public:
    // The most bytes a stream's objects may inflate to (an object stream holds some hundred objects: a few
    // hundred kilobytes).
    static constexpr qsizetype kMostInflated = qsizetype(32) << 20;

    // The objects of the stream whose dictionary holds the bytes at `inside` (an offset into `pdf`, e.g. just
    // past its /ObjStm name); nothing when the stream cannot be read for sure or its objects run past `most`
    // bytes (at most kMostInflated).
    static std::optional<QByteArray> objects_at(const QByteArray& pdf, qsizetype inside,
                                                qsizetype most = kMostInflated);
};

}  // namespace pelmar::detail
