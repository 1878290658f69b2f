/*
 * Draws a text cursor's selection and caret: the cursor supplies rectangles in page space, the
 * coordinate map turns them into widget pixels, and the painter is saved and restored around the
 * drawing.
 */
#include "ui/viewer/selection_renderer.h"

#include <QPainter>

#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/text_cursor.h"

namespace pelmar::ui::viewer {

void SelectionRenderer::paint_selection(QPainter& painter, const TextCursor& cursor, TextLayerManager* manager,
                                        const CoordinateMap& map) const {
    if (!cursor.has_selection()) return;
    const QList<QRectF> rects = cursor.selection_rects(manager);
    if (rects.isEmpty()) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(selection_color_);
    for (const QRectF& r : rects) {
        // Negated so that a NaN size is skipped too.
        if (!(r.width() > 0 && r.height() > 0)) continue;
        // A band a little inside the glyph box reads better than the full box of ascenders and descenders.
        const QRectF band(r.x(), r.y() + 0.1 * r.height(), r.width(), 0.55 * r.height());
        // Page space has y up, so a box at y 700 and 10 high gives a band from 701 to 706.5.
        painter.drawRect(map.page_pdf_to_widget(cursor.page, band));
    }
    painter.restore();
}

void SelectionRenderer::paint_caret(QPainter& painter, const TextCursor& cursor, TextLayerManager* manager,
                                    const CoordinateMap& map) const {
    if (!cursor.has_caret()) return;
    const QRectF caret = cursor.caret_rect(manager);
    if (caret.isEmpty()) return;
    const QRectF w = map.page_pdf_to_widget(cursor.page, caret);
    painter.save();
    painter.setPen(QPen(caret_color_, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Only the left edge is used; the pen, not the rectangle's width, sets the thickness.
    painter.drawLine(QPointF(w.left(), w.top()), QPointF(w.left(), w.bottom()));
    painter.restore();
}

}  // namespace pelmar::ui::viewer
