/*
 * Stores the annotation views that the viewer paints and picks, grouped by page, and finds which
 * of them draws at a point. A lookup by id goes through index_ to a page and then scans that
 * page's list, so whatever changes pages_ has to keep index_ in step. Selection and hover exist
 * twice, as ids in the layer and as flags in the views, and set_flag moves both together. Hit
 * tests work in PDF points with y up and turn each view's kind into a distance test against its
 * outline, stroke or rectangle.
 */
#include "ui/viewer/annotation_layer.h"

#include <QDebug>

#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "bridge/records.h"
#include "handlers/page_remap.h"
#include "support/logging/log_categories.h"

namespace pelmar::ui::viewer {

namespace {

// Whether two views of one annotation draw alike (selection and hover aside).
bool draws_alike(const AnnotationView& a, const AnnotationView& b) {
    // `kind` is left out because it follows from `type`, and the author because it is not drawn. A
    // new field that alters the drawing belongs in this list; otherwise update() would keep a view
    // marked as baked while the page image shows its old look.
    return a.page == b.page && a.type == b.type && a.rect == b.rect && a.rects == b.rects && a.color == b.color &&
           a.interior == b.interior && a.opacity == b.opacity && a.contents == b.contents &&
           a.stroke_width == b.stroke_width && a.points == b.points && a.stroke_lengths == b.stroke_lengths &&
           a.font_family == b.font_family && a.font_size == b.font_size && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline;
}

// An empty or inverted rectangle contains nothing, whatever the tolerance. A 10 by 10 rectangle at
// the origin with t = 8 accepts x and y from -8 to 18.
bool grown_contains(const QRectF& r, double t, double x, double y) {
    if (r.width() <= 0 || r.height() <= 0) return false;
    return x >= r.x() - t && x <= r.x() + r.width() + t && y >= r.y() - t && y <= r.y() + r.height() + t;
}

double distance_to_segment(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // The projection onto the segment is clamped to its ends. With a = (0,0), b = (10,0) and p =
    // (13,4) the ratio is 130 / 100, clamped to 1, so the distance is taken from b and is 5. A
    // segment of zero length gives 0 here, which avoids a division by zero and measures the
    // distance to a point.
    const double along = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + along * ab);
    return std::hypot(d.x(), d.y());
}

// Whether the point lies within `t` of the path (each stroke on its own; `closed` joins a stroke's ends).
bool near_path(const QList<QPointF>& points, const QList<int>& lengths, const QPointF& p, double t,
               bool closed) {
    for (const QList<QPointF>& stroke : split_strokes(points, lengths)) {
        // A stroke of one point has no segment for the loop below, so it is measured as one of
        // zero length.
        if (stroke.size() == 1 && distance_to_segment(p, stroke[0], stroke[0]) <= t) return true;
        for (qsizetype i = 1; i < stroke.size(); ++i)
            if (distance_to_segment(p, stroke[i - 1], stroke[i]) <= t) return true;
        // With two points the closing segment would be the one already tested.
        if (closed && stroke.size() > 2 && distance_to_segment(p, stroke.last(), stroke.first()) <= t)
            return true;
    }
    return false;
}

// Whether the point lies within `t` of the rectangle's outline, or anywhere inside when it is filled.
bool on_box(const QRectF& rect, const QPointF& p, double t, bool filled) {
    const QRectF r = rect.normalized();
    if (!grown_contains(r, t, p.x(), p.y())) return false;
    // An unfilled box is hit only in a band of width t on either side of its edge: in a 100 by 100
    // box with t = 8, the inner 84 by 84 hits nothing.
    return filled || !r.adjusted(t, t, -t, -t).contains(p);
}

// The same for the ellipse that fills `box`.
bool on_ellipse(const QRectF& box, const QPointF& p, double t, bool filled) {
    const QRectF r = box.normalized();
    const double a = r.width() / 2, b = r.height() / 2;
    if (a <= 0 || b <= 0) return false;
    const double dx = p.x() - r.center().x(), dy = p.y() - r.center().y();
    // A radius of zero or less contains nothing. So a small unfilled circle of radius 5 with t = 8
    // has no inner hole (5 - 8 is negative) and is hit at its centre as well.
    const auto inside = [dx, dy](double ra, double rb) {
        return ra > 0 && rb > 0 && (dx / ra) * (dx / ra) + (dy / rb) * (dy / rb) <= 1.0;
    };
    if (!inside(a + t, b + t)) return false;
    return filled || !inside(a - t, b - t);
}

// Whether the view draws at the point, within `t` points: a shape by its outline (and its fill when it has
// one), a line or path by its stroke, text markup by its lines; notes, text boxes, stamps and the like fill
// their rectangle.
bool view_draws_at(const AnnotationView& v, const QPointF& p, double t) {
    using detail::AnnotationKind;
    // Strokes and borders are picked within the tolerance of their painted edge.
    const double reach = t + std::max(v.stroke_width, 0.0) / 2;
    // Two points make a path; a single one counts only when there is no rectangle to go by.
    const bool path = v.points.size() >= 2 || (!v.points.isEmpty() && v.rect.isEmpty());
    switch (v.kind) {
        case AnnotationKind::Square:
        case AnnotationKind::Rect:
            return on_box(v.rect, p, reach, v.interior.isValid());
        case AnnotationKind::Ellipse:
            return on_ellipse(v.rect, p, reach, v.interior.isValid());
        case AnnotationKind::Circle: {
            // The circle inscribed in the box, as it is drawn.
            const QRectF r = v.rect.normalized();
            const double d = std::min(r.width(), r.height());
            return on_ellipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d), p, reach,
                              v.interior.isValid());
        }
        case AnnotationKind::Line:
        case AnnotationKind::Arrow:
            if (path) return near_path(v.points, v.stroke_lengths, p, reach, false);
            // Drawn across its rectangle from the upper left corner to the lower right one (y up).
            {
                const QRectF r = v.rect.normalized();
                // QRectF::bottom() is y plus height, which with y up is the upper edge.
                return distance_to_segment(p, QPointF(r.left(), r.bottom()), QPointF(r.right(), r.top())) <=
                       reach;
            }
        case AnnotationKind::Polygon:
        case AnnotationKind::PolyLine: {
            // Without points only the bounding box is drawn, and unfilled, so only its outline can
            // be hit.
            if (!path) return on_box(v.rect, p, reach, false);
            const bool closed = v.kind == AnnotationKind::Polygon;
            if (closed && v.interior.isValid() && QPolygonF(v.points).containsPoint(p, Qt::OddEvenFill))
                return true;
            return near_path(v.points, v.stroke_lengths, p, reach, closed);
        }
        default:
            break;
    }
    // The order matters: line rectangles first, then strokes, and the whole rectangle only for a
    // view without a path, so the empty space around a stroke is no hit.
    for (const QRectF& r : v.rects)
        if (grown_contains(r, t, p.x(), p.y())) return true;
    if (path) return near_path(v.points, v.stroke_lengths, p, reach, false);
    return grown_contains(v.rect, t, p.x(), p.y());
}

}  // namespace

