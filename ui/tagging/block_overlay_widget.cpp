/*
 * Connects the mouse, the overlay layer and the comment editor. A mouse position is turned by the
 * coordinate map into a page and a PDF point, BlockHitTest picks the block, and the id goes to the
 * layer, which the next paintEvent draws. Without both a store and a map nothing is painted and
 * every hit is -1, so both must be set first. The editor reports back through two slots that
 * repaint.
 */
#include "ui/tagging/block_overlay_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "brain/tagging/structure_store.h"
#include "ui/tagging/block_hit_test.h"
#include "ui/tagging/block_overlay_layer.h"
#include "ui/tagging/comment_editor.h"
#include "ui/viewer/coordinate_map.h"

namespace pelmar::ui::viewer {

namespace {

constexpr double kHitTolerance = 2.0;  // PDF points

QPoint rounded(const QPointF& p) {
    return p.toPoint();
}

}  // namespace

BlockOverlayWidget::BlockOverlayWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BlockOverlayWidget"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Without mouse tracking, move events arrive only while a button is held, and the hover
    // highlight would not follow a free mouse.
    setAttribute(Qt::WA_MouseTracking, true);
    layer_ = new brain::tagging::BlockOverlayLayer(this);
    make_editor();
}

// Reads store_, so that must be set beforehand. On the call from the constructor it is still null,
// and the editor made then ignores begin_edit until set_store replaces it.
void BlockOverlayWidget::make_editor() {
    editor_ = new brain::tagging::CommentEditor(store_, this);
    connect(editor_, &brain::tagging::CommentEditor::comment_committed, this,
            &BlockOverlayWidget::on_comment_committed);
    connect(editor_, &brain::tagging::CommentEditor::edit_finished, this,
            &BlockOverlayWidget::on_editor_finished);
}

void BlockOverlayWidget::set_store(brain::tagging::StructureStore* store) {
    store_ = store;
    layer_->set_store(store);
    if (editor_) {
        // Deletes at once, which also removes the editor's connections. For that reason set_store
        // must not be called from a slot that one of the editor's own signals is running.
        delete editor_;
        make_editor();
    }
}

void BlockOverlayWidget::set_current_page(int page) {
    if (page == current_page_) return;
    current_page_ = page;
    update();
}

void BlockOverlayWidget::set_selected_block(int block_id) {
    layer_->set_selected_block(block_id);
    update();
}

int BlockOverlayWidget::selected_block() const {
    return layer_ ? layer_->selected_block() : -1;
}

int BlockOverlayWidget::hit_test_at(const QPoint& pos) const {
    if (!store_ || !coords_) return -1;
    const LocationBrain::HitResult hit = coords_->widget_to_page_pdf(QPointF(pos));
    if (hit.page < 0) return -1;
    // Uses the scored search, not the layer's hit_test, so of overlapping blocks the best score
    // wins and not the last in the list.
    return brain::tagging::BlockHitTest::hit_test(store_->for_page(hit.page), hit.pdf_point, kHitTolerance);
}

void BlockOverlayWidget::open_editor_for_block(int block_id, const QPoint& pos) {
    if (!editor_ || !store_) return;
    const brain::tagging::BlockRecord* record = store_->find(block_id);
    if (!record) return;
    // Read once: the pointer is valid only until the store next changes.
    const QRectF rect = coords_ ? coords_->page_pdf_to_widget(record->page, record->bbox) : QRectF();
    editor_->begin_edit(block_id, QPointF(pos), rect);
}

void BlockOverlayWidget::on_comment_committed(int block_id, const QString& text) {
    // The editor has already written the text to its store when this runs; the signal is only
    // passed on to listeners of the widget.
    emit comment_committed(block_id, text);
    update();
}

void BlockOverlayWidget::on_editor_finished(int) {
    update();
}

void BlockOverlayWidget::mousePressEvent(QMouseEvent* event) {
    if (!edit_mode_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int id = hit_test_at(rounded(event->position()));
    // A click beside every block passes -1 and so clears the selection. The layer still signals
    // that change, but block_selected is sent for real blocks only.
    layer_->set_selected_block(id);
    if (id >= 0) emit block_selected(id);
    update();
    event->accept();
}

void BlockOverlayWidget::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
}

// Qt delivers the first click of a pair as an ordinary press, so the block is normally selected
// already when this opens the editor.
void BlockOverlayWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!edit_mode_) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = rounded(event->position());
    const int id = hit_test_at(pos);
    if (id < 0) return;
    emit block_double_clicked(id);
    // The id is looked up again in the store, so if a slot of the signal above removed the block,
    // no editor opens.
    open_editor_for_block(id, pos);
    event->accept();
}

void BlockOverlayWidget::mouseMoveEvent(QMouseEvent* event) {
    if (edit_mode_) {
        const int id = hit_test_at(rounded(event->position()));
        // Move events come in quick succession, so a repaint is asked for only when the mouse
        // enters another block or leaves one. The layer gets the same id because it does the
        // drawing.
        if (id != hovered_block_) {
            hovered_block_ = id;
            layer_->set_hovered_block(id);
            update();
        }
        setCursor(id >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void BlockOverlayWidget::paintEvent(QPaintEvent*) {
    if (!store_ || !coords_ || !layer_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    layer_->paint_page(painter, current_page_, *coords_);
}

void BlockOverlayWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layer_) update();
}

}  // namespace pelmar::ui::viewer
