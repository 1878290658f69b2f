/*
 * Converts between widget, layout and PDF coordinates along two paths. Canvas-wide conversions use
 * only the zoom and scroll stored here, while page conversions go through the location model under
 * the map's tab id and add the page's rotation on top. The setters feed both sides, but only while
 * a tab is bound; set_tab_id itself forwards nothing, so the tab id has to be set before the
 * values the model is to receive. Rotation is known only to this class: the model sees turned
 * slots as ordinary upright pages.
 */
#include "ui/viewer/coordinate_map.h"

#include <algorithm>

namespace pelmar::ui::viewer {

CoordinateMap::CoordinateMap(LocationBrain* brain) : brain_(brain ? brain : &LocationBrain::instance()) {}

void CoordinateMap::set_layout(const PageLayout* layout) {
    layout_ = layout;
    if (bound()) brain_->set_layout(tab_, layout);
}

void CoordinateMap::set_scroll(QPointF scroll) {
    scroll_ = scroll;
    if (bound()) brain_->set_scroll(tab_, scroll);
}

void CoordinateMap::set_zoom(double zoom) {
    // The floor keeps the divisions in widget_to_pdf away from zero. The model is given the
    // floored value too, so both sides scale alike.
    zoom_ = std::max(zoom, 0.01);
    if (bound()) brain_->set_zoom(tab_, zoom_);
}

void CoordinateMap::set_viewport_width(double width) {
    viewport_width_ = width;
    // The model takes width and height together, so its present height is read back and passed on
    // unchanged. A width of 800.6 is kept here as it is and reaches the model as 800.
    if (bound()) brain_->set_viewport(tab_, QSize(int(width), brain_->viewport(tab_).height()));
}

void CoordinateMap::set_viewport_size(QSize size) {
    viewport_width_ = size.width();
    if (bound()) brain_->set_viewport(tab_, size);
}

double CoordinateMap::viewport_height() const {
    return brain_->viewport(tab_).height();
}

QPointF CoordinateMap::pdf_to_layout(QPointF p) const {
    return p * zoom_;
}

QRectF CoordinateMap::pdf_to_layout(const QRectF& r) const {
    return {r.x() * zoom_, r.y() * zoom_, r.width() * zoom_, r.height() * zoom_};
}

QPointF CoordinateMap::layout_to_widget(QPointF p) const {
    return p - scroll_;
}

QRectF CoordinateMap::layout_to_widget(const QRectF& r) const {
    return r.translated(-scroll_);
}

QPointF CoordinateMap::widget_to_layout(QPointF p) const {
    return p + scroll_;
}

QRectF CoordinateMap::widget_to_layout(const QRectF& r) const {
    return r.translated(scroll_);
}

QPointF CoordinateMap::pdf_to_widget(QPointF p) const {
    // With zoom 2 and scroll (10, 50), canvas point (100, 100) lands at (190, 150); widget_to_pdf
    // adds the scroll before dividing, which leads back to (100, 100).
    return p * zoom_ - scroll_;
}

QRectF CoordinateMap::pdf_to_widget(const QRectF& r) const {
    return {r.x() * zoom_ - scroll_.x(), r.y() * zoom_ - scroll_.y(), r.width() * zoom_, r.height() * zoom_};
}

QPointF CoordinateMap::widget_to_pdf(QPointF p) const {
    if (zoom_ <= 0) return {0, 0};
    return (p + scroll_) / zoom_;
}

QRectF CoordinateMap::widget_to_pdf(const QRectF& r) const {
    if (zoom_ <= 0) return {0, 0, 0, 0};
    return {(r.x() + scroll_.x()) / zoom_, (r.y() + scroll_.y()) / zoom_, r.width() / zoom_,
            r.height() / zoom_};
}

QPointF CoordinateMap::page_origin_widget(int page) const {
    return brain_->page_origin_widget(tab_, page);
}

int CoordinateMap::rotation(int page) const {
    return rotation_of_ ? rotation_of_(page) : 0;
}

namespace {

// Page points (y up) of the unturned page of `size` -> points of the page image turned clockwise by
// `degrees` (y down, zoom 1), and back.
QPointF turn(QPointF pdf, QSizeF size, int degrees) {
    const double ix = pdf.x();
    const double iy = size.height() - pdf.y();
    // On a 612 x 792 page, point (100, 700) has image position (100, 92). Turned by 90 it becomes
    // (700, 100) in an image 792 wide and 612 high. An angle not listed here counts as unturned.
    switch (degrees) {
        case 90:
            return {size.height() - iy, ix};
        case 180:
            return {size.width() - ix, size.height() - iy};
        case 270:
            return {iy, size.width() - ix};
        default:
            return {ix, iy};
    }
}

// The exact inverse of turn, given the same unturned size and angle: (700, 100) at 90 gives ix =
// 100 and iy = 792 - 700 = 92, and the final flip returns (100, 700). A change to one function
// needs the matching change in the other.
QPointF unturn(QPointF t, QSizeF size, int degrees) {
    double ix = t.x();
    double iy = t.y();
    switch (degrees) {
        case 90:
            ix = t.y();
            iy = size.height() - t.x();
            break;
        case 180:
            ix = size.width() - t.x();
            iy = size.height() - t.y();
            break;
        case 270:
            ix = size.width() - t.y();
            iy = t.x();
            break;
        default:
            break;
    }
    return {ix, size.height() - iy};
}

// The unturned size of a page whose turned slot is `slot`.
QSizeF unturned_size(QSizeF slot, int degrees) {
    // Quarter turns swap the sides: a 792 x 612 slot at 90 belongs to a 612 x 792 page.
    return (degrees == 90 || degrees == 270) ? slot.transposed() : slot;
}

}  // namespace

QPointF CoordinateMap::page_pdf_to_widget(int page, QPointF pdf_point) const {
    const int degrees = rotation(page);
    // An unknown page also takes the model's own answer, since there is no size to turn it by.
    if (degrees == 0 || !brain_->has_page(tab_, page)) return brain_->pdf_to_widget(tab_, page, pdf_point);
    const QSizeF size = unturned_size(brain_->page_size(tab_, page), degrees);
    // Origin and zoom both come from the model, so the two parts of the sum belong to the same
    // state.
    return brain_->page_origin_widget(tab_, page) + turn(pdf_point, size, degrees) * brain_->zoom(tab_);
}

QRectF CoordinateMap::page_pdf_to_widget(int page, const QRectF& pdf_rect) const {
    const int degrees = rotation(page);
    if (degrees == 0 || !brain_->has_page(tab_, page)) return brain_->pdf_to_widget(tab_, page, pdf_rect);
    const QRectF r = pdf_rect.normalized();
    // Two opposite corners are enough because turns are multiples of 90 degrees and keep the sides
    // parallel to the axes. They can change order: at 180 on a 612 wide page, x 100 to 150 becomes
    // 512 to 462, which the last normalized() puts right.
    const QPointF a = page_pdf_to_widget(page, r.topLeft());
    const QPointF b = page_pdf_to_widget(page, r.bottomRight());
    return QRectF(a, b).normalized();
}

LocationBrain::HitResult CoordinateMap::widget_to_page_pdf(QPointF widget_point) const {
    LocationBrain::HitResult hit = brain_->hit_test(tab_, widget_point);
    const int degrees = hit.page >= 0 ? rotation(hit.page) : 0;
    if (degrees == 0) return hit;
    // The model answered in the turned slot's own points; undo the turn.
    const QSizeF slot = brain_->page_size(tab_, hit.page);
    // The model's y runs up from the slot's bottom, while unturn expects y down from its top. In a
    // 792 x 612 slot a hit at (700, 512) becomes (700, 100).
    const QPointF t(hit.pdf_point.x(), slot.height() - hit.pdf_point.y());
    hit.pdf_point = unturn(t, unturned_size(slot, degrees), degrees);
    return hit;
}

}  // namespace pelmar::ui::viewer
