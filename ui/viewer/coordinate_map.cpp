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
    zoom_ = std::max(zoom, 0.01);
    if (bound()) brain_->set_zoom(tab_, zoom_);
}

void CoordinateMap::set_viewport_width(double width) {
    viewport_width_ = width;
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

QPointF CoordinateMap::page_pdf_to_widget(int page, QPointF pdf_point) const {
    return brain_->pdf_to_widget(tab_, page, pdf_point);
}

QRectF CoordinateMap::page_pdf_to_widget(int page, const QRectF& pdf_rect) const {
    return brain_->pdf_to_widget(tab_, page, pdf_rect);
}

LocationBrain::HitResult CoordinateMap::widget_to_page_pdf(QPointF widget_point) const {
    return brain_->hit_test(tab_, widget_point);
}

}  // namespace pelmar::ui::viewer
