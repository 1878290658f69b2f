#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>

#include "brain/tagging/block_type.h"
#include "ui/tagging/block_box.h"

class QPainter;

namespace pelmar::ui::viewer {
class CoordinateMap;
}

namespace pelmar::brain::tagging {

class StructureStore;

// The presentation state of the block overlay (visible kinds, selected and hovered block ids, outline width,
// label size, highlight colours) and the step from one page's stored blocks to drawable boxes in widget
// pixels. Boxes are never kept: every paint builds them from a fresh copy of the page's records, so the store
// may change between paints. The store is not owned and must outlive the layer. -1 means no block. GUI
// thread.
class BlockOverlayLayer : public QObject {
    Q_OBJECT
public:
    explicit BlockOverlayLayer(QObject* parent = nullptr);

    void set_store(StructureStore* store) { store_ = store; }
    StructureStore* store() const { return store_; }

    // Kind presets; none of them repaints or signals. Paragraphs are hidden by default.
    void set_visible_types(const QSet<BlockType>& types) { visible_types_ = types; }
    void set_visible_none() { visible_types_.clear(); }
    void set_visible_only_headings();
    void set_visible_only_structural();
    void set_all_visible();
    const QSet<BlockType>& visible_types() const { return visible_types_; }

    // Kept within 0.5..5.0 and 6..16.
    void set_border_width(double w);
    void set_label_font_size(double s);
    double border_width() const { return border_width_; }
    double label_font_size() const { return label_font_size_; }
    void set_selected_color(const QColor& c) { selected_color_ = c; }
    void set_hover_color(const QColor& c) { hover_color_ = c; }
    QColor selected_color() const { return selected_color_; }
    QColor hover_color() const { return hover_color_; }

    // Emit their signal only when the id changes.
    void set_selected_block(int block_id);
    void set_hovered_block(int block_id);
    int selected_block() const { return selected_block_; }
    int hovered_block() const { return hovered_block_; }

    // The page's visible, not rejected blocks with a non-empty widget rectangle; paragraphs first (the order
    // within each group is not defined), so that other kinds paint over them. Empty without a store.
    QList<BlockBox> build_boxes_for_page(int page, const ui::viewer::CoordinateMap& map) const;
    void paint_page(QPainter& painter, int page, const ui::viewer::CoordinateMap& map) const;
    // The last visible, not rejected block of the store's list whose bbox grown by `tolerance` holds the PDF
    // point (x, y), edges included; -1 when none. The map is not consulted.
    int hit_test(int page, double x, double y, const ui::viewer::CoordinateMap& map, double tolerance) const;

signals:
    void selected_changed(int block_id);
    void hovered_changed(int block_id);

private:
    StructureStore* store_ = nullptr;
    QSet<BlockType> visible_types_;
    int selected_block_ = -1;
    int hovered_block_ = -1;
    double border_width_ = 1.5;
    double label_font_size_ = 8.0;
    QColor selected_color_{30, 136, 229, 255};
    QColor hover_color_{255, 215, 0, 255};
};

}  // namespace pelmar::brain::tagging
