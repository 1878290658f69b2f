#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "bridge/pdfium/engine_api.h"

// A deleted annotation stays in the engine's document until the file is saved: hidden, holding its place in
// its page's /Annots. An undo then gives back the very object (every key, its own appearance, its pop-up and
// its place in the drawing order), which the engine's C interface could not write anew for every kind. Which
// annotations are set aside, and the flags each had, the bridge knows (annotation_changes.h); nothing is
// written into them but the hidden flag. A save's clean-up takes them, with their pop-ups, out of their
// pages. The calls on annotations hold the engine lock; the clean-up works on qpdf's JSON of a saved file.
namespace pelmar::detail {

// Hides `annot`; `flags` receives the flags it had (-1 when it has no /F). False when the engine refuses.
bool hide_set_aside(FPDF_ANNOTATION annot, int* flags);
// Gives `annot`, set aside, the flags it had (-1: none; the /F 0 written then is left out by a save's
// clean-up where the file had no /F).
bool show_brought_back(FPDF_ANNOTATION annot, int flags);

// Takes the annotations of `page` that `set_aside` names by index, with their pop-ups, out of it: for a
// duplicated page, which holds only what the user sees. `kept`, when given, receives the indices (as they
// were before) of the annotations that stay, in order. How many annotations left the page.
int leave_out_set_aside(FPDF_PAGE page, const std::function<bool(int index)>& set_aside,
                        QList<int>* kept = nullptr);

// What leaves a saved file's pages: the references ("N G R") of annotations set aside and of their pop-ups,
// and, by the key of the object that lists them ("obj:N G R", a page or an /Annots array of its own), the
// indices of those written inside the list.
struct SetAsideEntries {
    QSet<QString> references;
    QHash<QString, QSet<qsizetype>> listed;
    bool isEmpty() const { return references.isEmpty() && listed.isEmpty(); }
};

// The objects among `objects` (qpdf's JSON of a saved file, by "obj:N G R") that list an entry of `gone`
// among their /Annots (a page's dictionary, or an /Annots array of its own), each without those entries, as
// qpdf's update from JSON takes them ({"value": ...}).
QJsonObject without_set_aside(const QJsonObject& objects, const SetAsideEntries& gone);

}  // namespace pelmar::detail
