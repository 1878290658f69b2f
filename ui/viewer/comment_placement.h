#pragma once

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace pelmar::ui::viewer {

// Geometry of sticky-note placement and of the comment popup beside a page or an annotation. Pure functions.
class CommentPlacement {
public:
    // Popup size the placement is made for, and the page size used when the bridge tells none.
    static constexpr int kPopupWidth = 260;
    static constexpr int kPopupHeight = 180;
    static constexpr double kFallbackPageWidth = 456.5;
    static constexpr double kFallbackPageHeight = 675;

    // The 24 x 24 point note centred on `point`, clipped to the page (612 x 792 for an empty size); an empty
    // rectangle when less than 2 points remain in either direction.
    static QRectF sticky_rect(QPointF point, QSizeF page_size);

    // The anchor of the link line: the middle of the annotation's right edge (viewer pixels, truncated).
    static QPoint anchor_for(const QRectF& annotation_px);

    // The popup's top-left corner in a viewer of `viewer` size: 30 px right of the page when it fits, else
    // left of it, else beside the annotation; level with the annotation's top; kept 10 px inside the viewer
    // where it fits.
    static QPoint popup_position(QSize viewer, const QRectF& page_px, const QRectF& annotation_px, QPoint anchor);

    // Whether the annotation's widget rectangle lies wholly outside a viewer of that size.
    static bool outside_viewer(QSize viewer, const QRectF& annotation_px);

    // The page size to place against: `reported` unless it is empty, negative or not a number.
    static QSizeF usable_page_size(QSizeF reported);
};

}  // namespace pelmar::ui::viewer
