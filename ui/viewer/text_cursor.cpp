#include "ui/viewer/text_cursor.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"

namespace pelmar::ui::viewer {

namespace {

bool solid(const QRectF& box) { return box.width() > 0 && box.height() > 0; }

double centre_x(const QRectF& box) { return box.x() + box.width() / 2; }

TextLayer* layer_of(TextLayerManager* manager, int page) { return manager ? manager->get(page) : nullptr; }

// What a paint may use: never a wait behind the engine (a page it cannot read at once is read on a worker, and
// its arrival repaints).
TextLayer* painted_layer(TextLayerManager* manager, int page) {
    return manager ? manager->get_unless_busy(page) : nullptr;
}

// The boundary on the side of character `i` that x lies on: after it when its centre is at or left of x
// (strictly left when `strict`), else before it.
int boundary_for(const TextLayer& layer, int i, double x, bool strict) {
    const QRectF box = layer.char_box(i);
    if (!solid(box)) return i;
    const double c = centre_x(box);
    return (strict ? c < x : c <= x) ? i + 1 : i;
}

// Index of the character nearest below the current position that can stand for the line, or -1: the
// character at the position, else (a word space or line end without a box) the nearest solid one before it.
int reference_char(const TextLayer& layer, int position) {
    for (int r = std::min(position, layer.char_count() - 1); r >= 0; --r) {
        if (solid(layer.char_box(r))) return r;
        if (r < position - 2) break;
    }
    return -1;
}

}  // namespace

std::pair<int, int> TextCursor::word_around(const TextLayer& layer, int index) {
    if (index < 0 || index >= layer.char_count() || TextLayer::is_word_separator(layer.char_code(index))) {
        return {index, index};
    }
    return {layer.word_start(index + 1), layer.word_end(index)};
}

void TextCursor::place_at(int pg, double x, double y, TextLayerManager* manager, double tolerance) {
    if (!manager) return;
    TextLayer* layer = manager->get(pg);
    const int i = layer ? layer->char_at_line(x, y, tolerance, tolerance) : -1;
    if (i < 0) {
        clear();
        return;
    }
    page = pg;
    position = anchor = boundary_for(*layer, i, x, false);
}

void TextCursor::extend_to(int pg, double x, double y, TextLayerManager* manager, double tolerance) {
    if (!manager || pg != page || position < 0) return;
    TextLayer* layer = manager->get(pg);
    if (!layer) return;
    // Wherever the drag is now, on whatever line: the word spaces between glyphs (box-less in LaTeX output)
    // never stop it, since the point is looked up afresh instead of from the character after the selection.
    const int m = layer->char_at_line(x, y, tolerance, tolerance);
    if (m < 0) return;
    // Past the right end of the line: all of it, with what is too flat to hit there (a line-end hyphen).
    const int end = layer->line_end(m);
    double right = 0;
    for (int k = m; k < end; ++k) right = std::max(right, layer->char_box(k).right());
    position = x > right ? end : boundary_for(*layer, m, x, false);
}

void TextCursor::select_word(int pg, double x, double y, TextLayerManager* manager, double tolerance) {
    TextLayer* layer = layer_of(manager, pg);
    const int i = layer ? layer->char_at(x, y, tolerance, tolerance) : -1;
    if (i < 0) return;
    page = pg;
    std::tie(anchor, position) = word_around(*layer, i);
}

void TextCursor::select_line(int pg, double x, double y, TextLayerManager* manager, double tolerance) {
    TextLayer* layer = layer_of(manager, pg);
    const int i = layer ? layer->char_at(x, y, tolerance, tolerance) : -1;
    if (i < 0) return;
    page = pg;
    anchor = layer->line_start(i);
    position = layer->line_end(i);
}

void TextCursor::select_range(int pg, int a, int p) {
    page = pg;
    anchor = a;
    position = p;
}

void TextCursor::begin_selection() {
    if (has_caret()) anchor = position;
}

void TextCursor::clear() { page = position = anchor = -1; }

int TextCursor::start_index() const { return std::min(anchor, position); }

int TextCursor::end_index() const { return std::max(anchor, position); }

int TextCursor::selection_count() const { return has_caret() ? end_index() - start_index() : 0; }

QRectF TextCursor::caret_rect(TextLayerManager* manager) const {
    TextLayer* layer = has_caret() ? painted_layer(manager, page) : nullptr;
    const int r = layer ? reference_char(*layer, position) : -1;
    if (r < 0) return {};
    const QRectF box = layer->char_box(r);
    const double x = r == position ? box.left() : box.right();
    return QRectF(x, box.y(), 1.5, box.height());
}

QList<QRectF> TextCursor::selection_rects(TextLayerManager* manager) const {
    TextLayer* layer = has_caret() ? painted_layer(manager, page) : nullptr;
    return layer ? layer->rects_in_range(start_index(), selection_count()) : QList<QRectF>{};
}

QString TextCursor::selected_text(TextLayerManager* manager) const {
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    return layer ? layer->reading_text(start_index(), selection_count()) : QString();
}

void TextCursor::move_left() {
    if (has_caret() && position > 0) --position;
}

void TextCursor::move_right(TextLayerManager* manager) {
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    if (layer && position < layer->char_count()) ++position;
}

void TextCursor::move_word_left(TextLayerManager* manager) {
    if (TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr) position = layer->word_start(position);
}

void TextCursor::move_word_right(TextLayerManager* manager) {
    if (TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr) position = layer->word_end(position);
}

void TextCursor::move_line_start(TextLayerManager* manager) {
    if (TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr) position = layer->line_start(position);
}

void TextCursor::move_line_end(TextLayerManager* manager) {
    if (TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr) position = layer->line_end(position);
}

void TextCursor::move_up(TextLayerManager* manager) {
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    const int r = layer ? reference_char(*layer, position) : -1;
    if (r < 0) return;
    constexpr double kProbeTolerance = 15;
    const auto probe_above = [&](const QRectF& box) {
        return layer->char_at(centre_x(box), box.y() + box.height() * 1.5, kProbeTolerance, kProbeTolerance);
    };
    // Page space is y up: the box's visual top edge is y + height.
    const int hit = probe_above(layer->char_box(r));
    if (hit >= 0 && hit != r) {
        position = hit;
        return;
    }
    const int line_start = layer->line_start(r);
    if (line_start <= 0) return;
    const QRectF prev = layer->char_box(line_start - 1);
    if (!solid(prev)) return;
    const int second = probe_above(prev);
    if (second >= 0) position = second;
}

void TextCursor::move_down(TextLayerManager* manager) {
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    const int r = layer ? reference_char(*layer, position) : -1;
    if (r < 0) return;
    const QRectF box = layer->char_box(r);
    const int hit = layer->char_at(centre_x(box), box.y() - box.height() / 2, 15, 15);
    if (hit >= 0 && hit != r) position = hit;
}

}  // namespace pelmar::ui::viewer
