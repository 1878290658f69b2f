/*
 * Paints search hits as filled rectangles over the pages. The hits stay in one list, and a table
 * from page to positions in that list lets painting visit a page's hits without scanning the rest.
 * Both public paint calls save the painter and switch its pen off before handing each page to
 * paint_page, which changes only the brush.
 */
#include "ui/viewer/search_highlighter.h"

#include <QPainter>

#include <algorithm>

#include "ui/viewer/coordinate_map.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"

namespace pelmar::ui::viewer {

void SearchHighlighter::set_hits(const QList<Hit>& hits) {
    hits_ = hits;
    current_ = hits_.isEmpty() ? -1 : 0;
    by_page_.clear();
    for (int i = 0; i < hits_.size(); ++i) by_page_[hits_[i].page].append(i);
}

void SearchHighlighter::set_current_hit(int index) {
    // An index out of range leaves the current hit as it was, so passing -1 does not deselect it.
    if (index >= 0 && index < hits_.size()) current_ = index;
}

void SearchHighlighter::remap_pages(const PageRemap& remap) {
    by_page_.clear();
    for (int i = 0; i < hits_.size(); ++i) {
        hits_[i].page = remap.map(hits_[i].page);
        // A hit whose page maps below 0 stays in the list but out of the page table: it is no
        // longer painted, while current_ and the positions of the other hits remain valid.
        if (hits_[i].page >= 0) by_page_[hits_[i].page].append(i);
    }
}

void SearchHighlighter::clear() {
    hits_.clear();
    by_page_.clear();
    current_ = -1;
}

void SearchHighlighter::paint_page(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map,
                                   int page) const {
    const auto it = by_page_.constFind(page);
    if (it == by_page_.cend()) return;
    // Marks come when the page's text is in: the paint never waits for the engine to read it.
    TextLayer* layer = manager->loaded(page);
    if (!layer) return;
    const double w = map.viewport_width();
    const double h = map.viewport_height();
    for (int index : *it) {
        const Hit& hit = hits_[index];
        const QList<QRectF> rects = layer->rects_in_range(hit.start, hit.length);
        if (rects.isEmpty()) continue;
        painter.setBrush(index == current_ ? current_color_ : hit_color_);
        for (const QRectF& r : rects) {
            // Written as a negated test so that a NaN width or height is skipped too.
            if (!(r.width() > 0 && r.height() > 0)) continue;
            const QRectF wr = map.page_pdf_to_widget(page, r);
            // Skips rectangles wholly outside the viewport; one that only touches its edge is
            // still drawn.
            if (wr.bottom() < 0 || wr.top() > h || wr.right() < 0 || wr.left() > w) continue;
            painter.drawRect(wr);
        }
    }
}

void SearchHighlighter::paint(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map) const {
    if (hits_.isEmpty() || !manager) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    QList<int> pages = by_page_.keys();
    // Hash keys come in no set order; sorting paints the pages in ascending order each time.
    std::sort(pages.begin(), pages.end());
    for (int page : pages) paint_page(painter, manager, map, page);
    painter.restore();
}

void SearchHighlighter::paint_range(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map,
                                    int first, int last) const {
    if (first < 0 || last < first || !manager || hits_.isEmpty()) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    // `last` is included, and a page without hits costs one table lookup.
    for (int page = first; page <= last; ++page) paint_page(painter, manager, map, page);
    painter.restore();
}

}  // namespace pelmar::ui::viewer
