/*
 * Paints a page's annotation views over the page image, in widget pixels. It first goes through
 * text markup, notes and shapes in separate passes and draws them by their rectangles, then draws
 * the strokes of views that carry points, so paths lie above the rest. A baked view has its body
 * skipped and gets only a selection frame, if selected. Positions pass from PDF points through
 * CoordinateMap before anything is drawn, and each painting step saves and restores the painter,
 * so that no pen, brush or font leaks into the next view.
 */
#include "ui/viewer/annotation_renderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "bridge/records.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"

namespace pelmar::ui::viewer {

namespace {

// Decides the pass in which paint_page draws a view. Other has no pass of its own: such a view is
// drawn only through its points.
enum class Family { Markup, Note, Shape, Other };

Family family_of(detail::AnnotationKind kind) {
    using detail::AnnotationKind;
    switch (kind) {
        case AnnotationKind::Highlight:
        case AnnotationKind::Underline:
        case AnnotationKind::StrikeOut:
        case AnnotationKind::Squiggly:
            return Family::Markup;
        case AnnotationKind::Sticky:
        case AnnotationKind::Text:
        case AnnotationKind::TextBox:
        case AnnotationKind::FreeText:
        case AnnotationKind::Cloud:
            return Family::Note;
        case AnnotationKind::Rect:
        case AnnotationKind::Square:
        case AnnotationKind::Circle:
        case AnnotationKind::Ellipse:
        case AnnotationKind::Line:
        case AnnotationKind::Arrow:
        case AnnotationKind::Polygon:
        case AnnotationKind::PolyLine:
            return Family::Shape;
        default:
            return Family::Other;
    }
}

// An invalid colour becomes black. The alpha is clamped to 0 to 255, and 0 then counts as opaque:
// 128 stays 128, 300 becomes 255, and so do 0 and -5.
QColor effective_color(const QColor& color, int alpha) {
    QColor c = color.isValid() ? color : QColor(0, 0, 0);
    int a = std::clamp(alpha, 0, 255);
    if (a == 0) a = 255;
    c.setAlpha(a);
    return c;
}

// A shape's border in widget pixels: its width in points at the page's zoom (the widget rectangle `r` against
// the view's rectangle in points), never thinner than the 2 pixels every shape is drawn with.
double border_pixels(const AnnotationView& v, const QRectF& r) {
    // A box 100 points wide that is shown 150 pixels wide has a zoom of 1.5: a 4 point border
    // becomes 6 pixels, while a 1 point border would be 1.5 and is raised to 2. A view without
    // width counts as zoom 1, which avoids dividing by zero.
    const double points = std::abs(v.rect.width());
    const double zoom = points > 0 ? std::abs(r.width()) / points : 1.0;
    return std::max(2.0, v.stroke_width * zoom);
}

QPen solid_pen(const QColor& c, double width) {
    QPen pen(QBrush(c), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

constexpr int kMaxTextBoxChars = 9999;
constexpr double kArrowHead = 14.0;

}  // namespace

void AnnotationRenderer::paint_page(QPainter& painter, const AnnotationLayer& layer, int page,
                                    const CoordinateMap& map) const {
    const QList<AnnotationView> views = layer.page_annotations(page);
    if (views.isEmpty()) return;

    // Separate passes put notes above markup and shapes above notes whatever order they were added
    // in; within a pass the list's order holds.
    for (const Family pass : {Family::Markup, Family::Note, Family::Shape}) {
        for (const AnnotationView& v : views) {
            if (v.baked && !v.selected) continue;
            if (family_of(v.kind) != pass) continue;
            painter.save();
            // A baked view's body is in the page image already: only its selection is drawn here.
            if (pass == Family::Markup) {
                const auto paint_line = [&](const QRectF& pdf) {
                    const bool ruled = v.kind == detail::AnnotationKind::Underline ||
                                       v.kind == detail::AnnotationKind::StrikeOut;
                    // Highlights and squiggles are drawn from the mapped widget rectangle, while
                    // the two ruled kinds go on below in PDF space.
                    if (!ruled) {
                        paint_rect_annotation(painter, map.page_pdf_to_widget(v.page, pdf), v.color,
                                              v.opacity, v.kind, v.contents);
                        return;
                    }
                    // The rule runs along the text in the page's own space, so on a turned page it turns
                    // with the text instead of crossing it.
                    const QRectF r = pdf.normalized();
                    // With y up, r.y() is the lower edge. For a text line from y = 100 to 120 the
                    // underline lies at 101.6 and the strike-out at 110.
                    const double y =
                        r.y() + (v.kind == detail::AnnotationKind::Underline ? 0.08 : 0.5) * r.height();
                    painter.setPen(solid_pen(effective_color(v.color, v.opacity), 2));
                    painter.drawLine(map.page_pdf_to_widget(v.page, QPointF(r.left(), y)),
                                     map.page_pdf_to_widget(v.page, QPointF(r.right(), y)));
                };
                // Gathers the markup's lines so that it gets one frame rather than one per line.
                // Baked views take part too, since their frame is still drawn here.
                QRectF united;
                if (!v.rects.isEmpty()) {
                    for (const QRectF& r : v.rects) {
                        if (!v.baked) paint_line(r);
                        united = united.isNull() ? r : united.united(r);
                    }
                } else if (v.rect.width() > 0 && v.rect.height() > 0) {
                    if (!v.baked) paint_line(v.rect);
                    united = v.rect;
                }
                if (v.selected && united.width() > 0 && united.height() > 0) {
                    paint_selection_border(painter, map.page_pdf_to_widget(v.page, united));
                }
            } else {
                const QRectF r = map.page_pdf_to_widget(v.page, v.rect);
                // A line or polygon that knows its points is drawn through them below, not across its box.
                const bool by_points =
                    v.points.size() >= 2 &&
                    (v.kind == detail::AnnotationKind::Line || v.kind == detail::AnnotationKind::Arrow ||
                     v.kind == detail::AnnotationKind::Polygon || v.kind == detail::AnnotationKind::PolyLine);
                if (!v.baked && !by_points)
                    paint_rect_annotation(painter, r, v.color, v.opacity, v.kind, v.contents, v.interior,
                                          border_pixels(v, r));
                if (v.selected) paint_selection_border(painter, r);
            }
            painter.restore();
        }
    }

    // This loop does not ask for the family, so views outside the three passes are drawn here if
    // they have points.
    for (const AnnotationView& v : views) {
        if ((v.baked && !v.selected) || v.points.isEmpty()) continue;
        painter.save();
        QList<QPointF> widget_points;
        widget_points.reserve(v.points.size());
        // Mapping keeps the number and order of the points, so stroke_lengths, which counts them
        // per stroke, still fits the mapped list.
        for (const QPointF& p : v.points) widget_points.append(map.page_pdf_to_widget(v.page, p));
        // Each stroke on its own: separate strokes are not joined by a line from one's end to the next's start.
        if (!v.baked)
            for (const QList<QPointF>& stroke : split_strokes(widget_points, v.stroke_lengths))
                paint_path_annotation(painter, stroke, v.color, v.opacity, v.stroke_width);
        if (v.selected) {
            const QRectF bounds = QPolygonF(widget_points).boundingRect();
            // The margin also gives a flat path some extent: a horizontal line has bounds of
            // height 0, which paint_selection_border would refuse, and 8 after the adjustment.
            paint_selection_border(painter, bounds.adjusted(-4, -4, 4, 4));
        }
        painter.restore();
    }
}

void AnnotationRenderer::paint_rect_annotation(QPainter& painter, const QRectF& rect, const QColor& color,
                                               int alpha, detail::AnnotationKind kind, const QString& text,
                                               const QColor& interior, double border) const {
    // A rectangle that is empty or inverted draws nothing, so the branches below can rely on a
    // positive width and height.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const QRectF r = rect.normalized();
    // A wide border lies inside the shape's rectangle, as other viewers draw it; the thin default straddles
    // the edge as it always did.
    const double in = border > 2 ? std::min({border / 2, r.width() / 2, r.height() / 2}) : 0.0;
    // Moving the edge inward by half the border makes the pen's outer side meet the rectangle:
    // with a 10 pixel border, 100 by 60 becomes 90 by 50. The inset stops at half the shorter
    // side, so a very wide border cannot turn the shape inside out.
    const QRectF shape = r.adjusted(in, in, -in, -in);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const QColor c = effective_color(color, alpha);
    // The interior shares the border's alpha; an invalid interior colour means no fill.
    const QBrush shape_fill = interior.isValid() ? QBrush(effective_color(interior, alpha)) : QBrush(Qt::NoBrush);
    using detail::AnnotationKind;

    painter.save();
    if (kind == AnnotationKind::Highlight) {
        QColor fill = color.isValid() ? color : QColor(0, 0, 0);
        // The fixed alpha replaces the view's own, so the text below stays readable even under an
        // opaque colour.
        fill.setAlpha(40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRect(r);
    } else if (kind == AnnotationKind::Underline || kind == AnnotationKind::StrikeOut) {
        // Widget y points down, so 0.92 of the height is the same place near the lower edge that
        // paint_page reaches with 0.08 in PDF space.
        const double ly = y + (kind == AnnotationKind::Underline ? 0.92 : 0.5) * h;
        painter.setPen(solid_pen(c, 2));
        painter.drawLine(QPointF(x, ly), QPointF(x + w, ly));
    } else if (kind == AnnotationKind::Squiggly) {
        const double b = y + 0.92 * h;
        QPainterPath path(QPointF(x, b));
        int n = 0;
        // A zigzag with a corner every 2.5 pixels, 1.5 above and below the base line in turn. For
        // x = 0 and w = 10 the corners are at 2.5, 5, 7.5 and 10, the first one above; a box
        // narrower than 2.5 pixels gets no segment.
        for (double u = x + 2.5; u <= x + w; u += 2.5, ++n) path.lineTo(u, n % 2 == 0 ? b - 1.5 : b + 1.5);
        painter.setPen(solid_pen(c, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else if (kind == AnnotationKind::Rect || kind == AnnotationKind::Square ||
               kind == AnnotationKind::Polygon || kind == AnnotationKind::PolyLine) {
        // A polygon is shown by its bounding box only: filling that box would paint where the polygon is not.
        const bool box = kind == AnnotationKind::Rect || kind == AnnotationKind::Square;
        // Only real boxes take the view's border width and the inset rectangle; the bounding box
        // of a polygon keeps the thin pen on its exact edge.
        painter.setPen(solid_pen(c, box ? border : 2));
        painter.setBrush(box ? shape_fill : QBrush(Qt::NoBrush));
        painter.drawRect(box ? shape : r);
    } else if (kind == AnnotationKind::Ellipse) {
        painter.setPen(solid_pen(c, border));
        painter.setBrush(shape_fill);
        painter.drawEllipse(shape);
    } else if (kind == AnnotationKind::Circle) {
        // The diameter comes from the inset rectangle so that a wide border stays inside. The
        // inset is equal on all sides, so r and shape have the same centre.
        const double d = std::min(shape.width(), shape.height());
        painter.setPen(solid_pen(c, border));
        painter.setBrush(shape_fill);
        painter.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    } else if (kind == AnnotationKind::Line || kind == AnnotationKind::Arrow) {
        painter.setPen(solid_pen(c, 2));
        // Without points the direction of the line is unknown, so it takes the diagonal from upper
        // left to lower right, as view_draws_at assumes on an upright page.
        const QPointF p0(x, y);
        const QPointF p1(x + w, y + h);
        painter.drawLine(p0, p1);
        if (kind == AnnotationKind::Arrow) {
            // The two barbs run back from the tip at 30 degrees to either side of the shaft. For
            // an almost flat shaft they end about 12.1 pixels before the tip and 7 above and below
            // it.
            const double a = std::atan2(h, w);
            constexpr double kSpread = M_PI / 6;
            painter.drawLine(p1, p1 - kArrowHead * QPointF(std::cos(a - kSpread), std::sin(a - kSpread)));
            painter.drawLine(p1, p1 - kArrowHead * QPointF(std::cos(a + kSpread), std::sin(a + kSpread)));
        }
    } else if (kind == AnnotationKind::Sticky || kind == AnnotationKind::Text) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 30));
        // A shadow shifted by one pixel; it is drawn first so that the note covers all but its
        // right and lower rim.
        painter.drawRect(r.translated(1, 1));
        painter.setBrush(c);
        painter.setPen(solid_pen(c.darker(150), 1));
        painter.drawRect(r);
        // The darker triangle suggests a folded corner at the upper right. Both legs are taken
        // from the width, 6 pixels for a note 20 wide, so it keeps its shape in a tall rectangle.
        const double f = 0.3 * w;
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.darker(115));
        const QPolygonF corner({QPointF(x + w - f, y), QPointF(x + w, y + f), QPointF(x + w - f, y + f)});
        painter.drawPolygon(corner, Qt::OddEvenFill);
        if (!text.isEmpty()) {
            // The red dot at the lower right marks a note that has text, which is not written out
            // here; it is 8 pixels across on a note 20 wide.
            const double d = 0.4 * w;
            painter.setBrush(QColor(231, 76, 60));
            painter.drawEllipse(QRectF(x + w - d, y + h - d, d, d));
        }
    } else if (kind == AnnotationKind::TextBox || kind == AnnotationKind::FreeText) {
        QColor fill = c;
        fill.setAlpha(40);
        painter.setPen(solid_pen(c, 2));
        painter.setBrush(fill);
        painter.drawRect(r);
        // A text over the limit is left out entirely, not cut short; the box itself is still
        // drawn.
        if (!text.isEmpty() && text.size() <= kMaxTextBoxChars) {
            // In the box's colour, as other viewers draw it from the saved default appearance.
            QColor ink = c;
            ink.setAlpha(255);
            painter.setPen(ink);
            QFont font = painter.font();
            // The size follows the height of the box in widget pixels, so the text grows with the
            // zoom: 200 gives 20 points, 40 would give 4 and is raised to 6.
            font.setPointSizeF(std::max(h / 10, 6.0));
            painter.setFont(font);
            painter.drawText(QRectF(x + 4, y + 4, w - 8, h - 8),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
    } else if (kind == AnnotationKind::Cloud) {
        const double cx = r.center().x();
        const double cy = r.center().y();
        // Three ellipses on top and two below, placed by fractions of the box so that the cloud
        // scales with it and stays inside. They are not merged into one outline, so their
        // overlapping edges show.
        QPainterPath path;
        path.addEllipse(QRectF(cx - 0.4 * w, cy - 0.25 * h, 0.4 * w, 0.3 * h));
        path.addEllipse(QRectF(cx - 0.25 * w, cy - 0.4 * h, 0.5 * w, 0.4 * h));
        path.addEllipse(QRectF(cx, cy - 0.25 * h, 0.4 * w, 0.3 * h));
        path.addEllipse(QRectF(cx - 0.33 * w, cy + 0.02 * h, 0.36 * w, 0.26 * h));
        path.addEllipse(QRectF(cx - 0.03 * w, cy + 0.02 * h, 0.36 * w, 0.26 * h));
        painter.setPen(solid_pen(c, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else {
        // Kinds without a drawing of their own get a thin dashed box.
        QPen pen = solid_pen(c, 1);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }
    painter.restore();
}

void AnnotationRenderer::paint_path_annotation(QPainter& painter, const QList<QPointF>& points,
                                               const QColor& color, int alpha, double width) const {
    // One point makes no line, so nothing is drawn for it.
    if (points.size() < 2) return;
    const QColor c = effective_color(color, alpha);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QBrush(c), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // One path instead of single lines: with a translucent colour, separate lines would overlap at
    // the joints and show darker spots there.
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    painter.drawPath(path);
    painter.restore();
}

void AnnotationRenderer::paint_selection_border(QPainter& painter, const QRectF& rect) const {
    // Needs a real area; callers with flat bounds have to widen them first.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // The frame stands 2 pixels outside the body so that it does not cover the body's own border.
    const QRectF grown = rect.normalized().adjusted(-2, -2, 2, 2);
    painter.save();
    QPen frame = solid_pen(selection_color_, 2);
    frame.setStyle(Qt::DashLine);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(grown);
    // A solid thin pen replaces the dashed one, while the empty brush set above stays in force, so
    // the handles are hollow.
    painter.setPen(solid_pen(QColor(30, 136, 229), 1));
    // The eight resize handles: the corners and the middle of each edge.
    const QPointF c = grown.center();
    for (const QPointF& handle : {grown.topLeft(), grown.topRight(), grown.bottomLeft(), grown.bottomRight(),
                                  QPointF(c.x(), grown.top()), QPointF(c.x(), grown.bottom()),
                                  QPointF(grown.left(), c.y()), QPointF(grown.right(), c.y())}) {
        // Each handle is centred on its anchor: one at (50, 20) covers 47 to 53 across and 17 to
        // 23 down.
        painter.drawRect(QRectF(handle.x() - 3, handle.y() - 3, 6, 6));
    }
    painter.restore();
}

}  // namespace pelmar::ui::viewer
