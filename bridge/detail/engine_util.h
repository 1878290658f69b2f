#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <QPointF>
#include <QTransform>
#include <QVector>

#include <utility>

#include "bridge/pdfium/engine_api.h"

// Small owners and readers around raw engine handles, shared by the PdfiumBridge source files. Every function
// here calls the engine: the caller holds pelmar::engine::EngineLock.
namespace pelmar::detail {

// Owns one loaded page; closes it on destruction.
class EnginePage {
public:
    EnginePage(FPDF_DOCUMENT document, int index);
    ~EnginePage();
    EnginePage(const EnginePage&) = delete;
    EnginePage& operator=(const EnginePage&) = delete;

    FPDF_PAGE get() const { return page_; }
    explicit operator bool() const { return page_ != nullptr; }

private:
    FPDF_PAGE page_ = nullptr;
};

// Owns one annotation handle; closes it (without removing the annotation) on destruction.
class EngineAnnot {
public:
    explicit EngineAnnot(FPDF_ANNOTATION annot) : annot_(annot) {}
    ~EngineAnnot();
    EngineAnnot(const EngineAnnot&) = delete;
    EngineAnnot& operator=(const EngineAnnot&) = delete;

    FPDF_ANNOTATION get() const { return annot_; }
    explicit operator bool() const { return annot_ != nullptr; }

private:
    FPDF_ANNOTATION annot_ = nullptr;
};

// Owns an engine document that is not a bridge's open document (a new one being built, or a source being
// read).
class EngineDocument {
public:
    EngineDocument() = default;
    explicit EngineDocument(FPDF_DOCUMENT document) : document_(document) {}
    ~EngineDocument();
    EngineDocument(EngineDocument&& other) noexcept;
    EngineDocument& operator=(EngineDocument&& other) noexcept;
    EngineDocument(const EngineDocument&) = delete;
    EngineDocument& operator=(const EngineDocument&) = delete;

    // A new empty document; null handle on failure.
    static EngineDocument create();
    // Loads the file at `path` (no password); null handle when it does not exist or cannot be loaded.
    static EngineDocument load(const QString& path);

    FPDF_DOCUMENT get() const { return document_; }
    // Hands the document to the caller, who closes it; this owner is empty after.
    FPDF_DOCUMENT release() { return std::exchange(document_, nullptr); }
    explicit operator bool() const { return document_ != nullptr; }
    int page_count() const;

private:
    FPDF_DOCUMENT document_ = nullptr;
};

// The page's MediaBox normalised (left <= right, bottom <= top); when it cannot be read, the page's reported
// size from (0, 0).
FS_RECTF media_box(FPDF_PAGE page);

// The part of the page that is shown: its CropBox within its MediaBox (the MediaBox without a usable
// CropBox), normalised. Rectangles the bridge hands out are relative to its lower-left corner.
FS_RECTF shown_box(FPDF_PAGE page);

// Reads a UTF-16LE string from an engine getter of the form `unsigned long get(void* buffer, unsigned long
// bytes)` that reports the byte length including the terminator. A length of 2 bytes or less gives an empty
// string; the text stops at the first zero unit.
template <typename Getter>
QString read_utf16(Getter&& get) {
    const unsigned long bytes = get(nullptr, 0);
    if (bytes <= 2) return {};
    QVector<char16_t> buffer(int(bytes / 2 + 1), u'\0');
    get(buffer.data(), static_cast<unsigned long>(buffer.size() * 2));
    return QString::fromUtf16(buffer.constData());
}

// Reads an 8-bit (UTF-8 or ASCII) string from a getter of the same form; stops at the first zero byte.
template <typename Getter>
QString read_utf8(Getter&& get) {
    const unsigned long bytes = get(nullptr, 0);
    if (bytes == 0) return {};
    QByteArray buffer(int(bytes + 1), '\0');
    get(buffer.data(), static_cast<unsigned long>(buffer.size()));
    return QString::fromUtf8(buffer.constData());
}

// A zero-terminated UTF-16 copy of `text` for the engine's FPDF_WIDESTRING arguments.
QVector<FPDF_WCHAR> to_widestring(const QString& text);

// The file-system bytes of a path, as the engine opens it.
QByteArray engine_path(const QString& path);

// An ink annotation's strokes in page space; a stroke the engine cannot read is left out.
QList<QList<QPointF>> ink_strokes(FPDF_ANNOTATION annot);

// Page space to the pixels of a bitmap the page was rendered into at (x, y) with size w x h, as the engine
// places the page (its box and rotation included).
QTransform page_to_device(FPDF_PAGE page, int x, int y, int w, int h);

}  // namespace pelmar::detail
