#pragma once

#include <QHash>
#include <QList>

#include <functional>

#include "ui/viewer/annotation_view.h"

namespace pelmar {
class PageRemap;
}

namespace pelmar::ui::viewer {

// The viewer's annotation views per page (insertion order = painting order), an index from id to page, and
// the selected and hovered ids. A view model only: it never touches the PDF. Ids are unique; adding a
// negative or an existing id is silently ignored. Every view that enters (add, update, set_page) gets the
// kind its type names. GUI thread only.
class AnnotationLayer {
public:
    // Appends the view to its page (logged as "[ANNO-ADD]"); ignored for a negative or already present id.
    void add(AnnotationView view);
    // Overwrites the stored view with that id in place (it stays in its old page's list even when `page`
    // changed), or adds the view when the id is not present.
    void update(const AnnotationView& view);
    // Drops the view; clears the selected or hovered id when it was this one. Unknown ids change nothing.
    void remove(int id);
    // The stored view, or null; valid until the layer next changes.
    const AnnotationView* find(int id) const;
    QList<AnnotationView> page_annotations(int page) const;
    QList<AnnotationView> all_annotations() const;
    int count() const;
    int count_page(int page) const;
    // Drops the page's views; selected and hovered ids are left as they are.
    void clear_page(int page);
    // Replaces the page's list as given (flags, negative and duplicate ids included).
    void set_page(int page, const QList<AnnotationView>& views);
    // Empties the layer; no selection, no hover.
    void clear();
    // Follows a change of the page list: each page's views go to the page's new index (with `page` set to it);
    // the views of deleted pages are dropped, and with them the selection or hover on one of them.
    void remap_pages(const PageRemap& remap);

    // Moves the selection (-1: none); the id is kept even when no view has it.
    void set_selected(int id);
    void clear_selection();
    int selected_id() const { return selected_; }
    void set_hovered(int id);
    int hovered_id() const { return hovered_; }
    // The page image shows the view as it is: the viewer's painter leaves its body out (not its selection).
    // Any change to how the view draws (update) or a new arrival (add) clears it again.
    void mark_baked(int id);

    // Called after a view was added or removed, or changed its page, type, author or text (what a list of
    // the annotations shows); not for moves, looks, selection or hover, nor for the bulk changes (set_page,
    // clear_page, clear, remap_pages), whose callers refresh such a list themselves. One listener; an empty
    // function removes it. It must not change the layer.
    void set_change_listener(std::function<void()> listener) { changed_ = std::move(listener); }

    // Id of the most recently added view of the page that draws near the PDF point (x, y), within the
    // tolerance (at least 8 points): a shape's outline, or its inside when it is filled; a line's or path's
    // stroke; a text markup's lines; the rectangle of a note, text box, stamp or other filled kind. Empty
    // space inside an unfilled shape's or a line's rectangle hits nothing. -1 for none.
    int hit_test(int page, double x, double y, double tolerance) const;
    // Whether the view `id` draws near the PDF point in the sense of hit_test; false for an unknown id.
    bool draws_at(int id, double x, double y, double tolerance) const;

private:
    AnnotationView* find_mutable(int id);
    void set_flag(int& current, int id, bool AnnotationView::*flag);

    void notify_change() const {
        if (changed_) changed_();
    }

    QHash<int, QList<AnnotationView>> pages_;
    QHash<int, int> index_;
    std::function<void()> changed_;
    int selected_ = -1;
    int hovered_ = -1;
};

}  // namespace pelmar::ui::viewer
