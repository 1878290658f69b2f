#pragma once

#include <QColor>

class QPainter;

namespace pelmar::ui::viewer {

class CoordinateMap;
class TextLayerManager;
struct TextCursor;

// Paints the text selection (one translucent band per text line) and the caret, in widget pixels. Both leave
// the painter as they found it and do nothing without a caret or a layer. GUI thread only.
class SelectionRenderer {
public:
    void paint_selection(QPainter& painter, const TextCursor& cursor, TextLayerManager* manager,
                         const CoordinateMap& map) const;
    void paint_caret(QPainter& painter, const TextCursor& cursor, TextLayerManager* manager,
                     const CoordinateMap& map) const;

    QColor selection_color() const { return selection_color_; }

private:
    QColor selection_color_{30, 136, 229, 80};
    QColor caret_color_{Qt::black};
};

}  // namespace pelmar::ui::viewer
