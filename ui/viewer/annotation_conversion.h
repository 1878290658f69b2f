#pragma once

#include <QVariantMap>

#include "bridge/records.h"
#include "ui/viewer/annotation_view.h"

namespace pelmar::ui::viewer {

// The viewer's view of a bridge annotation under a new id: page, type, rectangle, contents, author, points and
// the line width of a path are copied; a file's Circle becomes an Ellipse view (drawn filling its rectangle);
// an invalid colour becomes opaque black and an alpha below 1 becomes 255. The record's own id becomes the
// view's document id.
AnnotationView view_from_annotation(const Annotation& annotation, int id);

// Where the document holds what `view` shows, for a command that names it there: "page" and "document_id"
// (the first of a text markup's).
QVariantMap document_place(const AnnotationView& view);

}  // namespace pelmar::ui::viewer
