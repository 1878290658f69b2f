#pragma once

#include <QPoint>
#include <QWidget>

namespace pelmar::brain::tagging {
class BlockOverlayLayer;
class CommentEditor;
class StructureStore;
}  // namespace pelmar::brain::tagging

namespace pelmar::ui::viewer {

class CoordinateMap;

// A transparent widget laid over the page view that draws the detected blocks of one page, highlights the
// block under the mouse, selects a block on a left click and opens the comment editor on a double click (in
// edit mode, on by default). The hit test uses the page under the mouse and every kind, not only the painted
// page and the visible kinds. It owns its layer and its editor; the store and the coordinate map are not
// owned and must outlive it. GUI thread only.
class BlockOverlayWidget : public QWidget {
    Q_OBJECT
public:
    explicit BlockOverlayWidget(QWidget* parent = nullptr);

    // Replaces the editor too (an edit in progress is dropped without signals): the editor's store is fixed.
    void set_store(brain::tagging::StructureStore* store);
    void set_coords(CoordinateMap* map) { coords_ = map; }
    // Repaints only when the page changes.
    void set_current_page(int page);
    brain::tagging::StructureStore* store() const { return store_; }
    CoordinateMap* coords() const { return coords_; }
    int current_page() const { return current_page_; }
    brain::tagging::BlockOverlayLayer* layer() const { return layer_; }
    brain::tagging::CommentEditor* editor() const { return editor_; }

    void set_edit_mode(bool on) { edit_mode_ = on; }
    bool is_edit_mode() const { return edit_mode_; }
    void set_selected_block(int block_id);
    int selected_block() const;
    int hovered_block() const { return hovered_block_; }

    // The block under a widget point (2 PDF points of tolerance), or -1.
    int hit_test_at(const QPoint& pos) const;
    // Nothing without an editor or a store, or for an id the store does not know.
    void open_editor_for_block(int block_id, const QPoint& pos);

public slots:
    void refresh() { update(); }
    void on_comment_committed(int block_id, const QString& text);
    void on_editor_finished(int block_id);

signals:
    void block_selected(int block_id);
    void block_double_clicked(int block_id);
    void comment_committed(int block_id, const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void make_editor();

    brain::tagging::StructureStore* store_ = nullptr;
    CoordinateMap* coords_ = nullptr;
    brain::tagging::BlockOverlayLayer* layer_ = nullptr;
    brain::tagging::CommentEditor* editor_ = nullptr;
    int current_page_ = 0;
    bool edit_mode_ = true;
    int hovered_block_ = -1;
};

}  // namespace pelmar::ui::viewer
