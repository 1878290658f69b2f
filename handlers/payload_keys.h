#pragma once

#include <QString>

// Keys of command payloads and result data that several files share, so that the side that fills a payload and
// the handler that reads it cannot drift apart. Keys that one file alone uses stay in that file.
namespace pelmar::payload_keys {

inline const QString kPage = QStringLiteral("page");        // 0-based page index
inline const QString kPages = QStringLiteral("pages");      // page count, or a list of page indices
inline const QString kTabId = QStringLiteral("tab_id");     // the tab a command acts on (0: the active tab)
inline const QString kRect = QStringLiteral("rect");        // QRectF in PDF points
inline const QString kMediaBoxToo = QStringLiteral("media_box_too");  // bool: a crop also sets the MediaBox
inline const QString kRects = QStringLiteral("rects");      // list of QRectF, one per text line
inline const QString kPath = QStringLiteral("path");        // a file to open, print or save to
// bool: DOC_SAVE replaces the file even though another writer changed it since the tab read or wrote it (the
// user chose to overwrite).
inline const QString kOverwrite = QStringLiteral("overwrite");
inline const QString kOutPath = QStringLiteral("out_path");  // a file a command writes
inline const QString kId = QStringLiteral("id");            // an annotation id
// The document's id of an annotation (the bridge's, as PDF_ANNOT_GET_ALL lists it), where "id" is the
// sender's own name for it (the viewer's, a handler's).
inline const QString kDocumentId = QStringLiteral("document_id");
inline const QString kType = QStringLiteral("type");        // an annotation type name
inline const QString kText = QStringLiteral("text");
inline const QString kColor = QStringLiteral("color");
inline const QString kOpacity = QStringLiteral("opacity");
inline const QString kPoints = QStringLiteral("points");
inline const QString kStrokeLengths = QStringLiteral("stroke_lengths");  // point counts of the strokes in "points"
inline const QString kInterior = QStringLiteral("interior");  // a shape's fill colour, #rrggbb; absent: not filled
// A re-created annotation's kept entries (name and dates, as Annotation::kept), a map by PDF key.
inline const QString kKept = QStringLiteral("kept");
// The whole annotation as the document held it (a pelmar::Annotation): answered by a delete and a get-by-id,
// and written back as it is by a create that carries it.
inline const QString kRecord = QStringLiteral("record");
// An update that gives back what a step of the history changed (an undo), as AnnotationChange::undoing.
inline const QString kUndoing = QStringLiteral("undoing");
inline const QString kSubject = QStringLiteral("subject");  // the annotation's subject ("Subj")
// A text box's font: family, size in points, bold and italic (bools) and text colour (#rrggbb); an update that
// carries the size writes the box's default appearance with all of them.
inline const QString kFontFamily = QStringLiteral("font_family");
inline const QString kFontSize = QStringLiteral("font_size");
inline const QString kBold = QStringLiteral("bold");
inline const QString kItalic = QStringLiteral("italic");
inline const QString kTextColor = QStringLiteral("text_color");
inline const QString kAnnotations = QStringLiteral("annotations");
inline const QString kCount = QStringLiteral("count");
inline const QString kTotal = QStringLiteral("total");

}  // namespace pelmar::payload_keys
