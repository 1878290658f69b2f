#pragma once

#include <QColor>
#include <QHash>
#include <QList>

#include "handlers/page_remap.h"

class QPainter;

namespace pelmar::ui::viewer {

class CoordinateMap;
class TextLayerManager;

// The search hits shown in one viewer: the list in the order given, the current hit and an index of hit
// numbers per page, painted as translucent boxes over the hits' text lines (the current hit in a stronger
// colour). Hits refer to page and character indices only; their rectangles are recomputed from the text
// layers at every paint, so they survive zoom and scrolling. GUI thread only.
class SearchHighlighter {
public:
    struct Hit {
        int page = -1;
        int start = 0;
        int length = 0;
        friend bool operator==(const Hit&, const Hit&) = default;
    };

    // Replaces the hits; the first becomes current (-1 for an empty list).
    void set_hits(const QList<Hit>& hits);
    // Ignored unless 0 <= index < hit count.
    void set_current_hit(int index);
    void clear();
    // Follows a change of the page list: each hit moves to its page's new index; a hit on a deleted page keeps
    // its place in the list (hit numbers stay those of the search) with page -1 and is no longer painted.
    void remap_pages(const PageRemap& remap);

    const QList<Hit>& hits() const { return hits_; }
    int current() const { return current_; }
    const QHash<int, QList<int>>& by_page() const { return by_page_; }
    QColor hit_color() const { return hit_color_; }
    QColor current_color() const { return current_color_; }

    // Paints the hits of every page that has any; nothing without hits or manager.
    void paint(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map) const;
    // Paints the hits of pages first..last (both included); nothing for first < 0 or last < first.
    void paint_range(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map, int first,
                     int last) const;

private:
    void paint_page(QPainter& painter, TextLayerManager* manager, const CoordinateMap& map, int page) const;

    QList<Hit> hits_;
    int current_ = -1;
    QHash<int, QList<int>> by_page_;
    QColor hit_color_{255, 215, 0, 100};
    QColor current_color_{255, 140, 0, 160};
};

}  // namespace pelmar::ui::viewer
