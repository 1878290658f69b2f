#pragma once

#include <QString>

#include <memory>

class QMimeData;

namespace pelmar::ui::viewer {

class TextLayer;

// The text selection as clipboard content: the page text of a character range as text/plain, and the same
// range as text/html with one styled span per font run. Every text taken from the PDF (characters and font
// families alike) is escaped, so a family holding a quote or an angle bracket cannot break out of the style
// attribute. GUI thread only. The layer answers the fonts from its runs when they are read beforehand
// (TextLayer::read_fonts); else they are read through the engine here.
class SelectionClipboard {
public:
    // "<html><body>...</body></html>" for characters [start, end) of the layer; an empty body for an empty
    // or out-of-range span.
    static QString html(const TextLayer& layer, int start, int end);
    // The opening span tag of one run: family ("sans-serif" when empty), size (12 when not above 0), colour,
    // then bold and italic.
    static QString span_open(const QString& family, double size_pt, const QString& color_name, bool bold,
                             bool italic);
    // text/plain (the layer's reading_text of the range) and text/html; null for an empty range.
    static std::unique_ptr<QMimeData> mime_data(const TextLayer& layer, int start, int end);
};

}  // namespace pelmar::ui::viewer
