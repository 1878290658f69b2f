#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

// What the user did to the document's annotations, kept by the bridge beside the document rather than written
// into the annotations' objects: which carry a change, where a moved one's points belong, which are deleted
// and kept for an undo, which are duplicates' stand-ins and what they copy. The engine's document then holds
// only what the file and the user put there, and a writer learns from here which annotations to keep as the
// document now has them (every other one of the file is written as the file has it, whatever the engine wrote
// into it while drawing). Annotations are named by the bridge's ids (annotation_ids.h). A plain value; the
// bridge calls it holding its document lock.
namespace pelmar::detail {

// Where an annotation stands when a copy of the document is written: its page and its index in the page's
// /Annots, as the engine writes them.
struct AnnotationPlace {
    int page = 0;
    int index = 0;
    bool operator==(const AnnotationPlace&) const = default;
};

// A duplicate of an annotation the file brought, which the engine's C interface can neither make for every
// kind (a Line, Polygon, PolyLine or Caret) nor style as the file does (/LE, /BS, /BE): the document holds a
// stand-in in its place, and a writer writes the copy itself from the file's own dictionary of the original,
// its geometry shifted, without what names the original alone.
template <typename Source>
struct CopyOf {
    Source source{};    // the original
    QPointF shift;      // in page space
    QString kind;       // the original's kind's name, as the saved file will hold it
    bool page = false;  // the annotation of a copied page: the same place on another page, its own references
};

// What a writer must know of one annotation in the copy it settles.
struct ChangedAnnotation {
    AnnotationPlace place;
    // A change of the user's is on it: it is saved as the document holds it, not as the file has it.
    bool changed = false;
    // The rectangle its points (a Line's /L, a Polygon's or PolyLine's /Vertices, a callout's /CL, which the
    // engine can neither write nor move) belong to; they are carried from there onto its /Rect.
    std::optional<QRectF> placed_from = std::nullopt;
    // Deleted, and kept hidden in the document for an undo: the copy leaves it out, with its pop-up.
    bool set_aside = false;
    // A stand-in: the copy writes the copy of the original at that place.
    std::optional<CopyOf<AnnotationPlace>> copy_of = std::nullopt;
    // Copied, as the document holds it, from the annotation at that place (a duplicated page's copy of one
    // the user changed): the file's dictionary of that one tells which keys the file never had.
    std::optional<AnnotationPlace> derived_from = std::nullopt;
};

class AnnotationChanges {
public:
    // A document was opened or closed: no annotation carries a change.
    void clear() {
        counts_.clear();
        placed_from_.clear();
        set_aside_.clear();
        copies_.clear();
        derived_.clear();
    }

    // The user changed annotation `id` (moved, recoloured, retyped, filled in).
    void changed(int id) { ++counts_[id]; }
    // An undo took one of those changes back; when none is left, the annotation is the file's own again.
    void undone(int id) {
        const auto it = counts_.find(id);
        if (it != counts_.end() && *it > 0) --*it;
    }
    // Whether a change of the user's is on `id` now.
    bool changed_now(int id) const { return counts_.value(id, 0) > 0; }
    // Whether `id` was ever changed (its changes may all be undone since).
    bool ever_changed(int id) const { return counts_.contains(id); }

    // `id`, about to move from `rect` (normalised, page space), carries points the engine cannot move: they
    // belong to `rect` (the first one noted: a later move keeps it).
    void note_placed_from(int id, const QRectF& rect) {
        if (!placed_from_.contains(id)) placed_from_.insert(id, rect);
    }
    // The rectangle `id`'s points belong to, when they are not at its /Rect's place any more; nothing when
    // it never moved.
    std::optional<QRectF> placed_from(int id) const {
        const auto it = placed_from_.constFind(id);
        if (it == placed_from_.cend()) return std::nullopt;
        return *it;
    }
    // Whether any annotation's points moved.
    bool any_placed() const { return !placed_from_.isEmpty(); }
    // `to` was made a copy of `from` as the document holds it (a duplicated page's annotation): it carries
    // the same changes.
    void copied(int from, int to) {
        if (const auto count = counts_.constFind(from); count != counts_.cend() && *count > 0)
            counts_.insert(to, *count);
        if (const auto rect = placed_from_.constFind(from); rect != placed_from_.cend())
            placed_from_.insert(to, *rect);
        if (const auto of = copies_.constFind(from); of != copies_.cend()) copies_.insert(to, *of);
        derived_.insert(to, derived_.value(from, from));
    }
    // The annotation `id` was copied from as the document holds it, if it was.
    std::optional<int> derived_from(int id) const {
        const auto it = derived_.constFind(id);
        if (it == derived_.cend()) return std::nullopt;
        return *it;
    }

    // `copy` stands in for a copy of the file's annotation `of.source` (an id).
    void copy_made(int copy, const CopyOf<int>& of) { copies_.insert(copy, of); }
    // What the stand-in `id` copies; nothing for any other annotation.
    std::optional<CopyOf<int>> copy_of(int id) const {
        const auto it = copies_.constFind(id);
        if (it == copies_.cend()) return std::nullopt;
        return *it;
    }
    // The stand-in `id` took a change the copy of the file's dictionary would lose (a colour, a text): it
    // goes on as an annotation of its own.
    void copy_changed(int id) { copies_.remove(id); }

    // `id` was deleted and is kept hidden in the document under `token` (> 0) for an undo; `flags` are the
    // ones it had (-1 when the file gave it none).
    void set_aside(int id, qint64 token, int flags) { set_aside_.insert(id, {token, flags}); }
    bool is_set_aside(int id) const { return set_aside_.contains(id); }
    // The annotation set aside under `token` and the flags it had; nothing when none is.
    std::optional<std::pair<int, int>> set_aside_under(qint64 token) const {
        for (auto it = set_aside_.cbegin(); it != set_aside_.cend(); ++it)
            if (it->token == token) return std::pair<int, int>{it.key(), it->flags};
        return std::nullopt;
    }
    // `id` came back with an undo.
    void brought_back(int id) { set_aside_.remove(id); }

    // The ids of the annotations a writer must know of, in no order: a change on them, points moved, or set
    // aside.
    QList<int> noted_ids() const {
        QList<int> out;
        for (auto it = counts_.cbegin(); it != counts_.cend(); ++it)
            if (*it > 0) out.append(it.key());
        for (auto it = placed_from_.cbegin(); it != placed_from_.cend(); ++it)
            if (!changed_now(it.key())) out.append(it.key());
        for (auto it = set_aside_.cbegin(); it != set_aside_.cend(); ++it)
            if (!changed_now(it.key()) && !placed_from_.contains(it.key())) out.append(it.key());
        for (auto it = copies_.cbegin(); it != copies_.cend(); ++it)
            if (!changed_now(it.key()) && !placed_from_.contains(it.key()) && !set_aside_.contains(it.key()))
                out.append(it.key());
        return out;
    }

private:
    struct SetAside {
        qint64 token = 0;
        int flags = -1;
    };
    QHash<int, int> counts_;          // id: how many of the user's changes are on it
    QHash<int, QRectF> placed_from_;  // id: the rectangle its points belong to
    QHash<int, SetAside> set_aside_;  // id: how it was set aside
    QHash<int, CopyOf<int>> copies_;  // id of a stand-in: what it copies
    QHash<int, int> derived_;         // id of a copy of a changed annotation: the id it was copied from
};

}  // namespace pelmar::detail
