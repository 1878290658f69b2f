#include "ui/viewer/annotation_conversion.h"

#include "handlers/payload_keys.h"

namespace pelmar::ui::viewer {

AnnotationView view_from_annotation(const Annotation& annotation, int id) {
    AnnotationView view;
    view.id = id;
    view.page = annotation.page;
    view.document_ids = {annotation.id};
    // A file's Circle annotation is the ellipse that fills its rectangle (the viewer's "Circle" is the circle
    // inscribed in a drag box, which the editor writes with a square rectangle).
    view.type = annotation.type == QLatin1String("Circle") ? QStringLiteral("Ellipse") : annotation.type;
    view.rect = annotation.rect;
    view.contents = annotation.contents;
    view.author = annotation.author;
    view.subject = annotation.subject;
    view.kept = annotation.kept;
    view.color = annotation.color.isValid() ? annotation.color : QColor(0, 0, 0);
    view.interior = annotation.interior;
    view.opacity = annotation.alpha >= 1 ? annotation.alpha : 255;
    view.stroke_width = annotation.width;
    if (!annotation.points.isEmpty()) {
        view.points = annotation.points;
        view.stroke_lengths = annotation.stroke_lengths;
    }
    return view;
}

QVariantMap document_place(const AnnotationView& view) {
    return {{payload_keys::kPage, view.page}, {payload_keys::kDocumentId, view.document_ids.value(0, -1)}};
}

}  // namespace pelmar::ui::viewer
