#include "ui/viewer/text_cursor.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "ui/viewer/text_layer.h"
#include "ui/viewer/text_layer_manager.h"

namespace pelmar::ui::viewer {

namespace {

bool solid(const QRectF& box) { return box.width() > 0 && box.height() > 0; }

double centre_x(const QRectF& box) { return box.x() + box.width() / 2; }

TextLayer* layer_of(TextLayerManager* manager, int page) { return manager ? manager->get(page) : nullptr; }

// The boundary on the side of character `i` that x lies on: after it when its centre is at or left of x
// (strictly left when `strict`), else before it.
int boundary_for(const TextLayer& layer, int i, double x, bool strict) {
    const QRectF box = layer.char_box(i);
    if (!solid(box)) return i;
    const double c = centre_x(box);
    return (strict ? c < x : c <= x) ? i + 1 : i;
}

// Index of the character nearest below the current position that can stand for the line, or -1.
int reference_char(const TextLayer& layer, int position) {
    const int r = std::min(position, layer.char_count() - 1);
    return (r >= 0 && solid(layer.char_box(r))) ? r : -1;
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
    int r = reference_char(*layer, position);
    if (r < 0) return;

    // Thin boxes (rules, accents) make poor line references: look back, then forward, for a full-height one.
    constexpr double kMinReferenceHeight = 1.5;
    if (layer->char_box(r).height() < kMinReferenceHeight) {
        int found = -1;
        for (int k = r - 1; k >= 0; --k) {
            const QRectF b = layer->char_box(k);
            if (!solid(b)) break;
            if (b.height() >= kMinReferenceHeight) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            found = layer->char_count() - 1;
            for (int k = r + 1; k < layer->char_count(); ++k) {
                if (layer->char_box(k).height() >= kMinReferenceHeight) {
                    found = k;
                    break;
                }
            }
        }
        r = found;
        if (!solid(layer->char_box(r))) return;
    }

    const QRectF ref = layer->char_box(r);
    const double centre = ref.y() + ref.height() / 2;
    const double band = ref.height() > 6 ? 0.8 * ref.height() : 4.8;

    if (y < centre - band || y > centre + band) {
        const double t = std::min(tolerance, band);
        const int m = layer->char_at_line(x, y, t, t);
        if (m < 0) return;
        position = boundary_for(*layer, m, x, true);
        return;
    }

    int m = -1;
    double best = std::numeric_limits<double>::max();
    const auto& chars = layer->chars();
    for (int k = 0; k < chars.size(); ++k) {
        const QRectF b = chars[k].box;
        if (!(b.width() > 0) || b.height() < 3 || std::abs(b.y() - ref.y()) > band) continue;
        const double c = centre_x(b);
        if (c > x + 1) continue;
        if (x - c < best) {
            best = x - c;
            m = k;
        }
    }
    if (m < 0) m = position;
    if (m >= 0) position = boundary_for(*layer, m, x, false);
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
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    const int r = layer ? reference_char(*layer, position) : -1;
    if (r < 0) return {};
    const QRectF box = layer->char_box(r);
    const double x = position < layer->char_count() ? box.left() : box.right();
    return QRectF(x, box.y(), 1.5, box.height());
}

QList<QRectF> TextCursor::selection_rects(TextLayerManager* manager) const {
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    return layer ? layer->rects_in_range(start_index(), selection_count()) : QList<QRectF>{};
}

QString TextCursor::selected_text(TextLayerManager* manager) const {
    TextLayer* layer = has_caret() ? layer_of(manager, page) : nullptr;
    return layer ? layer->text_in_range(start_index(), selection_count()) : QString();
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
