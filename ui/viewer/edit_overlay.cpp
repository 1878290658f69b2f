/*
 * Takes character rectangles from a page's text layer and strokes and fills them through one
 * helper, which maps them from page to widget coordinates. A page for which the manager returns no
 * layer is skipped.
 */
#include "ui/viewer/edit_overlay.h"

#include <QPainter>

#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/text_cursor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"

namespace pelmar::ui::viewer {

namespace {

void outline(QPainter& painter, const EditOverlay& o, const CoordinateMap& map, int page,
             const QList<QRectF>& rects, double pen_width) {
    if (rects.isEmpty()) return;
    painter.save();
    painter.setBrush(o.fill_color);
    painter.setPen(QPen(o.outline_color, pen_width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (const QRectF& r : rects) {
        // A flat rectangle is dropped because the pen would still stroke it as a line.
        if (r.width() > 0 && r.height() > 0) painter.drawRect(map.page_pdf_to_widget(page, r));
    }
    painter.restore();
}

}  // namespace

void EditOverlay::paint(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map) const {
    if (mode == 0 || !manager) return;
    if (mode == 1) {
        // Both ends are included, so equal values draw one page and a reversed range draws none.
        for (int p = first_page; p <= last_page; ++p) {
            if (TextLayer* layer = manager->loaded(p)) {
                outline(painter, *this, map, p, layer->rects_in_range(0, layer->char_count()), 1.0);
            }
        }
    } else if (mode == 2 && page >= 0 && char_index >= 0) {
        if (TextLayer* layer = manager->loaded(page)) {
            const auto [start, end] = TextCursor::word_around(*layer, char_index);
            // The second argument is a count, not an end: a word spanning [5, 9) is passed as 5
            // and 4.
            if (end > start) outline(painter, *this, map, page, layer->rects_in_range(start, end - start), 1.5);
        }
    }
}

}  // namespace pelmar::ui::viewer
