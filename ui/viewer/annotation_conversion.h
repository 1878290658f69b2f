#pragma once

#include "bridge/records.h"
#include "ui/viewer/annotation_view.h"

namespace pelmar::ui::viewer {

// The viewer's view of a bridge annotation under a new id: page, type, rectangle, contents, author, points and
// the line width of a path are copied; a file's Circle becomes an Ellipse view (drawn filling its rectangle);
// an invalid colour becomes opaque black and an alpha below 1 becomes 255. The record's own id is not used.
AnnotationView view_from_annotation(const Annotation& annotation, int id);

}  // namespace pelmar::ui::viewer
