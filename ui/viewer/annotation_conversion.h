#pragma once

#include "bridge/records.h"
#include "ui/viewer/annotation_view.h"

namespace pelmar::ui::viewer {

// The viewer's view of a bridge annotation under a new id: page, type, rectangle, contents, author and points
// are copied; an invalid colour becomes opaque black and an alpha below 1 becomes 255. The record's own id
// and line width are not used (views of loaded annotations draw 1-pixel paths).
AnnotationView view_from_annotation(const Annotation& annotation, int id);

}  // namespace pelmar::ui::viewer
