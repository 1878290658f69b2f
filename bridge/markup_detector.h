#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

namespace pelmar::core {

// Kinds of markup a region can be taken for.
enum class MarkupType {
    Highlight = 0,
    Underline = 1,
    StrikeOut = 2,
    Squiggly = 3,
    Rectangle = 4,
    Circle = 5,
    Cloud = 6,
    Arrow = 7,
    FreeText = 8,
    StickyNote = 9,
    Ink = 10,
    Markup = 11,
};

// Display name of a kind ("Highlight", "StrikeOut", "StickyNote", ...); "Markup" for values outside the enum.
QString markup_type_name(MarkupType type);

// One coloured region. From an image, `rect` is in points from the image's top-left corner (y down).
struct MarkupRegion {
    QRectF rect;
    MarkupType type = MarkupType::Markup;
    QColor color;
    int index = 0;
    QString label;  // "<kind name> <index + 1>", e.g. "Highlight 1"
    QString text;   // stays empty
    QVariantList extras;  // stays empty
};

// Finds coloured markup (highlighter strokes, coloured boxes) on a rendered page image and guesses its kind from
// the colour. Works on any QImage; uses no engine. Regions narrower or lower than 10 pixels, or of 99 pixels or
// fewer, are dropped.
class MarkupDetector {
public:
    MarkupDetector() = default;
    ~MarkupDetector() = default;

    // Every region of saturated (max - min >= 40), mid-luminance (50 .. 200) colour; touching colours merge.
    // Empty for a null image or a page width of 0 or less.
    QList<MarkupRegion> detect_all_colors(const QImage& image, const QSizeF& page_size) const;
    // The regions whose pixels lie within `tolerance` of `color` on each channel.
    QList<MarkupRegion> detect_from_image(const QImage& image, const QSizeF& page_size, const QColor& color,
                                          int tolerance) const;
    // The worker of detect_from_image (no checks of its own).
    QList<MarkupRegion> find_colored_blobs(const QImage& image, const QColor& color, int tolerance,
                                           const QSizeF& page_size) const;
    // One region per annotation, for the shortest of the three lists; rectangles are taken unchanged.
    QList<MarkupRegion> detect_from_annotations(const QList<QRectF>& rects, const QList<QColor>& colors,
                                                const QStringList& types) const;
    // The kind suggested by a colour (the rectangle is not used).
    MarkupType classify_markup(const QRectF& rect, const QColor& color) const;

private:
    int min_side_ = 10;
};

}  // namespace pelmar::core
