#pragma once

#include <QRectF>
#include <QString>

namespace pelmar::bridges {

// The program's access to the auto-crop library: writes a copy of a PDF file whose pages are cropped to one box.
// It works on files, not on an open document, and is independent of the document engine. The library is linked
// at load time, so it is always available once the program runs. Holds no state and no lock: calls may run on
// any thread, and the library runs its own worker threads inside a call.
class VantrelBridge {
public:
    // Always true: the library is bound when the program loads.
    bool is_available() const;

    // Writes to `output` a copy of the PDF at `input` with every page's crop box set to `box` (PDF points, y up,
    // (x, y) the lower-left corner), limited to each page's media box. Returns false without calling the library
    // when a path is empty, `input` does not exist, or the box is narrower or lower than 1 point (NaN included);
    // false too for any failure of the library, which writes its own diagnostic line to stderr. `output` may be
    // `input`; a failed call never leaves a half-written or truncated file behind.
    bool crop_page(const QString& input, const QString& output, const QRectF& box) const;
};

}  // namespace pelmar::bridges
