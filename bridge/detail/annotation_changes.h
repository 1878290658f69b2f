#pragma once

#include <QHash>
#include <QList>

// Which annotations carry a change of the user's, kept by the bridge beside the document rather than written
// into the annotations' objects: the engine's document then holds only what the file and the user put there,
// and a writer learns from here which annotations to keep as the document now has them (every other one of
// the file is written as the file has it, whatever the engine wrote into it while drawing). Annotations are
// named by the bridge's ids (annotation_ids.h). A plain value; the bridge calls it holding its document lock.
namespace pelmar::detail {

// Where an annotation stands when a copy of the document is written: its page and its index in the page's
// /Annots, as the engine writes them.
struct AnnotationPlace {
    int page = 0;
    int index = 0;
    bool operator==(const AnnotationPlace&) const = default;
};

class AnnotationChanges {
public:
    // A document was opened or closed: no annotation carries a change.
    void clear() { counts_.clear(); }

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
    // The ids with a change on them now, in no order.
    QList<int> changed_ids() const {
        QList<int> out;
        for (auto it = counts_.cbegin(); it != counts_.cend(); ++it)
            if (*it > 0) out.append(it.key());
        return out;
    }

private:
    QHash<int, int> counts_;  // id: how many of the user's changes are on it
};

}  // namespace pelmar::detail
