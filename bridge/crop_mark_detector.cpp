/*
 * Turns dark specks on a page image into crop rectangles. find_marks collects connected dark
 * regions of suitable size in image pixels; detect gathers them in fours, unites each four into
 * one bounding rectangle and scales it to points. When no four come together it answers with
 * full_page, so past its first check detect never returns an empty list.
 */
#include "bridge/crop_mark_detector.h"

#include "bridge/detail/region_grower.h"

namespace pelmar::core {

namespace {

constexpr int kMinExtent = 4;   // max - min, so 5 pixels
constexpr int kMaxExtent = 99;  // 100 pixels
// In image pixels, per axis between mark centres, so the reach in points depends on the rendering
// resolution.
constexpr double kGroupReach = 2000.0;

CropMark full_page(const QSizeF& page_size) {
    return CropMark{QRectF(0, 0, page_size.width(), page_size.height()), 0, QStringLiteral("Full Page")};
}

}  // namespace

QList<QRectF> CropMarkDetector::find_marks(const QImage& image) const {
    QList<QRectF> marks;
    detail::grow_regions(
        image, [this](int r, int g, int b) { return detail::luminance(r, g, b) <= dark_threshold_; },
        [&marks](const detail::PixelRegion& region) {
            // Region bounds are inclusive: columns 10 to 14 give dx 4 and a mark 5 pixels wide.
            const int dx = region.max_x - region.min_x, dy = region.max_y - region.min_y;
            if (dx >= kMinExtent && dx <= kMaxExtent && dy >= kMinExtent && dy <= kMaxExtent)
                marks.append(QRectF(region.min_x, region.min_y, dx + 1, dy + 1));
        });
    return marks;
}

QList<CropMark> CropMarkDetector::detect(const QImage& image, const QSizeF& page_size, int) const {
    if (image.isNull() || page_size.width() <= 0) return {};
    const QList<QRectF> marks = find_marks(image);
    if (marks.size() < 4) return {full_page(page_size)};

    // An image 1000 pixels wide for a 500 point page gives sx 0.5, so pixel 100 becomes 50 points.
    const double sx = page_size.width() / image.width(), sy = page_size.height() / image.height();
    QList<CropMark> result;
    QList<bool> used(marks.size(), false);
    for (int i = 0; i < marks.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        QList<int> group{i};
        const QPointF centre = marks[i].center();
        // Greedy in scan order: distances are taken from the first mark only, and marks once taken
        // are not given back, even if the group stays short. Nine marks within reach of each other
        // give two crops and the ninth is left out.
        for (int k = i + 1; k < marks.size() && group.size() < 4; ++k) {
            if (used[k]) continue;
            const QPointF other = marks[k].center();
            if (qAbs(other.x() - centre.x()) < kGroupReach && qAbs(other.y() - centre.y()) < kGroupReach) {
                group.append(k);
                used[k] = true;
            }
        }
        if (group.size() < 4) continue;
        QRectF united = marks[group[0]];
        for (int k : group) united = united.united(marks[k]);
        const int index = int(result.size());
        result.append(CropMark{QRectF(united.x() * sx, united.y() * sy, united.width() * sx, united.height() * sy),
                               index, QStringLiteral("Crop %1").arg(index + 1)});
    }
    if (result.isEmpty()) return {full_page(page_size)};
    return result;
}

QList<QRectF> CropMarkDetector::group_corners(const QList<QRectF>&) const { return {}; }

QRectF CropMarkDetector::compute_rect(const QList<QRectF>&) const { return QRectF(0, 0, 0, 0); }

}  // namespace pelmar::core
