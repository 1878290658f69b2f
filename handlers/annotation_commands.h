#pragma once

#include <optional>

#include <QVariantMap>

#include "bus/signal.h"

namespace pelmar {

class TabDocument;
struct Annotation;
struct AnnotationChange;

// The annotation command interface (PDF_ANNOT_CREATE 1500 .. PDF_ANNOT_GET_INFO 1514): request-and-reply
// access to the annotations stored in a tab's PDF. Every outcome is in the returned result; no signal is
// sent.
//
// Ids are the bridge's, each annotation's for the document's life: adding or removing others on its page, or
// moving the page, leaves it. Create answers the id of the new annotation (and of one a deletion set aside
// and an undo brings back, its id from before); update and delete act on the annotation "id" names, never on
// one found by its place (two like annotations may lie at one place): without an id they are refused and
// say so, and an id the page does not list fails with "Not found" rather than adding one. Update changes
// the annotation in place (only the rectangle, colour, opacity, text and ink points the payload names; its
// other keys, its stacking place and its id stay); only a change of type replaces it, and the answer names
// the new one's id. Delete-at without an id removes the annotation at "rect" of "type" (edges within 2
// points, any type when empty) only when it is the one such there; with none it answers "Not found", with
// more it is refused and says so. Commands that change annotations mark the tab's document modified.
// Stateless; GUI thread only.
class AnnotationCommands {
public:
    // Runs one command of the range on `doc`; ids outside 1500 .. 1514 answer ok false with no error text.
    static HandlerResult run(const Signal& s, const TabDocument& doc);

    // The reply map of one annotation: "id", "page", "type", "rect", "color", "opacity", "text", and "author"
    // when `with_author`.
    static QVariantMap to_map(const Annotation& a, bool with_author);

private:
    static HandlerResult create(const Signal& s, const TabDocument& doc);
    // Writes `record` into its page; the answer names the id the new annotation is listed under.
    static HandlerResult write_record(const Annotation& record, const TabDocument& doc);
    // Returns the object a deletion set aside under `record.set_aside`; nothing when its page holds none.
    static std::optional<HandlerResult> bring_back(const Annotation& record, const TabDocument& doc);
    static HandlerResult get_all(const Signal& s, const TabDocument& doc);
    static HandlerResult get_by_id(const Signal& s, const TabDocument& doc);
    static HandlerResult update(const Signal& s, const TabDocument& doc);
    static HandlerResult replace_with_type(int page, const Annotation& old, const QString& type,
                                           const AnnotationChange& change, const TabDocument& doc);
    static HandlerResult remove(const Signal& s, const TabDocument& doc);
    static HandlerResult remove_type(const Signal& s, const TabDocument& doc);
    static HandlerResult clear_page(const Signal& s, const TabDocument& doc);
    static HandlerResult clear_all(const TabDocument& doc);
    static HandlerResult hit_test(const Signal& s, const TabDocument& doc);
    static HandlerResult count(const Signal& s, const TabDocument& doc);
    static HandlerResult get_info(const Signal& s, const TabDocument& doc);
};

}  // namespace pelmar
