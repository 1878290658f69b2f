/*
 * Finds an annotation's colours in two independent ways. One renders the annotation's clipped area
 * into a small bitmap and scores the pixels through Sums, so it sees whatever the page paints
 * there. The other walks the path objects of the annotation's appearance and takes the colours set
 * on them, without rendering.
 */
#include "bridge/detail/annotation_colour.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pelmar::detail {

namespace {

constexpr double kSampleSide = 64.0;

struct Sums {
    int best = -1;
    qint64 red = 0, green = 0, blue = 0, count = 0;

    // The most saturated pixels win; ties are averaged.
    void add(int r, int g, int b) {
        const int high = std::max({r, g, b}), low = std::min({r, g, b});
        // The spread between channels plus a quarter of the highest one: pure red scores 255 + 63
        // - 0 = 318, grey (128, 128, 128) scores 128 + 32 - 128 = 32 and black scores 0.
        const int score = high + (high >> 2) - low;
        if (score > best) {
            best = score;
            red = r, green = g, blue = b, count = 1;
        } else if (score == best) {
            red += r, green += g, blue += b, ++count;
        }
    }
};

}  // namespace

std::optional<QColor> sample_annotation_colour(FPDF_PAGE page, const FS_RECTF& rect, const FS_RECTF& media) {
    const float left = std::max(rect.left, media.left), right = std::min(rect.right, media.right);
    const float bottom = std::max(rect.bottom, media.bottom), top = std::min(rect.top, media.top);
    const double w = right - left, h = top - bottom;
    // An area wholly outside the MediaBox leaves the clipping with a negative side and ends here
    // too.
    if (w <= 1.0 || h <= 1.0) return std::nullopt;

    // Place the whole page at a scale where the area spans at most 64 pixels, then shift it so that the area's
    // corner lands on the small bitmap's origin. The engine maps rotation and box offsets itself.
    const double scale = kSampleSide / std::max(w, h);
    // A 128 x 32 area gives scale 0.5, so a 612 x 792 page is laid out at 306 x 396 pixels.
    const int size_x = std::max(1, int(std::lround(FPDF_GetPageWidthF(page) * scale)));
    const int size_y = std::max(1, int(std::lround(FPDF_GetPageHeightF(page) * scale)));
    // All four corners are mapped because device y runs downwards and page rotation can swap the
    // axes, so the smallest corner isn't known beforehand.
    int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
    const double xs[] = {left, right}, ys[] = {bottom, top};
    for (double x : xs) {
        for (double y : ys) {
            int dx = 0, dy = 0;
            if (!FPDF_PageToDevice(page, 0, 0, size_x, size_y, 0, x, y, &dx, &dy)) return std::nullopt;
            min_x = std::min(min_x, dx), max_x = std::max(max_x, dx);
            min_y = std::min(min_y, dy), max_y = std::max(max_y, dy);
        }
    }
    const int width = std::max(4, max_x - min_x), height = std::max(4, max_y - min_y);
    FPDF_BITMAP bitmap = FPDFBitmap_Create(width, height, 1);
    if (!bitmap) return std::nullopt;
    FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
    // The page size must be the one given to FPDF_PageToDevice, or the shift by min_x and min_y
    // would miss the area.
    FPDF_RenderPageBitmap(bitmap, page, -min_x, -min_y, size_x, size_y, 0, FPDF_ANNOT | FPDF_LCD_TEXT);

    const auto* bits = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bitmap));
    const int stride = FPDFBitmap_GetStride(bitmap);
    Sums sums;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = bits + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3];
            if (a < 128 || (r > 230 && g > 230 && b > 230)) continue;
            sums.add(r, g, b);
        }
    }
    FPDFBitmap_Destroy(bitmap);
    // best is still -1 when no pixel was kept and 0 when only black or nearly black ones were;
    // neither gives a colour.
    if (sums.best <= 0 || sums.count <= 0) return std::nullopt;
    return QColor(int(sums.red / sums.count), int(sums.green / sums.count), int(sums.blue / sums.count));
}

DrawnColours drawn_colours(FPDF_ANNOTATION annot) {
    DrawnColours out;
    const int count = FPDFAnnot_GetObjectCount(annot);
    // Stroke and fill may come from different paths, so the walk goes on until both are found.
    for (int i = 0; i < count && !(out.stroke && out.fill); ++i) {
        FPDF_PAGEOBJECT object = FPDFAnnot_GetObject(annot, i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_PATH) continue;
        int fill_mode = FPDF_FILLMODE_NONE;
        FPDF_BOOL stroked = 0;
        if (!FPDFPath_GetDrawMode(object, &fill_mode, &stroked)) continue;
        unsigned int r = 0, g = 0, b = 0, a = 255;
        if (stroked && !out.stroke && FPDFPageObj_GetStrokeColor(object, &r, &g, &b, &a)) {
            out.stroke = QColor(int(r), int(g), int(b));
            float width = 0;
            if (FPDFPageObj_GetStrokeWidth(object, &width) && width > 0) out.stroke_width = width;
        }
        if (fill_mode != FPDF_FILLMODE_NONE && !out.fill && FPDFPageObj_GetFillColor(object, &r, &g, &b, &a))
            out.fill = QColor(int(r), int(g), int(b));
    }
    return out;
}

}  // namespace pelmar::detail
