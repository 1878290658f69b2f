/*
 * Draws a page's structure boxes in a transparent widget laid over the viewer's viewport. Each
 * paint asks the viewer for its visible pages, asks the source for the boxes of each page, and
 * maps them from PDF to widget coordinates at that moment, so no positions are kept between
 * paints.
 */
#include "ui/tagging/structure_box_overlay.h"

#include <QEvent>
#include <QPainter>

#include "ui/viewer/coordinate_map.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {

namespace {

const QColor kBoxColor(220, 40, 40, 200);

}  // namespace

StructureBoxOverlay::StructureBoxOverlay(viewer::ViewerWidget& viewer, BoxSource source)
    : QWidget(viewer.viewport()), viewer_(&viewer), source_(std::move(source)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(viewer.viewport()->rect());
    // Qt does not resize a child along with its parent when no layout manages it, so the
    // viewport's resize events are watched.
    viewer.viewport()->installEventFilter(this);
}

bool StructureBoxOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && viewer_ && watched == viewer_->viewport())
        setGeometry(viewer_->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

void StructureBoxOverlay::paintEvent(QPaintEvent*) {
    // Reset before the early return, so that painted_boxes() reads 0 when there is no document.
    painted_ = 0;
    if (!viewer_ || !viewer_->has_document() || !source_) return;
    QPainter painter(this);
    painter.setPen(QPen(kBoxColor, 1.0));
    painter.setBrush(Qt::NoBrush);
    const viewer::CoordinateMap& map = viewer_->coordinate_map();
    for (const viewer::PageLayout::PageInfo& info :
         viewer_->page_layout().visible_pages(viewer_->scroll(), size())) {
        for (const QRectF& box : source_(info.page)) {
            painter.drawRect(map.page_pdf_to_widget(info.page, box));
            ++painted_;
        }
    }
}

}  // namespace pelmar::ui::main_window
