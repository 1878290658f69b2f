#include "ui/viewer/annotation_conversion.h"

namespace pelmar::ui::viewer {

AnnotationView view_from_annotation(const Annotation& annotation, int id) {
    AnnotationView view;
    view.id = id;
    view.page = annotation.page;
    view.type = annotation.type;
    view.rect = annotation.rect;
    view.contents = annotation.contents;
    view.author = annotation.author;
    view.color = annotation.color.isValid() ? annotation.color : QColor(0, 0, 0);
    view.opacity = annotation.alpha >= 1 ? annotation.alpha : 255;
    if (!annotation.points.isEmpty()) view.points = annotation.points;
    return view;
}

}  // namespace pelmar::ui::viewer
