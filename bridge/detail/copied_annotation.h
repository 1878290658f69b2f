#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPointF>
#include <QString>

#include "bridge/detail/annotation_changes.h"
#include "bridge/pdfium/engine_api.h"

// A duplicate of an annotation the file brought (annotation_changes.h, CopyOf). The document holds a stand-in
// where the copy will lie, and a save's clean-up writes the copy itself from the file's own dictionary of the
// original: every key and the same appearance, its geometry shifted to the stand-in's place, and without what
// names the original alone (its name, dates, pop-up, reply link and place in the structure tree). Nothing is
// written into the original or the stand-in to say so: the bridge knows. The stand-in is placed holding the
// engine lock; the clean-up works on qpdf's JSON of a saved file.
namespace pelmar::detail {

// Puts `copy`, just made as the stand-in of a copy of `source`, where the copy lies: `source`'s /Rect shifted
// by `shift` (page space; its own rectangle may have been grown for the strokes it draws). False when the
// engine refuses.
bool place_stand_in(FPDF_ANNOTATION source, FPDF_ANNOTATION copy, const QPointF& shift);

// The copies a saved file's stand-ins stand for.
class CopiedAnnotations {
public:
    // `originals`: the file's own dictionaries of the originals, by their place in the saved copy
    // (place_key).
    explicit CopiedAnnotations(QHash<QString, QJsonObject> originals = {});
    static QString place_key(const AnnotationPlace& place);

    // Replaces `dict`, the stand-in `noted` tells of, with its copy; false (and `dict` as it was) for any
    // other dictionary, for a stand-in whose original is not known as an annotation of the kind it copies,
    // and for a copied page's annotation the user changed since, which is saved as the document holds it.
    bool copied(QJsonObject& dict, const ChangedAnnotation& noted) const;

private:
    QHash<QString, QJsonObject> originals_;
};

}  // namespace pelmar::detail
