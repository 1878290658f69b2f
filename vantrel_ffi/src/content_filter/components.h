#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "bbox.h"
#include "content_filter/font_metrics.h"
#include "content_filter/geometry.h"
#include "content_filter/operations.h"

namespace pelmar::vantrel {

// A run of operations that the content filter keeps or drops as a whole, with its page-space box where one
// can be worked out. State-changing operations travel only in GraphicsState components (outside text objects)
// and TextBlock components (inside), which the filter never drops, so q/Q stay balanced after filtering.
struct ContentComponent {
    enum class Kind { Path, ImageXObject, FormXObject, TextBlock, OrphanedText, GraphicsState };

    Kind kind = Kind::GraphicsState;
    std::vector<Operation> operations;
    std::optional<BoundingBox> box;  // only for Path, ImageXObject, FormXObject and OrphanedText

    // Whether a Path component sets a clipping path (holds W or W*).
    bool clips() const;
};

// The graphics and text state the component parser tracks; q saves a copy, Q restores it.
struct GraphicsState {
    std::optional<std::string> font_name;  // resource name without the slash
    Matrix ctm;
    Matrix text_matrix;
    Matrix line_matrix;
    double text_x = 0;  // e and f of the text matrix, for diagnostics
    double text_y = 0;
    double font_size = 12;
    double char_spacing = 0;
    double word_spacing = 0;
    double horizontal_scaling = 1;
    double leading = 0;
    double text_rise = 0;

    // ctm becomes m then the old ctm.
    void apply_transform(const Matrix& m) { ctm = m.then(ctm); }
};

// The six numbers of a cm or Tm operation as a matrix; nothing unless the first six operands are all numbers.
std::optional<Matrix> extract_matrix(const std::vector<QPDFObjectHandle>& operands);

// Moves the pending state operations, if any, into one new GraphicsState component.
void flush_graphics_ops(std::vector<ContentComponent>& components, std::vector<Operation>& pending);

// Splits the operations of one content stream into components, in stream order. `resources` (a null handle
// for none) is where XObjects and fonts are looked up. Never fails: whatever cannot be measured is kept
// without a box. Text showing outside a text object is measured from the font's metrics and writes a warning
// line to stderr when that is impossible; text state set outside a text object writes a debug line.
std::vector<ContentComponent> parse_into_components(QPDF& document, const std::vector<Operation>& operations,
                                                    QPDFObjectHandle resources);

}  // namespace pelmar::vantrel
