#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <utility>

namespace pelmar::ui::viewer {

class TextLayer;
class TextLayerManager;

// The caret and text selection of one viewer: a page and two boundary indices into that page's text layer
// (boundary i lies before character i). The selection runs from min(anchor, position) to max(anchor, position)
// and never spans pages. A plain value; every operation that takes a manager does nothing when the manager is
// null or the page has no layer. Geometry is page space (PDF points, y up). GUI thread only.
struct TextCursor {
    int page = -1;
    int position = -1;
    int anchor = -1;

    // The word that holds character `index`, as [start, end) boundaries; empty (index, index) on a separator.
    // The layer's word_start(index) is not used for this: from the boundary before a word's first character
    // it walks back to the previous word.
    static std::pair<int, int> word_around(const TextLayer& layer, int index);

    bool has_caret() const { return page >= 0 && position >= 0; }
    bool has_selection() const { return has_caret() && anchor != position; }

    // Caret at the boundary nearest the page point (after a character whose centre is at or left of x);
    // clears the cursor when the page has no layer or no character is hit.
    void place_at(int page, double x, double y, TextLayerManager* manager, double tolerance);
    // Moves `position` towards the point on the cursor's page, keeping `anchor`; another page is ignored.
    void extend_to(int page, double x, double y, TextLayerManager* manager, double tolerance);
    // Selects the word or the line around the hit character; no hit changes nothing.
    void select_word(int page, double x, double y, TextLayerManager* manager, double tolerance);
    void select_line(int page, double x, double y, TextLayerManager* manager, double tolerance);
    void select_range(int page, int anchor, int position);
    // anchor = position when a caret exists.
    void begin_selection();
    void clear();

    int start_index() const;
    int end_index() const;
    // end - start; 0 without a caret.
    int selection_count() const;
    // For painting: empty while the page's text cannot be read without waiting for the engine (the manager
    // reads it on a worker then).
    QRectF caret_rect(TextLayerManager* manager) const;
    QList<QRectF> selection_rects(TextLayerManager* manager) const;
    QString selected_text(TextLayerManager* manager) const;

    // Caret moves; `anchor` is untouched. Each needs a caret.
    void move_left();
    void move_right(TextLayerManager* manager);
    void move_word_left(TextLayerManager* manager);
    void move_word_right(TextLayerManager* manager);
    void move_line_start(TextLayerManager* manager);
    void move_line_end(TextLayerManager* manager);
    void move_up(TextLayerManager* manager);
    void move_down(TextLayerManager* manager);
};

}  // namespace pelmar::ui::viewer
