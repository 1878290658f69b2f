#pragma once

#include <QJsonObject>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "bridge/pdfium/engine_api.h"

// A duplicate of an annotation the file brought. The engine's C interface can neither make every kind (a
// Line, Polygon, PolyLine or Caret) nor write the arrays and dictionaries that style one (/LE, /BS, /BE), so
// the document holds a stand-in that names the copy's kind and place, and a save's clean-up writes the copy
// itself from the file's own dictionary of the original: every key and the same appearance, its geometry
// shifted to the stand-in's place, and without what names the original alone (its name, dates, pop-up,
// reply link and place in the structure tree). The calls on annotations hold the engine lock; the clean-up
// works on qpdf's JSON of a saved file.
namespace pelmar::detail {

// Ours on an original that was duplicated: "<token>". And on its stand-in: "<token> <dx> <dy> <kind>", the
// shift in page space and the copied kind's name; on an annotation of a copied page, "<token> 0 0 <kind>
// page".
inline constexpr char kCopySourceKey[] = "PelmarCopySource";
inline constexpr char kCopyOfKey[] = "PelmarCopyOf";

// Makes `copy`, just made from `source`'s record `shift` points away, the stand-in of a copy of `source`:
// its /Rect becomes the source's shifted. `token` (> 0) names the source unless it is named already; a
// stand-in as `source` makes another copy of its own original. False (nothing marked) when `source` is set
// aside, or is no stand-in and carries a change of the user's, whose keys the file's object lacks (either:
// `source_changed`).
bool mark_copy(FPDF_ANNOTATION source, FPDF_ANNOTATION copy, qint64 token, const QPointF& shift,
               bool source_changed);
// Marks the annotations of page `copy` of `document`, just made by the engine as a copy of page `source`
// (each in the same place of the list as its source), whose source is the file's own and carries no change of
// the user's: a save writes each as the file's own dictionary of its source (what the engine drew into the
// source goes no further), on its own page with its own pop-up, at its own place. `next_token` gives a new
// token (> 0) for a source not named yet; `changed` tells whether a change of the user's is on the source
// annotation at an index, or it is set aside. Call holding the engine lock, before anything leaves the copy.
void mark_page_copy(FPDF_DOCUMENT document, int source, int copy, const std::function<qint64()>& next_token,
                    const std::function<bool(int index)>& changed);
// The kind a stand-in stands for; empty for any other annotation.
QString copied_kind(FPDF_ANNOTATION annot);
// The index on `page` of the original whose copy the stand-in `annot` stands for; -1 when `annot` is no
// stand-in or the page does not hold its original.
int copy_source_index(FPDF_PAGE page, FPDF_ANNOTATION annot);
// The stand-in `annot` takes a change the copy of the file's dictionary would lose (a colour, a text): it
// goes on as an annotation of its own.
void copy_changed(FPDF_ANNOTATION annot);

// Takes our copy marks out of `dict` (an object of qpdf's JSON); false when it has none.
bool drop_copy_keys(QJsonObject& dict);

// The copies a saved file's stand-ins stand for, from the saved file's objects (which name each source by
// its mark) and the objects of the file the document was opened from (the sources as the file had them).
class CopiedAnnotations {
public:
    CopiedAnnotations(const QJsonObject& saved, const QJsonObject& opened);
    // Replaces `dict`, a stand-in, with its copy; false (and `dict` as it was) for any other dictionary, for
    // a stand-in whose source the opened file does not hold as an object of the same kind, and for a copied
    // page's annotation the user changed since (`edited`), which is saved as the document holds it.
    bool copied(QJsonObject& dict, bool edited) const;

private:
    QMap<QString, QJsonObject> sources_;  // token: the source's dictionary in the opened file
};

}  // namespace pelmar::detail
