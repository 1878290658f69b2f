#include "ui/viewer/annotation_layer.h"

#include <QDebug>

#include <algorithm>

#include "support/logging/log_categories.h"
#include "handlers/page_remap.h"

namespace pelmar::ui::viewer {

namespace {

// Whether two views of one annotation draw alike (selection and hover aside).
bool draws_alike(const AnnotationView& a, const AnnotationView& b) {
    return a.page == b.page && a.type == b.type && a.rect == b.rect && a.rects == b.rects && a.color == b.color &&
           a.interior == b.interior && a.opacity == b.opacity && a.contents == b.contents &&
           a.stroke_width == b.stroke_width && a.points == b.points && a.stroke_lengths == b.stroke_lengths &&
           a.font_family == b.font_family && a.font_size == b.font_size && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline;
}

bool grown_contains(const QRectF& r, double t, double x, double y) {
    if (r.width() <= 0 || r.height() <= 0) return false;
    return x >= r.x() - t && x <= r.x() + r.width() + t && y >= r.y() - t && y <= r.y() + r.height() + t;
}

}  // namespace

void AnnotationLayer::add(AnnotationView view) {
    if (view.id < 0 || index_.contains(view.id)) return;
    qCInfo(ui_log()).noquote() << "[ANNO-ADD] id=" << view.id << "page=" << view.page << "type=" << view.type
                               << "rects=" << view.rects.size();
    const int id = view.id;
    const int page = view.page;
    view.kind = detail::kind_for_name(view.type);
    // The page image shows it only once it has been drawn again after the view came (mark_baked).
    view.baked = false;
    pages_[page].append(std::move(view));
    index_.insert(id, page);
    notify_change();
}

AnnotationView* AnnotationLayer::find_mutable(int id) {
    auto page = index_.constFind(id);
    if (page == index_.constEnd()) return nullptr;
    auto list = pages_.find(*page);
    if (list == pages_.end()) return nullptr;
    for (AnnotationView& v : *list) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

const AnnotationView* AnnotationLayer::find(int id) const {
    return const_cast<AnnotationLayer*>(this)->find_mutable(id);
}

void AnnotationLayer::update(const AnnotationView& view) {
    if (index_.contains(view.id)) {
        if (AnnotationView* stored = find_mutable(view.id)) {
            // A change the page image does not show yet is the viewer's to paint until the page is drawn again.
            const bool baked = stored->baked && draws_alike(*stored, view);
            const bool listed_alike = stored->page == view.page && stored->type == view.type &&
                                      stored->author == view.author && stored->contents == view.contents;
            *stored = view;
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
    for (const AnnotationView& v : pages_.value(page)) index_.remove(v.id);
    QList<AnnotationView>& stored = pages_.insert(page, views).value();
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
    for (auto v = list.crbegin(); v != list.crend(); ++v) {
        for (const QRectF& r : v->rects) {
            if (grown_contains(r, t, x, y)) return v->id;
        }
        if (grown_contains(v->rect, t, x, y)) return v->id;
        for (const QPointF& p : v->points) {
            const double dx = x - p.x();
            const double dy = y - p.y();
            if (dx * dx + dy * dy <= t * t) return v->id;
        }
    }
    return -1;
}

void AnnotationLayer::remap_pages(const PageRemap& remap) {
    QHash<int, QList<AnnotationView>> pages;
    index_.clear();
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it) {
        const int page = remap.map(it.key());
        if (page < 0) {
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
