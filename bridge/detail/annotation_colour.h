#pragma once

#include <QColor>
#include <optional>

#include "bridge/pdfium/engine_api.h"

namespace pelmar::detail {

// The dominant saturated colour of an annotation drawn from its appearance: the annotation's area (its rectangle
// `rect` in page space, clipped to the MediaBox `media`) is rendered with annotations into at most 64 x 64 pixels
// and the most saturated non-white pixels are averaged. Nothing when the area is 1 point or less a side or
// holds no coloured pixel. Works on rotated pages and MediaBoxes away from the origin. Caller holds the engine lock.
std::optional<QColor> sample_annotation_colour(FPDF_PAGE page, const FS_RECTF& rect, const FS_RECTF& media);

// The colours an annotation's own normal appearance stream paints with, as the engine parses the stream (any
// colour space, converted to RGB): `stroke` and its line width from the first stroked path, `fill` from the
// first filled one. All empty without an appearance or paths. Caller holds the engine lock.
struct DrawnColours {
    std::optional<QColor> stroke;
    std::optional<double> stroke_width;
    std::optional<QColor> fill;
};
DrawnColours drawn_colours(FPDF_ANNOTATION annot);

}  // namespace pelmar::detail
