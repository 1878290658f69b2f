#pragma once

#include <QColor>

class QPainter;

namespace pelmar::ui::viewer {

class CoordinateMap;
class TextLayerManager;

// Outlines either the text lines of a range of pages (mode 1) or one word (mode 2); mode 0 paints nothing.
// A plain record held by the viewer; GUI thread only.
struct EditOverlay {
    int mode = 0;
    int page = -1;
    int char_index = -1;
    int first_page = 0;
    int last_page = 0;
    QColor outline_color{30, 136, 229, 180};
    QColor fill_color{30, 136, 229, 30};

    // Draws the overlay in widget pixels; nothing in mode 0 or without a manager. Leaves the painter as found.
    void paint(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map) const;
};

}  // namespace pelmar::ui::viewer
