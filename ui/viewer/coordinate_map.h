#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>

#include <functional>

#include "handlers/location_brain.h"

namespace pelmar::ui::viewer {

class PageLayout;

// The viewer's per-tab mirror of zoom, scroll, viewport width and layout. It converts between widget pixels,
// layout pixels and zoom-free canvas points by itself, and asks the location model for everything that
// involves one page's PDF points. Every setter stores first and then forwards to the location model, so local
// and forwarded answers agree as soon as it returns; while the tab id is 0 nothing is forwarded.
//
// GUI thread only. The layout pointer and the location model are not owned; the location model defaults to
// the process-wide instance (tests may pass their own, which must outlive the map).
class CoordinateMap {
public:
    explicit CoordinateMap(LocationBrain* brain = nullptr);

    // The tab whose location context the map feeds and queries; 0 or less means "not bound".
    void set_tab_id(int tab) { tab_ = tab; }
    int tab_id() const { return tab_; }

    void set_layout(const PageLayout* layout);
    void set_scroll(QPointF scroll);
    // Stores max(zoom, 0.01).
    void set_zoom(double zoom);
    // Keeps the location model's viewport height and replaces its width (truncated toward zero).
    void set_viewport_width(double width);
    void set_viewport_size(QSize size);

    double zoom() const { return zoom_; }
    double viewport_width() const { return viewport_width_; }
    // Read from the location model (the map keeps no height of its own).
    double viewport_height() const;
    QPointF scroll() const { return scroll_; }
    const PageLayout* layout() const { return layout_; }

    // Canvas-wide conversions (no page, no y flip): canvas points are layout pixels divided by the zoom.
    QPointF pdf_to_layout(QPointF p) const;
    QRectF pdf_to_layout(const QRectF& r) const;
    QPointF layout_to_widget(QPointF p) const;
    QRectF layout_to_widget(const QRectF& r) const;
    QPointF widget_to_layout(QPointF p) const;
    QRectF widget_to_layout(const QRectF& r) const;
    QPointF pdf_to_widget(QPointF p) const;
    QRectF pdf_to_widget(const QRectF& r) const;
    // (0, 0) or the all-zero rectangle when the zoom is 0 or less.
    QPointF widget_to_pdf(QPointF p) const;
    QRectF widget_to_pdf(const QRectF& r) const;

    // How far each page is turned on screen (clockwise: 0, 90, 180 or 270). The location model holds the
    // turned page sizes (the layout's slots); the page conversions below turn PDF points with the page, so
    // annotations, selection and hit tests land where the turned image shows them. No lookup: nothing turns.
    void set_rotation_lookup(std::function<int(int page)> lookup) { rotation_of_ = std::move(lookup); }

    // Page conversions, answered by the location model for the map's tab. A page it does not know gives zero
    // points and empty rectangles; widget_to_page_pdf gives page -1 when no page is under the point.
    QPointF page_origin_widget(int page) const;
    QPointF page_pdf_to_widget(int page, QPointF pdf_point) const;
    QRectF page_pdf_to_widget(int page, const QRectF& pdf_rect) const;
    LocationBrain::HitResult widget_to_page_pdf(QPointF widget_point) const;

private:
    bool bound() const { return tab_ > 0; }
    int rotation(int page) const;

    LocationBrain* brain_;
    int tab_ = 0;
    double zoom_ = 1.0;
    double viewport_width_ = 0;
    QPointF scroll_{0, 0};
    const PageLayout* layout_ = nullptr;
    std::function<int(int)> rotation_of_;
};

}  // namespace pelmar::ui::viewer
