/*
 * Turns the stored records of a page into coloured, labelled boxes and hands them to
 * BlockBoxRenderer with the current highlight state. Painting maps each bbox to widget pixels,
 * while hit_test stays in PDF points, so its caller converts the mouse position first. Both read
 * the store through for_page and apply the same filter on kind and verdict. The setters change
 * only the state that the next paint reads; a repaint is up to the caller.
 */
#include "ui/tagging/block_overlay_layer.h"

#include <QPainter>
#include <algorithm>

#include "brain/tagging/block_kinds.h"
#include "brain/tagging/structure_store.h"
#include "ui/tagging/block_box_renderer.h"
#include "ui/tagging/block_hit_test.h"
#include "ui/viewer/coordinate_map.h"

namespace pelmar::brain::tagging {

namespace {

// Both ends are included and are the numeric values of BlockType, so renumbering or extending that
// enum changes what the ranges below cover.
QSet<BlockType> kinds_from(int first, int last) {
    QSet<BlockType> kinds;
    for (int k = first; k <= last; ++k) kinds.insert(static_cast<BlockType>(k));
    return kinds;
}

bool shows_label(BlockType type) {
    return type != BlockType::paragraph && type != BlockType::caption && type != BlockType::footnote;
}

// The box holds its own values and no pointer to the record. The excerpts are cut to 60 and 40
// characters, but has_comment looks at the whole comment.
BlockBox box_of(const BlockRecord& record, const QRectF& widget_rect, int selected, int hovered) {
    BlockBox box;
    box.id = record.id;
    box.type = record.final_type;
    box.rect = widget_rect;
    box.border_color = BlockBoxRenderer::default_border_color(record.final_type, record.heading_level);
    box.fill_color = BlockBoxRenderer::default_fill_color(record.final_type);
    box.label = block_type_label(record.final_type, record.heading_level);
    box.text_excerpt = record.text.left(60);
    box.comment_excerpt = record.comment.left(40);
    box.has_comment = !record.comment.isEmpty();
    box.is_selected = record.id == selected;
    box.is_hovered = record.id == hovered;
    box.show_label = shows_label(record.final_type);
    return box;
}

}  // namespace

// The range starts at 2, where set_all_visible starts at 1; that is what keeps paragraphs out
// until a caller asks for them.
BlockOverlayLayer::BlockOverlayLayer(QObject* parent) : QObject(parent), visible_types_(kinds_from(2, 10)) {}

void BlockOverlayLayer::set_visible_only_headings() {
    visible_types_ = {BlockType::heading};
}

void BlockOverlayLayer::set_visible_only_structural() {
    visible_types_ = {BlockType::heading, BlockType::callout, BlockType::sidebar,
                      BlockType::table,   BlockType::figure,  BlockType::blockquote};
}

void BlockOverlayLayer::set_all_visible() {
    visible_types_ = kinds_from(1, 10);
}

void BlockOverlayLayer::set_border_width(double w) {
    // Out-of-range widths are clamped, not refused: 0.2 becomes 0.5 and 9 becomes 5.
    border_width_ = w > 5.0 ? 5.0 : std::max(w, 0.5);
}

void BlockOverlayLayer::set_label_font_size(double s) {
    label_font_size_ = s > 16.0 ? 16.0 : std::max(s, 6.0);
}

void BlockOverlayLayer::set_selected_block(int block_id) {
    if (block_id == selected_block_) return;
    // The id is stored before the signal, so a slot that asks for selected_block() sees the new
    // one, and a slot that sets the same id again ends at the check above.
    selected_block_ = block_id;
    emit selected_changed(block_id);
}

void BlockOverlayLayer::set_hovered_block(int block_id) {
    if (block_id == hovered_block_) return;
    hovered_block_ = block_id;
    emit hovered_changed(block_id);
}

QList<BlockBox> BlockOverlayLayer::build_boxes_for_page(int page,
                                                        const ui::viewer::CoordinateMap& map) const {
    QList<BlockBox> boxes;
    if (!store_) return boxes;
    for (const BlockRecord& record : store_->for_page(page)) {
        if (!visible_types_.contains(record.final_type) || BlockHitTest::is_rejected(record)) continue;
        const QRectF rect = map.page_pdf_to_widget(page, record.bbox);
        // Written as a negated test so that a NaN size is skipped along with zero and negative
        // ones.
        if (!(rect.width() > 0 && rect.height() > 0)) continue;
        boxes.append(box_of(record, rect, selected_block_, hovered_block_));
    }
    std::partition(boxes.begin(), boxes.end(),
                   [](const BlockBox& box) { return box.type == BlockType::paragraph; });
    return boxes;
}

void BlockOverlayLayer::paint_page(QPainter& painter, int page, const ui::viewer::CoordinateMap& map) const {
    if (!store_ || visible_types_.isEmpty()) return;
    for (const BlockBox& box : build_boxes_for_page(page, map))
        BlockBoxRenderer::paint(painter, box, border_width_, label_font_size_, selected_color_, hover_color_);
}

int BlockOverlayLayer::hit_test(int page, double x, double y, const ui::viewer::CoordinateMap&,
                                double tolerance) const {
    if (!store_) return -1;
    const QList<BlockRecord> records = store_->for_page(page);
    // Walks the list backwards and stops at the first match, with no scoring, unlike
    // BlockHitTest::hit_test. The local copy of the list keeps the iterators valid.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (!visible_types_.contains(it->final_type) || BlockHitTest::is_rejected(*it)) continue;
        if (BlockHitTest::point_in_block(*it, QPointF(x, y), tolerance)) return it->id;
    }
    return -1;
}

}  // namespace pelmar::brain::tagging
