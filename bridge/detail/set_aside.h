#pragma once

#include <QJsonObject>
#include <QList>
#include <QtGlobal>

#include "bridge/pdfium/engine_api.h"

// A deleted annotation stays in the engine's document until the file is saved: hidden, holding its place in
// its page's /Annots, and marked with a token. An undo then gives back the very object (every key, its own
// appearance, its pop-up and its place in the drawing order), which the engine's C interface could not write
// anew for every kind. The save's clean-up takes marked annotations, with their pop-ups, out of their pages.
// The calls on annotations hold the engine lock; the clean-up works on qpdf's JSON of a saved file.
namespace pelmar::detail {

// Ours on an annotation set aside: "<token> <flags>", its flags as they were (-1 for no /F). Empty once it
// came back.
inline constexpr char kSetAsideKey[] = "PelmarSetAside";

// Hides `annot` and marks it as set aside under `token` (> 0). False when the engine refuses.
bool set_aside(FPDF_ANNOTATION annot, qint64 token);
// The token `annot` is set aside under; 0 when it is not set aside.
qint64 set_aside_token(FPDF_ANNOTATION annot);
// Gives `annot`, set aside, its flags back and takes the mark off. False when it is not set aside.
bool bring_back(FPDF_ANNOTATION annot);

// Takes every annotation set aside on `page`, with its pop-up, out of the page's /Annots: for a duplicated
// page, which holds only what the user sees. The
// dictionaries keep their mark, so a save's clean-up of a file they were written into knows them for what
// they are (unreferenced; qpdf's rewrite leaves them out). How many annotations left the page.
// `kept`, when given, receives the indices (as they were before) of the annotations that stay, in order.
int leave_out_set_aside(FPDF_PAGE page, QList<int>* kept = nullptr);

// Whether any object of qpdf's JSON of a file (by "obj:N G R") is an annotation set aside.
bool holds_set_aside(const QJsonObject& objects);

// Whether `dict` (an object of qpdf's JSON) is an annotation still set aside.
bool is_set_aside(const QJsonObject& dict);
// Takes the set-aside mark's key out of `dict`; false when it has none.
bool drop_set_aside_key(QJsonObject& dict);

// The objects of qpdf's JSON of a saved file (by "obj:N G R") that list a set-aside annotation or its pop-up
// among their /Annots (a page's dictionary, or an /Annots array of its own), each without those entries, as
// qpdf's update-from-JSON takes them ({"value": ...}). Empty when no annotation is set aside.
QJsonObject without_set_aside(const QJsonObject& objects);

}  // namespace pelmar::detail