void AnnotationLayer::add(AnnotationView view) {
    if (view.id < 0 || index_.contains(view.id)) return;
    qCInfo(ui_log()).noquote() << "[ANNO-ADD] id=" << view.id << "page=" << view.page << "type=" << view.type
                               << "rects=" << view.rects.size();
    // Both are copied because the view is moved into the list before the index is filled.
    const int id = view.id;
    const int page = view.page;
    view.kind = detail::kind_for_name(view.type);
    // The page image shows it only once it has been drawn again after the view came (mark_baked).
    view.baked = false;
    pages_[page].append(std::move(view));
    index_.insert(id, page);
    // Comes last, so that a listener that looks the view up finds the list and the index complete.
    notify_change();
}

AnnotationView* AnnotationLayer::find_mutable(int id) {
    auto page = index_.constFind(id);
    if (page == index_.constEnd()) return nullptr;
    auto list = pages_.find(*page);
    if (list == pages_.end()) return nullptr;
    // Iterating over the non-const list detaches it from copies that page_annotations handed out,
    // so a write through the returned pointer does not show up in them.
    for (AnnotationView& v : *list) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

const AnnotationView* AnnotationLayer::find(int id) const {
    // Shares the search with find_mutable and gives the result out as const again.
    return const_cast<AnnotationLayer*>(this)->find_mutable(id);
}

void AnnotationLayer::update(const AnnotationView& view) {
    if (index_.contains(view.id)) {
        if (AnnotationView* stored = find_mutable(view.id)) {
            // A change the page image does not show yet is the viewer's to paint until the page is drawn again.
            const bool baked = stored->baked && draws_alike(*stored, view);
            // Has to be compared before the overwrite, while the old values still exist.
            const bool listed_alike = stored->page == view.page && stored->type == view.type &&
                                      stored->author == view.author && stored->contents == view.contents;
            *stored = view;
            // The assignment brought in the caller's own flag. A view stays baked only if it was
            // so before and still draws the same: a moved rectangle loses the mark, a changed
            // author does not.
            stored->baked = baked;
            stored->kind = detail::kind_for_name(view.type);
            if (!listed_alike) notify_change();
        }
        return;
    }
    add(view);
}

void AnnotationLayer::remove(int id) {
    auto page = index_.constFind(id);
    if (page == index_.constEnd()) return;
    auto list = pages_.find(*page);
    if (list != pages_.end()) {
        auto it =
            std::find_if(list->begin(), list->end(), [id](const AnnotationView& v) { return v.id == id; });
        if (it != list->end()) list->erase(it);
    }
    // `page` points into the index, so the entry goes only after the list has been looked up
    // through it. A page whose last view is removed keeps an empty list.
    index_.remove(id);
    if (selected_ == id) selected_ = -1;
    if (hovered_ == id) hovered_ = -1;
    notify_change();
}

QList<AnnotationView> AnnotationLayer::page_annotations(int page) const {
    return pages_.value(page);
}

QList<AnnotationView> AnnotationLayer::all_annotations() const {
    QList<AnnotationView> out;
    // QHash has no defined order, so the pages come in arbitrary sequence; only the order within a
    // page is kept.
    for (const auto& list : pages_) out += list;
    return out;
}

int AnnotationLayer::count() const {
    int n = 0;
    for (const auto& list : pages_) n += list.size();
    return n;
}

int AnnotationLayer::count_page(int page) const {
    auto it = pages_.constFind(page);
    return it == pages_.constEnd() ? 0 : it->size();
}

void AnnotationLayer::clear_page(int page) {
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    for (const AnnotationView& v : *it) index_.remove(v.id);
    pages_.erase(it);
}

void AnnotationLayer::set_page(int page, const QList<AnnotationView>& views) {
    // The old ids leave the index before the new ones enter; the other way round, an id found in
    // both lists would end up unindexed.
    for (const AnnotationView& v : pages_.value(page)) index_.remove(v.id);
    QList<AnnotationView>& stored = pages_.insert(page, views).value();
    // Unlike add(), this keeps the baked flag as given. The index takes the `page` argument,
    // whatever the view's own page says.
    for (AnnotationView& v : stored) {
        v.kind = detail::kind_for_name(v.type);
        index_.insert(v.id, page);
    }
}

void AnnotationLayer::clear() {
    pages_.clear();
    index_.clear();
    selected_ = -1;
    hovered_ = -1;
}

// `current` is the id member to move and `flag` the matching field of the views. The old flag is
// cleared before the new one is set, so setting the same id again leaves it on; in reverse order
// it would end up off.
void AnnotationLayer::set_flag(int& current, int id, bool AnnotationView::*flag) {
    if (current >= 0) {
        if (AnnotationView* old = find_mutable(current)) old->*flag = false;
    }
    current = id;
    if (id >= 0) {
        if (AnnotationView* now = find_mutable(id)) now->*flag = true;
    }
}

void AnnotationLayer::set_selected(int id) {
    set_flag(selected_, id, &AnnotationView::selected);
}

void AnnotationLayer::clear_selection() {
    set_flag(selected_, -1, &AnnotationView::selected);
}

void AnnotationLayer::set_hovered(int id) {
    set_flag(hovered_, id, &AnnotationView::hovered);
}

void AnnotationLayer::mark_baked(int id) {
    if (AnnotationView* v = find_mutable(id)) v->baked = true;
}

int AnnotationLayer::hit_test(int page, double x, double y, double tolerance) const {
    const double t = std::max(8.0, tolerance);
    auto it = pages_.constFind(page);
    if (it == pages_.constEnd() || it->isEmpty()) return -1;
    const QList<AnnotationView>& list = *it;
    // Walks from the newest view back, so where two overlap the later one wins.
    for (auto v = list.crbegin(); v != list.crend(); ++v) {
        if (view_draws_at(*v, QPointF(x, y), t)) return v->id;
    }
    return -1;
}

bool AnnotationLayer::draws_at(int id, double x, double y, double tolerance) const {
    const AnnotationView* v = find(id);
    return v && view_draws_at(*v, QPointF(x, y), std::max(8.0, tolerance));
}

void AnnotationLayer::remap_pages(const PageRemap& remap) {
    // The pages are gathered in a new hash because new indices collide with old ones: with page 2
    // deleted, page 3 moves to key 2 while page 4 takes key 3.
    QHash<int, QList<AnnotationView>> pages;
    index_.clear();
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it) {
        const int page = remap.map(it.key());
        if (page < 0) {
            // Dropped views are missing from the rebuilt index, so their ids must not stay
            // selected or hovered. Ids of surviving views do not change and stay valid.
            for (const AnnotationView& view : it.value()) {
                if (view.id == selected_) selected_ = -1;
                if (view.id == hovered_) hovered_ = -1;
            }
            continue;
        }
        QList<AnnotationView>& list = pages[page];
        for (AnnotationView view : it.value()) {
            view.page = page;
            index_.insert(view.id, page);
            list.append(std::move(view));
        }
    }
    pages_ = std::move(pages);
}

}  // namespace pelmar::ui::viewer
