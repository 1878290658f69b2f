/*
 * Turns coloured areas of a page image, or lists of annotation data, into MarkupRegion records
 * with a rectangle, colour, type, index and label. Both image searches give detail::grow_regions a
 * pixel test and a callback, which drops small regions and scales the rest from pixels to page
 * units. One search accepts any sufficiently coloured pixel and classifies each region by its mean
 * colour; the other looks for a given colour and classifies that colour once. The annotation path
 * reads no pixels and takes the type from words in the type string.
 */
#include "bridge/markup_detector.h"

#include <algorithm>

#include "bridge/detail/region_grower.h"

namespace pelmar::core {

namespace {

// Counts matching pixels, not the area of the bounding box: a 20 x 20 box holding only 60 matching
// pixels is dropped.
constexpr qint64 kMinPixels = 100;

}  // namespace

// There is no default label, so a compiler with switch warnings on can point out a new enumerator.
// Markup shares the final return with values outside the enumeration.
QString markup_type_name(MarkupType type) {
    switch (type) {
    case MarkupType::Highlight: return QStringLiteral("Highlight");
    case MarkupType::Underline: return QStringLiteral("Underline");
    case MarkupType::StrikeOut: return QStringLiteral("StrikeOut");
    case MarkupType::Squiggly: return QStringLiteral("Squiggly");
    case MarkupType::Rectangle: return QStringLiteral("Rectangle");
    case MarkupType::Circle: return QStringLiteral("Circle");
    case MarkupType::Cloud: return QStringLiteral("Cloud");
    case MarkupType::Arrow: return QStringLiteral("Arrow");
    case MarkupType::FreeText: return QStringLiteral("FreeText");
    case MarkupType::StickyNote: return QStringLiteral("StickyNote");
    case MarkupType::Ink: return QStringLiteral("Ink");
    case MarkupType::Markup: break;
    }
    return QStringLiteral("Markup");
}

// Goes by colour alone; the rectangle is ignored, so callers may pass an empty one. The first
// matching line decides: (255, 255, 0) gives Highlight, (255, 0, 0) and (0, 0, 255) give
// Rectangle, and white falls to Markup through the blue test.
MarkupType MarkupDetector::classify_markup(const QRectF&, const QColor& color) const {
    const int r = color.red(), g = color.green(), b = color.blue();
    if (r > 200 && g > 180) return b < 120 ? MarkupType::Highlight : MarkupType::Markup;
    if (r > 180 && g < 100) return b < 100 ? MarkupType::Rectangle : MarkupType::Markup;
    if (r < 100 && g > 180) return b < 120 ? MarkupType::Highlight : MarkupType::Markup;
    if (r < 100 && g < 150 && b > 180) return MarkupType::Rectangle;
    return MarkupType::Markup;
}

QList<MarkupRegion> MarkupDetector::detect_all_colors(const QImage& image, const QSizeF& page_size) const {
    if (image.isNull() || page_size.width() <= 0) return {};
    // Page units per pixel: a page 612 wide drawn 1224 pixels wide gives 0.5, so a region 40
    // pixels wide becomes 20. The y axis is scaled but not flipped, so rectangles keep the image's
    // direction.
    const double sx = page_size.width() / image.width(), sy = page_size.height() / image.height();
    QList<MarkupRegion> out;
    detail::grow_regions(
        image,
        [](int r, int g, int b) {
            const int lum = detail::luminance(r, g, b);
            // The spread between the strongest and weakest channel keeps greys out: (120, 120,
            // 120) has spread 0, while (200, 60, 60) has 140.
            return lum >= 50 && lum <= 200 && std::max({r, g, b}) - std::min({r, g, b}) >= 40;
        },
        [&](const detail::PixelRegion& region) {
            // min_side_ is compared in image pixels, before scaling, so the render resolution
            // affects which marks survive.
            if (std::min(region.width(), region.height()) < min_side_ || region.count < kMinPixels) return;
            MarkupRegion found;
            found.rect = QRectF(region.min_x * sx, region.min_y * sy, region.width() * sx, region.height() * sy);
            // The channel sums divided by the pixel count give the mean colour; the count is at
            // least kMinPixels here, so never zero.
            found.color = QColor(int(region.red / region.count), int(region.green / region.count),
                                 int(region.blue / region.count));
            found.type = classify_markup(found.rect, found.color);
            // Taken from the accepted regions, so dropped ones leave no gaps. Labels count from 1
            // across all types: a Highlight followed by a Rectangle gives "Highlight 1" and
            // "Rectangle 2".
            found.index = int(out.size());
            found.label = QStringLiteral("%1 %2").arg(markup_type_name(found.type)).arg(found.index + 1);
            out.append(found);
        });
    return out;
}

QList<MarkupRegion> MarkupDetector::detect_from_image(const QImage& image, const QSizeF& page_size,
                                                      const QColor& color, int tolerance) const {
    if (image.isNull() || page_size.width() <= 0) return {};
    return find_colored_blobs(image, color, tolerance, page_size);
}

// Divides by the image's size, so the caller must rule out a null image first, as
// detect_from_image does.
QList<MarkupRegion> MarkupDetector::find_colored_blobs(const QImage& image, const QColor& color, int tolerance,
                                                       const QSizeF& page_size) const {
    const double sx = page_size.width() / image.width(), sy = page_size.height() / image.height();
    const int cr = color.red(), cg = color.green(), cb = color.blue();
    const MarkupType type = classify_markup(QRectF(), color);
    QList<MarkupRegion> out;
    detail::grow_regions(
        image,
        [=](int r, int g, int b) {
            // Each channel is tested separately, bounds included: a wanted red of 200 with
            // tolerance 30 accepts 170 to 230.
            return qAbs(r - cr) <= tolerance && qAbs(g - cg) <= tolerance && qAbs(b - cb) <= tolerance;
        },
        [&](const detail::PixelRegion& region) {
            if (std::min(region.width(), region.height()) < min_side_ || region.count < kMinPixels) return;
            MarkupRegion found;
            found.rect = QRectF(region.min_x * sx, region.min_y * sy, region.width() * sx, region.height() * sy);
            // Reports the colour asked for, not the mean of the pixels found.
            found.color = color;
            found.type = type;
            found.index = int(out.size());
            found.label = QStringLiteral("%1 %2").arg(markup_type_name(type)).arg(found.index + 1);
            out.append(found);
        });
    return out;
}

QList<MarkupRegion> MarkupDetector::detect_from_annotations(const QList<QRectF>& rects, const QList<QColor>& colors,
                                                            const QStringList& types) const {
    // The order matters, as the first word contained in the lower-cased type wins: "Text
    // Highlight" becomes Highlight, because "highlight" comes before "text".
    static const QList<QPair<QString, MarkupType>> kWords = {
        {QStringLiteral("highlight"), MarkupType::Highlight}, {QStringLiteral("underline"), MarkupType::Underline},
        {QStringLiteral("strike"), MarkupType::StrikeOut},    {QStringLiteral("squiggly"), MarkupType::Squiggly},
        {QStringLiteral("square"), MarkupType::Rectangle},    {QStringLiteral("circle"), MarkupType::Circle},
        {QStringLiteral("cloud"), MarkupType::Cloud},         {QStringLiteral("arrow"), MarkupType::Arrow},
        {QStringLiteral("text"), MarkupType::FreeText},       {QStringLiteral("sticky"), MarkupType::StickyNote},
        {QStringLiteral("ink"), MarkupType::Ink}};
    // The lists are matched by position, and entries beyond the shortest list are ignored.
    const qsizetype n = std::min({rects.size(), colors.size(), types.size()});
    QList<MarkupRegion> out;
    for (qsizetype i = 0; i < n; ++i) {
        MarkupRegion region;
        region.rect = rects.at(i);
        region.color = colors.at(i);
        region.index = int(i);
        // Uses the caller's own type text, not markup_type_name, so a type matching no word still
        // keeps its name in the label.
        region.label = QStringLiteral("%1 %2").arg(types.at(i)).arg(i + 1);
        const QString lower = types.at(i).toLower();
        for (const auto& [word, type] : kWords) {
            if (lower.contains(word)) {
                region.type = type;
                break;
            }
        }
        out.append(region);
    }
    return out;
}

}  // namespace pelmar::core
