/*
 * Plain arithmetic in two spaces: the note rectangle and page sizes are in PDF points, everything
 * about the popup is in viewer pixels.
 */
#include "ui/viewer/comment_placement.h"

#include <algorithm>
#include <cmath>

namespace pelmar::ui::viewer {

QRectF CommentPlacement::sticky_rect(QPointF point, QSizeF page_size) {
    if (!(page_size.width() > 0) || !(page_size.height() > 0)) page_size = QSizeF(612, 792);
    // Point (5, 100) on a 612 x 792 page spans x -7 to 17 and is clipped to a note 17 wide and 24
    // high.
    const QRectF note(point.x() - 12, point.y() - 12, 24, 24);
    const QRectF clipped = note & QRectF(QPointF(0, 0), page_size);
    if (clipped.width() < 2 || clipped.height() < 2) return {};
    return clipped;
}

QPoint CommentPlacement::anchor_for(const QRectF& a) {
    return QPoint(int(a.x() + a.width()), int(a.y() + a.height() / 2));
}

QPoint CommentPlacement::popup_position(QSize viewer, const QRectF& page_px, const QRectF& a, QPoint anchor) {
    const int right_px = viewer.width() - 1;
    const int bottom_px = viewer.height() - 1;
    const int page_right = int(page_px.x() + page_px.width());
    int x = 0;
    // In a viewer 1000 px wide, a page ending at 600 gives x = 630. A page from 100 to 800 leaves
    // room on neither side, so an anchor at 300 gives 330.
    if (page_right + 289 < right_px - 9) {
        x = page_right + 30;
    } else {
        x = int(page_px.x()) - 290;
        if (x <= 9) x = (anchor.x() + 289 < right_px - 9) ? anchor.x() + 30 : int(a.x()) - 290;
    }
    // The outer max is applied last, so a viewer too small for the popup gives 10 and not a
    // negative corner.
    x = std::max(std::min(x, right_px - 269), 10);
    const int y = std::max(std::min(int(a.y()), bottom_px - 189), 10);
    return QPoint(x, y);
}

bool CommentPlacement::outside_viewer(QSize viewer, const QRectF& a) {
    const int right_px = viewer.width() - 1;
    const int bottom_px = viewer.height() - 1;
    return a.y() + a.height() < 0 || a.y() > bottom_px + 1 || a.x() + a.width() < 0 || a.x() > right_px + 1;
}

QSizeF CommentPlacement::usable_page_size(QSizeF s) {
    // NaN fails every `<= 0` test, hence the explicit checks. One bad side replaces both.
    const bool bad = std::isnan(s.width()) || std::isnan(s.height()) || s.width() <= 0 || s.height() <= 0;
    return bad ? QSizeF(kFallbackPageWidth, kFallbackPageHeight) : s;
}

}  // namespace pelmar::ui::viewer
