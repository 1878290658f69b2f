#pragma once

#include <QHash>
#include <QPointF>
#include <QSizeF>

namespace pelmar {
class PageRemap;
}

namespace pelmar::ui::viewer {

// A rotation per page, in degrees, kept apart from the document. PDF coordinates stay unrotated; the viewer
// gives the page a layout slot of the turned size and turns its image and everything drawn over it. A page
// without an entry is at 0; the table never stores 0, and any angle other than a quarter turn is kept as
// given (the point and size helpers then leave values unchanged).
class RotationHandler {
public:
    // `degrees` modulo 360 in 0..359 (negative values are raised by 360).
    static int normalize(int degrees);

    // The page's rotation; 0 when it has none.
    int rotation(int page) const;
    // Stores the normalised angle; 0 removes the page's entry.
    void set_rotation(int page, int degrees);
    void rotate_clockwise(int page);
    void rotate_counterclockwise(int page);
    // Removes every entry.
    void clear();
    // Follows a change of the page list: each turn goes with its page to the page's new index; the turn of a
    // deleted page goes, and pages the change added start unturned.
    void remap_pages(const PageRemap& remap);
    // Removes the entries of page `count` and beyond (pages a shorter list no longer has).
    void forget_from(int count);

    // `size` with width and height swapped when the page is turned by exactly 90 or 270 degrees.
    QSizeF rotated_size(int page, QSizeF size) const;
    // A point of the unrotated page (of unrotated `size`) in the page's rotated frame, and back. Angles other
    // than 90, 180 and 270 leave the point unchanged.
    QPointF pdf_to_rotated(int page, QPointF p, QSizeF size) const;
    QPointF rotated_to_pdf(int page, QPointF p, QSizeF size) const;

private:
    QHash<int, int> rotations_;
};

}  // namespace pelmar::ui::viewer
