/*
 * Keeps a sparse table of page turns and converts sizes and points between an unrotated page and
 * its turned frame. The quarter-turn steps go through set_rotation, so what they store is already
 * normalised, and the geometry helpers look the angle up again on each call.
 */
#include "ui/viewer/rotation_handler.h"

#include "handlers/page_remap.h"

namespace pelmar::ui::viewer {

int RotationHandler::normalize(int degrees) {
    // The remainder keeps the sign of the dividend: a counterclockwise step from 0 gives -90,
    // which becomes 270.
    int r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

int RotationHandler::rotation(int page) const {
    return rotations_.value(page, 0);
}

void RotationHandler::set_rotation(int page, int degrees) {
    const int r = normalize(degrees);
    if (r == 0) {
        rotations_.remove(page);
    } else {
        rotations_.insert(page, r);
    }
}

void RotationHandler::rotate_clockwise(int page) {
    set_rotation(page, rotation(page) + 90);
}

void RotationHandler::rotate_counterclockwise(int page) {
    set_rotation(page, rotation(page) - 90);
}

void RotationHandler::clear() {
    rotations_.clear();
}

void RotationHandler::remap_pages(const PageRemap& remap) {
    // Filled apart from the old table, since a new index may be the key of a page not yet visited:
    // with pages 2 and 3 swapped, moving in place would overwrite one turn.
    QHash<int, int> moved;
    for (auto it = rotations_.cbegin(); it != rotations_.cend(); ++it) {
        const int page = remap.map(it.key());
        if (page >= 0) moved.insert(page, it.value());
    }
    rotations_ = std::move(moved);
}

void RotationHandler::forget_from(int count) {
    for (auto it = rotations_.begin(); it != rotations_.end();) it = it.key() >= count ? rotations_.erase(it) : ++it;
}

QSizeF RotationHandler::rotated_size(int page, QSizeF size) const {
    const int r = rotation(page);
    return (r == 90 || r == 270) ? size.transposed() : size;
}

QPointF RotationHandler::pdf_to_rotated(int page, QPointF p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    switch (rotation(page)) {
        case 90:
            // On a 600 x 800 page, (100, 50) becomes (750, 100), inside the turned 800 x 600
            // frame.
            return {h - p.y(), p.x()};
        case 180:
            return {w - p.x(), h - p.y()};
        case 270:
            return {p.y(), w - p.x()};
        default:
            return p;
    }
}

QPointF RotationHandler::rotated_to_pdf(int page, QPointF p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    switch (rotation(page)) {
        case 90:
            // `h` is still the unrotated height: (750, 100) goes back to (100, 800 - 750) = (100,
            // 50).
            return {p.y(), h - p.x()};
        case 180:
            return {w - p.x(), h - p.y()};
        case 270:
            return {w - p.y(), p.x()};
        default:
            return p;
    }
}

}  // namespace pelmar::ui::viewer
