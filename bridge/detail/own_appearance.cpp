#include "bridge/detail/own_appearance.h"

#include <QFont>
#include <QMutexLocker>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "bridge/detail/annotation_appearance.h"
#include "bridge/detail/dashed_strokes.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/page_image_memory.h"
#include "bridge/detail/painting_thread.h"

namespace pelmar::detail {

namespace {

QString read_string(FPDF_ANNOTATION annot, const char* key) {
    return read_utf16([annot, key](void* buffer, unsigned long bytes) {
        return FPDFAnnot_GetStringValue(annot, key, static_cast<FPDF_WCHAR*>(buffer), bytes);
    });
}

// The engine answers a missing colour entry with a made-up default, so the entry itself must be there.
QColor read_colour(FPDF_ANNOTATION annot, FPDFANNOT_COLORTYPE type, const char* key) {
    unsigned int r = 0, g = 0, b = 0, a = 255;
    if (!FPDFAnnot_HasKey(annot, key) || !FPDFAnnot_GetColor(annot, type, &r, &g, &b, &a)) return {};
    return QColor(int(r), int(g), int(b));
}

// A frame whose x runs right and y down in points from the top-left corner of `rect` (page space), mapped to
// the device: text and icons are laid out in it.
QTransform box_frame(const QRectF& rect, const QTransform& page_to_device) {
    return QTransform(1, 0, 0, -1, rect.left(), rect.top() + rect.height()) * page_to_device;
}

QPen stroke_pen(const QColor& colour, double width) {
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// `pen` dashed by `dashes` (lengths in the painter's units, as other viewers take them from the file), which
// `pen` counts in units of its width; an odd list repeats, as a dash array does.
QPen dashed(QPen pen, const QList<double>& dashes, double length_scale = 1.0) {
    const double width = pen.widthF();
    if (dashes.isEmpty() || width <= 0) return pen;
    QList<qreal> pattern;
    for (int round = 0; round < (dashes.size() % 2 == 1 ? 2 : 1); ++round)
        for (double d : dashes) pattern.append(std::max(d * length_scale / width, 1e-3));
    pen.setDashPattern(pattern);
    return pen;
}

// `path` (under the painter's transform) stroked with `a`'s width and dashes, in device pixels, when it is
// dashed: other viewers' dashes are drawn as they draw them (detail/dashed_strokes.h), not by Qt's pen. `box`
// (under the same transform; null for none) is the box of the appearance other viewers build for it, which
// they draw it inside.
std::optional<DashedStroke> sampled_dashes(const QPainter& painter, const QPainterPath& path,
                                           const OwnDrawn& a, const QRectF& box = QRectF()) {
    if (a.dashes.isEmpty() || a.width <= 0) return std::nullopt;
    const QTransform device = painter.transform();
    const double scale = std::sqrt(std::abs(device.determinant()));
    DashedStroke stroke{device.map(path), a.width * scale, {}, box.isNull() ? QRectF() : device.mapRect(box)};
    for (double d : a.dashes) stroke.dashes.append(d * scale);
    if (!drawn_as_sampled(stroke)) return std::nullopt;
    return stroke;
}

// Fills `path` with the painter's brush, then paints `stroke` in `ink` over it.
void fill_then_stroke_sampled(QPainter& painter, const QPainterPath& path, const DashedStroke& stroke,
                              const QColor& ink) {
    if (painter.brush().style() != Qt::NoBrush) {
        const QPen pen = painter.pen();
        painter.setPen(Qt::NoPen);
        painter.drawPath(path);
        painter.setPen(pen);
    }
    paint_dashed_stroke(painter, stroke, ink);
}

// A font of `size` points in the painter's frame (the device's dots per inch undone).
QFont sized_font(const QPainter& painter, const QString& family, double size) {
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    font.setPointSizeF(std::max(size, 0.5) * 72.0 / std::max(dpi, 1));
    return font;
}

// Draws `text` with its baseline starting at `origin` (in the painter's frame) in `font`. Qt builds a page's
// glyphs anew for every scaling of the painter, and a step of zoom is a scaling not drawn before: under a
// plain scaling the text is drawn unscaled, at the font's device size rounded to a quarter pixel, so a step
// of zoom reuses the glyphs of a near one. The baseline's start stays exact; the line's length differs from
// the scaled drawing's by less than the rounding's share of it (under 1 percent, a pixel on a long line).
void draw_text_line(QPainter& painter, const QFont& font, const QPointF& origin, const QString& text) {
    const QTransform t = painter.transform();
    const bool plain_scaling = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 &&
                               std::abs(t.m11() - t.m22()) <= 0.01 * t.m22();
    if (!plain_scaling || font.pointSizeF() <= 0) {
        painter.setFont(font);
        painter.drawText(origin, text);
        return;
    }
    // The font's size counts the device's dots per inch (sized_font).
    const double dots = painter.device() ? std::max(painter.device()->logicalDpiY(), 1) / 72.0 : 1.0;
    const double pixels = font.pointSizeF() * dots * t.m22();
    const double rounded = std::max(std::round(pixels * 4) / 4, 0.25);
    QFont device_font(font);
    device_font.setPointSizeF(rounded / dots);
    painter.save();
    painter.resetTransform();
    painter.setFont(device_font);
    painter.drawText(t.map(origin), text);
    painter.restore();
}

// The lines of `text` broken at its own line breaks and wrapped at word boundaries within `width`.
QStringList wrapped_lines(const QString& text, const QFontMetricsF& metrics, double width) {
    QStringList out;
    const QStringList paragraphs = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                       .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                                       .split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
                out.append(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        out.append(line);
    }
    return out;
}

bool can_draw_text();

// The frame of a `w` x `h` text box inside its border of width `border` (x right, y down), starting at its
// lower left corner and running right, as other viewers build it: a dashed border's dashes start there.
QPainterPath box_frame_from_lower_left(double w, double h, double border) {
    const double b = border / 2;
    QPainterPath frame(QPointF(b, h - b));
    frame.lineTo(w - b, h - b);
    frame.lineTo(w - b, b);
    frame.lineTo(b, b);
    frame.closeSubpath();
    return frame;
}

// A text box as other viewers build its missing appearance: a border of its width and dashes in the text
// colour, its /C (if any) as background, and the text from the top-left corner, inside a margin of twice the
// border.
void paint_free_text(QPainter& painter, const OwnDrawn& a) {
    const double w = a.rect.width(), h = a.rect.height();
    const double border = std::max(a.width, 0.0);
    if (border > 0 || a.color.isValid()) {
        painter.setPen(border > 0 ? stroke_pen(a.text_color, border) : QPen(Qt::NoPen));
        painter.setBrush(a.color.isValid() ? QBrush(a.color) : QBrush(Qt::NoBrush));
        const QPainterPath frame = box_frame_from_lower_left(w, h, border);
        if (const std::optional<DashedStroke> sampled =
                border > 0 ? sampled_dashes(painter, frame, a, QRectF(0, 0, w, h)) : std::nullopt)
            fill_then_stroke_sampled(painter, frame, *sampled, a.text_color);
        else
            painter.drawPath(frame);
    }
    if (a.contents.isEmpty() || !can_draw_text()) return;
    const double margin = 2 * border;
    const QRectF inner(margin, margin, w - 2 * margin, h - 2 * margin);
    if (inner.width() <= 0 || inner.height() <= 0) return;
    const QFont font = sized_font(painter, QStringLiteral("Helvetica"), a.font_size);
    const QFontMetricsF metrics(font, painter.device());
    painter.setClipRect(inner, Qt::IntersectClip);
    painter.setPen(a.text_color);
    // The first baseline where other viewers put it: a line's height and a fifth below the margin.
    double baseline = margin + 1.2 * a.font_size;
    for (const QString& line : wrapped_lines(a.contents, metrics, inner.width())) {
        if (baseline - a.font_size > inner.bottom()) break;
        draw_text_line(painter, font, QPointF(margin, baseline), line);
        baseline += a.font_size;
    }
}

// Text needs the application's font database, which exists only beside a QGuiApplication (a command-line use
// of the bridge draws its text boxes and stamps without their text).
bool can_draw_text() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// "NotApproved" as "Not Approved".
QString spaced_name(const QString& name) {
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        if (i > 0 && name[i].isUpper() && name[i - 1].isLower()) out += QLatin1Char(' ');
        out += name[i];
    }
    return out;
}

// A stamp without appearance shows its name in a rounded frame, the way viewers draw the standard stamps:
// red for the refusing and secret ones, dark blue-green for the others, the file's colour for a name of its
// own.
void paint_stamp(QPainter& painter, const OwnDrawn& a) {
    static const QStringList standard{"Approved", "Experimental", "NotApproved", "AsIs", "Expired",
                                      "NotForPublicRelease", "Confidential", "Final", "Sold", "Departmental",
                                      "ForComment", "TopSecret", "Draft", "ForPublicRelease"};
    static const QStringList red{"NotApproved", "Expired", "NotForPublicRelease", "Confidential", "TopSecret"};
    const QString name = a.name.isEmpty() ? QStringLiteral("Draft") : a.name;
    QColor colour(0, 76, 110);
    if (red.contains(name)) colour = QColor(150, 20, 20);
    else if (!standard.contains(name) && a.color.isValid()) colour = a.color;
    const double w = a.rect.width(), h = a.rect.height();
    const double line = std::max(std::min(w, h) / 14.0, 0.5);
    painter.setPen(stroke_pen(colour, line));
    painter.setBrush(Qt::NoBrush);
    const QRectF frame(line, line, w - 2 * line, h - 2 * line);
    painter.drawRoundedRect(frame, 3 * line, 3 * line);
    if (!can_draw_text()) return;
    const QString label = spaced_name(name);
    QFont font = sized_font(painter, QStringLiteral("Helvetica"), h * 0.62);
    QFontMetricsF metrics(font, painter.device());
    const double room = frame.width() * 0.9;
    double advance = metrics.horizontalAdvance(label);
    if (advance > room) {
        font.setStretch(std::max(int(100 * room / advance), 1));
        metrics = QFontMetricsF(font, painter.device());
        advance = metrics.horizontalAdvance(label);
    }
    painter.setPen(colour);
    const double x = frame.center().x() - advance / 2;
    const double y = frame.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    draw_text_line(painter, font, QPointF(x, y), label);
}

// An insertion mark filling the rectangle: a peak at the top middle over a hollowed base.
void paint_caret(QPainter& painter, const OwnDrawn& a) {
    const double w = a.rect.width(), h = a.rect.height();
    QPainterPath path(QPointF(0, h));
    path.cubicTo(QPointF(w * 0.35, h * 0.8), QPointF(w * 0.45, h * 0.4), QPointF(w / 2, 0));
    path.cubicTo(QPointF(w * 0.55, h * 0.4), QPointF(w * 0.65, h * 0.8), QPointF(w, h));
    path.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(a.color.isValid() ? a.color : QColor(0, 0, 0));
    painter.drawPath(path);
}

// The attachment icon: a rounded tile in the annotation's colour carrying a pin (or, for "Paperclip", a clip).
void paint_attachment(QPainter& painter, const OwnDrawn& a) {
    const double w = a.rect.width(), h = a.rect.height();
    const double s = std::min(w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(a.color.isValid() ? a.color : QColor(0, 0, 0));
    painter.drawRoundedRect(QRectF(0, 0, w, h), s * 0.15, s * 0.15);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(QColor(200, 200, 200)), s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (a.name == QLatin1String("Paperclip")) {
        QPainterPath clip(QPointF(w * 0.35, h * 0.7));
        clip.lineTo(w * 0.35, h * 0.25);
        clip.arcTo(QRectF(w * 0.35, h * 0.15, w * 0.3, h * 0.2), 180, -180);
        clip.lineTo(w * 0.65, h * 0.8);
        painter.drawPath(clip);
        return;
    }
    painter.drawLine(QPointF(w * 0.25, h * 0.8), QPointF(w * 0.5, h * 0.5));
    painter.drawPolygon(QPolygonF({QPointF(w * 0.45, h * 0.3), QPointF(w * 0.7, h * 0.55),
                                   QPointF(w * 0.75, h * 0.25)}));
}

// A line ending drawn at distance `at` along an end segment whose frame puts the segment on the x axis, with
// `size` its signed length (negative at the first point, so the shape turns inwards there): closed shapes take
// the interior colour, arrows' wings stand back 30 degrees from the line, the reversed arrows open outwards.
struct EndingShape {
    QPainterPath path;
    bool closed = false;
};

EndingShape ending_shape(LineEnding ending, double at, double size) {
    const double half = size / 2;
    const double wing = std::tan(M_PI / 6) * size;
    EndingShape shape;
    QPainterPath& p = shape.path;
    switch (ending) {
        case LineEnding::Square:
            p.addPolygon(QPolygonF({QPointF(at, half), QPointF(at - size, half), QPointF(at - size, -half),
                                    QPointF(at, -half)}));
            p.closeSubpath();
            shape.closed = true;
            break;
        case LineEnding::Circle:
            p.addEllipse(QPointF(at - half, 0), std::abs(half), std::abs(half));
            shape.closed = true;
            break;
        case LineEnding::Diamond:
            p.addPolygon(QPolygonF({QPointF(at, 0), QPointF(at - half, half), QPointF(at - size, 0),
                                    QPointF(at - half, -half)}));
            p.closeSubpath();
            shape.closed = true;
            break;
        case LineEnding::OpenArrow:
        case LineEnding::ClosedArrow:
        case LineEnding::ROpenArrow:
        case LineEnding::RClosedArrow: {
            const bool reversed = ending == LineEnding::ROpenArrow || ending == LineEnding::RClosedArrow;
            const double back = reversed ? -size : size;
            p.moveTo(at - back, wing);
            p.lineTo(at, 0);
            p.lineTo(at - back, -wing);
            shape.closed = ending == LineEnding::ClosedArrow || ending == LineEnding::RClosedArrow;
            if (shape.closed) p.closeSubpath();
            break;
        }
        case LineEnding::Butt:
            p.moveTo(at, half);
            p.lineTo(at, -half);
            break;
        case LineEnding::Slash: {
            const double lean = std::cos(M_PI / 3) * half;
            p.moveTo(at - lean, -half);
            p.lineTo(at + lean, half);
            break;
        }
        case LineEnding::None:
            break;
    }
    return shape;
}

// Device widths below this are adjusted to whole pixels.
constexpr double kThinStroke = 2.0;

// How far the line stops short of its end for an ending that covers the end itself.
double shortening(LineEnding ending, double size) {
    switch (ending) {
        case LineEnding::Square:
        case LineEnding::Circle:
        case LineEnding::Diamond:
        case LineEnding::ClosedArrow:
            return size;
        default:
            return 0;
    }
}

// The frame of the segment from `from` to `to`: x along it from `from`, y to its left.
QTransform segment_frame(QPointF from, QPointF to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0) return QTransform::fromTranslate(from.x(), from.y());
    const double c = d.x() / length, s = d.y() / length;
    return QTransform(c, s, -s, c, from.x(), from.y());
}

double segment_length(QPointF from, QPointF to) {
    return std::hypot(to.x() - from.x(), to.y() - from.y());
}

// A Line or PolyLine through its points, with its endings six times its width long (at most half the end
// segment), the line stopping where a closed ending begins.
void paint_open_path(QPainter& painter, const OwnDrawn& a, const QColor& ink) {
    const QList<QPointF>& pts = a.points;
    const int n = int(pts.size());
    const double first_length = segment_length(pts[0], pts[1]);
    const double last_length = segment_length(pts[n - 2], pts[n - 1]);
    const double first_size = std::min(6 * a.width, first_length / 2);
    const double last_size = std::min(6 * a.width, last_length / 2);
    const QTransform first_frame = segment_frame(pts[0], pts[1]);
    const QTransform last_frame = segment_frame(pts[n - 2], pts[n - 1]);
    QPen pen = dashed(stroke_pen(ink, a.width), a.dashes);
    pen.setMiterLimit(5);  // other viewers' ten, counted from the join's middle
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPolygonF body(pts);
    body[0] = first_frame.map(QPointF(shortening(a.start, first_size), 0));
    body[n - 1] = last_frame.map(QPointF(last_length - shortening(a.end, last_size), 0));
    const QTransform device = painter.transform();
    const double device_width = a.width * std::sqrt(std::abs(device.determinant()));
    // A stroke under two pixels wide has its corners in the middle of whole pixels and is one pixel wide at
    // least, as other viewers adjust thin strokes: a hairline between two rows would show as two pale ones.
    const bool thin = device_width < kThinStroke;
    const QPen thin_pen = dashed(stroke_pen(ink, std::max(std::round(device_width), 1.0)), a.dashes,
                                 std::sqrt(std::abs(device.determinant())));
    // A dashed body or ending (page space) is drawn as other viewers draw dashes; false for a solid one.
    auto drawn_dashed = [&](const QPainterPath& path) {
        const std::optional<DashedStroke> sampled = sampled_dashes(painter, path, a);
        if (sampled) fill_then_stroke_sampled(painter, path, *sampled, ink);
        return sampled.has_value();
    };
    auto draw_adjusted = [&](QPainterPath path, bool straight) {
        if (drawn_dashed(path)) return;
        path = device.map(path);
        if (straight) {
            for (int i = 0; i < path.elementCount(); ++i) {
                const QPainterPath::Element e = path.elementAt(i);
                path.setElementPositionAt(i, std::floor(e.x) + 0.5, std::floor(e.y) + 0.5);
            }
        }
        painter.resetTransform();
        painter.setPen(thin_pen);
        painter.drawPath(path);
        painter.setTransform(device);
        painter.setPen(pen);
    };
    QPainterPath body_path;
    body_path.addPolygon(body);
    if (thin)
        draw_adjusted(body_path, true);
    else if (!drawn_dashed(body_path)) {
        if (n == 2)
            painter.drawLine(body[0], body[1]);  // Qt strokes a single segment without building its outline
        else
            painter.drawPolyline(body);
    }
    auto draw_ending = [&](LineEnding ending, const QTransform& frame, double at, double size) {
        if (ending == LineEnding::None) return;
        const EndingShape shape = ending_shape(ending, at, size);
        painter.setBrush(shape.closed && a.interior.isValid() ? QBrush(a.interior) : QBrush(Qt::NoBrush));
        if (thin) {
            draw_adjusted(frame.map(shape.path), ending != LineEnding::Circle);
        } else if (!drawn_dashed(frame.map(shape.path))) {
            painter.setTransform(frame * device);
            painter.drawPath(shape.path);
            painter.setTransform(device);
        }
    };
    draw_ending(a.start, first_frame, 0, -first_size);
    draw_ending(a.end, last_frame, last_length, last_size);
}

// A Square, Circle or Ink with a dashed stroke, built as other viewers build its missing appearance, so that
// the dashes fall where theirs do: the square's frame and the circle's ellipse lie inside /Rect by half the
// width, the frame starting at its lower left corner and running right, the ellipse (four Bezier quarters)
// starting at its right end and running up; each ink stroke is dashed from its own first point. A square or
// circle with /IC is filled with it.
void paint_engine_kind(QPainter& painter, const OwnDrawn& a, const QColor& ink) {
    QPen pen = a.width > 0 ? dashed(stroke_pen(ink, a.width), a.dashes) : QPen(Qt::NoPen);
    painter.setPen(pen);
    if (a.subtype == FPDF_ANNOT_INK) {
        painter.setBrush(Qt::NoBrush);
        if (a.width <= 0) return;
        for (const QList<QPointF>& stroke : a.strokes) {
            if (stroke.size() < 2) continue;
            QPainterPath path;
            path.addPolygon(QPolygonF(stroke));
            if (const std::optional<DashedStroke> sampled = sampled_dashes(painter, path, a))
                paint_dashed_stroke(painter, *sampled, ink);
            else
                painter.drawPolyline(QPolygonF(stroke));
        }
        return;
    }
    const double b = std::max(a.width, 0.0) / 2;
    const QRectF r = a.rect.adjusted(b, b, -b, -b);  // page space: top() is the lower edge
    if (r.width() < 0 || r.height() < 0) return;
    painter.setBrush(a.interior.isValid() ? QBrush(a.interior) : QBrush(Qt::NoBrush));
    QPainterPath path;
    if (a.subtype == FPDF_ANNOT_SQUARE) {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
        path.closeSubpath();
    } else {
        // The control points of a quarter ellipse stand this share of its radius away from its ends.
        constexpr double kQuarter = 0.55228475;
        const QPointF c = r.center();
        const double rx = r.width() / 2, ry = r.height() / 2, kx = kQuarter * rx, ky = kQuarter * ry;
        path.moveTo(c.x() + rx, c.y());
        path.cubicTo(c.x() + rx, c.y() + ky, c.x() + kx, c.y() + ry, c.x(), c.y() + ry);
        path.cubicTo(c.x() - kx, c.y() + ry, c.x() - rx, c.y() + ky, c.x() - rx, c.y());
        path.cubicTo(c.x() - rx, c.y() - ky, c.x() - kx, c.y() - ry, c.x(), c.y() - ry);
        path.cubicTo(c.x() + kx, c.y() - ry, c.x() + rx, c.y() - ky, c.x() + rx, c.y());
        path.closeSubpath();
    }
    // Their appearance's box is /Rect.
    if (const std::optional<DashedStroke> sampled = sampled_dashes(painter, path, a, a.rect))
        fill_then_stroke_sampled(painter, path, *sampled, ink);
    else
        painter.drawPath(path);
}

// A number for a content stream: up to three decimals, no trailing zeros.
QByteArray stream_number(double v) {
    QByteArray text = QByteArray::number(std::abs(v) < 0.0005 ? 0.0 : v, 'f', 3);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text;
}

QByteArray stream_colour(const QColor& c, const char* op) {
    return stream_number(c.redF()) + ' ' + stream_number(c.greenF()) + ' ' + stream_number(c.blueF()) + ' ' +
           op + '\n';
}

// `path` as path-building operators, each point placed by `place`.
template <typename Place>
QByteArray stream_path(const QPainterPath& path, Place place) {
    QByteArray out;
    const auto point = [&](const QPointF& p) {
        const QPointF at = place(p);
        return stream_number(at.x()) + ' ' + stream_number(at.y());
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            out += point(e) + " m\n";
        } else if (e.isLineTo()) {
            out += point(e) + " l\n";
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            out +=
                point(e) + ' ' + point(path.elementAt(i + 1)) + ' ' + point(path.elementAt(i + 2)) + " c\n";
            i += 2;
        }
    }
    return out;
}

// The content of a text box's appearance drawn from `a`, in the font `family` (bold, italic) its /DA names.
QByteArray free_text_content(const OwnDrawn& a, const QString& family, bool bold, bool italic) {
    const QRectF r = a.rect.normalized();
    const double w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return {};
    QByteArray out;
    const double border = std::max(a.width, 0.0);
    if (a.color.isValid())
        out += stream_colour(a.color, "rg") + stream_number(r.left()) + ' ' + stream_number(r.top()) + ' ' +
               stream_number(w) + ' ' + stream_number(h) + " re f\n";
    if (border > 0)
        out += stream_colour(a.text_color, "RG") + stream_number(border) + " w " +
               stream_number(r.left() + border / 2) + ' ' + stream_number(r.top() + border / 2) + ' ' +
               stream_number(w - border) + ' ' + stream_number(h - border) + " re S\n";
    if (a.contents.isEmpty() || !can_draw_text()) return out;
    // Laid out as our own painter lays out a text box without an appearance (paint_free_text), in a font of
    // kUnits pixels scaled down to the size, so the outlines keep their precision.
    constexpr int kUnits = 100;
    const double size = std::max(a.font_size, 1.0);
    const double scale = size / kUnits;
    QFont font(family.isEmpty() ? QStringLiteral("Helvetica") : family);
    font.setStyleHint(family.startsWith(QLatin1String("Times"))     ? QFont::Serif
                      : family.startsWith(QLatin1String("Courier")) ? QFont::TypeWriter
                                                                    : QFont::SansSerif);
    font.setPixelSize(kUnits);
    font.setBold(bold);
    font.setItalic(italic);
    const QFontMetricsF metrics(font);
    const double margin = 2 * border;
    const QRectF inner(margin, margin, w - 2 * margin, h - 2 * margin);
    if (inner.width() <= 0 || inner.height() <= 0) return out;
    QByteArray glyphs;
    double baseline = margin + 1.2 * size;
    for (const QString& line : wrapped_lines(a.contents, metrics, inner.width() / scale)) {
        if (baseline - size > inner.bottom()) break;
        QPainterPath outline;
        outline.addText(QPointF(0, 0), font, line);
        // Frame of the box: x right, y down from the top-left corner, in points; the page's y runs up.
        const double left = r.left() + margin, top = r.bottom() - baseline;
        glyphs += stream_path(
            outline, [&](const QPointF& p) { return QPointF(left + p.x() * scale, top - p.y() * scale); });
        baseline += size;
    }
    if (glyphs.isEmpty()) return out;
    // The glyphs are filled shapes of the text colour, clipped to the box inside its margin: no font resource
    // is needed, so every viewer draws them alike.
    out += "q " + stream_number(r.left() + inner.left()) + ' ' + stream_number(r.top() + inner.top()) + ' ' +
           stream_number(inner.width()) + ' ' + stream_number(inner.height()) + " re W n\n" +
           stream_colour(a.text_color, "rg") + glyphs + "f\nQ\n";
    return out;
}

}  // namespace

QByteArray free_text_appearance(FPDF_ANNOTATION annot) {
    const std::optional<OwnDrawn> a = read_own_drawn(annot, FPDF_ANNOT_FREETEXT);
    if (!a) return {};
    const std::optional<DefaultAppearance> da = read_default_appearance(read_string(annot, "DA"));
    return free_text_content(*a, da ? da->family : QString(), da && da->bold, da && da->italic);
}

bool annotation_shows(int flags, bool printing) {
    if (flags & kAnnotHidden) return false;
    return printing ? (flags & kAnnotPrint) != 0 : (flags & kAnnotNoView) == 0;
}

bool painted_without_appearance(int subtype) {
    switch (subtype) {
        case FPDF_ANNOT_LINE:
        case FPDF_ANNOT_POLYGON:
        case FPDF_ANNOT_POLYLINE:
        case FPDF_ANNOT_STAMP:
        case FPDF_ANNOT_CARET:
        case FPDF_ANNOT_FILEATTACHMENT:
        case FPDF_ANNOT_FREETEXT:
            return true;
        default:
            return false;
    }
}

void parse_default_appearance(const QString& da, double& size, QColor& color) {
    static const QRegularExpression tf(QStringLiteral("([0-9.]+)\\s+Tf(?:\\s|$)"));
    static const QRegularExpression rgb(
        QStringLiteral("(?:^|\\s)([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+rg(?:\\s|$)"));
    static const QRegularExpression gray(QStringLiteral("(?:^|\\s)([0-9.]+)\\s+g(?:\\s|$)"));
    static const QRegularExpression cmyk(
        QStringLiteral("(?:^|\\s)([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+k(?:\\s|$)"));
    auto unit = [](const QString& text) { return std::clamp(text.toDouble(), 0.0, 1.0); };
    if (const QRegularExpressionMatch m = tf.match(da); m.hasMatch() && m.captured(1).toDouble() > 0)
        size = m.captured(1).toDouble();
    if (const QRegularExpressionMatch m = rgb.match(da); m.hasMatch()) {
        color = QColor::fromRgbF(float(unit(m.captured(1))), float(unit(m.captured(2))), float(unit(m.captured(3))));
    } else if (const QRegularExpressionMatch g = gray.match(da); g.hasMatch()) {
        const float v = float(unit(g.captured(1)));
        color = QColor::fromRgbF(v, v, v);
    } else if (const QRegularExpressionMatch k = cmyk.match(da); k.hasMatch()) {
        color = QColor::fromCmykF(float(unit(k.captured(1))), float(unit(k.captured(2))), float(unit(k.captured(3))),
                                  float(unit(k.captured(4))))
                    .toRgb();
    }
}

std::optional<OwnDrawn> read_own_drawn(FPDF_ANNOTATION annot, int subtype,
                                       const std::optional<QRectF>& placed_from) {
    FS_RECTF r{};
    if (!FPDFAnnot_GetRect(annot, &r)) return std::nullopt;
    OwnDrawn a;
    a.subtype = subtype;
    a.rect = QRectF(QPointF(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                    QPointF(std::max(r.left, r.right), std::max(r.top, r.bottom)));
    a.color = read_colour(annot, FPDFANNOT_COLORTYPE_Color, "C");
    a.interior = read_colour(annot, FPDFANNOT_COLORTYPE_InteriorColor, "IC");
    float opacity = 1;
    if (FPDFAnnot_HasKey(annot, "CA") && FPDFAnnot_GetNumberValue(annot, "CA", &opacity))
        a.opacity = std::clamp(double(opacity), 0.0, 1.0);
    float radius_h = 0, radius_v = 0, border = 1;
    if (FPDFAnnot_HasKey(annot, "Border") && FPDFAnnot_GetBorder(annot, &radius_h, &radius_v, &border))
        a.width = border;
    if (subtype == FPDF_ANNOT_LINE) {
        FS_POINTF start{}, end{};
        if (FPDFAnnot_GetLine(annot, &start, &end)) a.points = {QPointF(start.x, start.y), QPointF(end.x, end.y)};
    } else if (subtype == FPDF_ANNOT_POLYGON || subtype == FPDF_ANNOT_POLYLINE) {
        const unsigned long count = FPDFAnnot_GetVertices(annot, nullptr, 0);
        QVector<FS_POINTF> buffer(qsizetype(count), FS_POINTF{0, 0});
        if (count > 0 && FPDFAnnot_GetVertices(annot, buffer.data(), count) == count)
            for (const FS_POINTF& p : buffer) a.points.append(QPointF(p.x, p.y));
    }
    // A line or polygon our editing moved stands where its rectangle went; the engine still reads its old points.
    a.points = placed_points(annot, placed_from, a.points);
    if (subtype == FPDF_ANNOT_INK) a.strokes = ink_strokes(annot);
    if (subtype == FPDF_ANNOT_FREETEXT) {
        a.contents = read_string(annot, "Contents");
        parse_default_appearance(read_string(annot, "DA"), a.font_size, a.text_color);
    }
    if (subtype == FPDF_ANNOT_STAMP || subtype == FPDF_ANNOT_FILEATTACHMENT) a.name = read_string(annot, "Name");
    if (FPDFAnnot_HasKey(annot, "LE") || FPDFAnnot_HasKey(annot, "BS") || FPDFAnnot_HasKey(annot, "Border")) {
        a.styled_in_file = true;
        a.unique_name = read_string(annot, "NM");
    }
    return a;
}

void apply_style(OwnDrawn& a, const AnnotationStyle& style) {
    if (style.width) a.width = *style.width;
    if (style.color.isValid()) a.color = style.color;
    if (style.interior.isValid()) a.interior = style.interior;
    if (a.subtype == FPDF_ANNOT_LINE || a.subtype == FPDF_ANNOT_POLYLINE || a.subtype == FPDF_ANNOT_POLYGON ||
        a.subtype == FPDF_ANNOT_FREETEXT || engine_draws_unless_dashed(a.subtype))
        a.dashes = style.dashes;
    if (a.subtype == FPDF_ANNOT_LINE || a.subtype == FPDF_ANNOT_POLYLINE) {
        a.start = style.start;
        a.end = style.end;
    }
}

void paint_own_drawn(QPainter& painter, const QTransform& page_to_device, const OwnDrawn& a) {
    if (a.rect.width() <= 0 || a.rect.height() <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setOpacity(a.opacity);
    const QColor ink = a.color.isValid() ? a.color : QColor(0, 0, 0);
    switch (a.subtype) {
        case FPDF_ANNOT_LINE:
            if (a.points.size() == 2 && a.width > 0) {
                painter.setTransform(page_to_device);
                paint_open_path(painter, a, ink);
            }
            break;
        case FPDF_ANNOT_POLYLINE:
            if (a.points.size() >= 2 && a.width > 0) {
                painter.setTransform(page_to_device);
                paint_open_path(painter, a, ink);
            }
            break;
        case FPDF_ANNOT_POLYGON:
            if (a.points.size() >= 2) {
                painter.setTransform(page_to_device);
                painter.setPen(a.width > 0 ? dashed(stroke_pen(ink, a.width), a.dashes) : QPen(Qt::NoPen));
                painter.setBrush(a.interior.isValid() ? QBrush(a.interior) : QBrush(Qt::NoBrush));
                QPainterPath outline;
                outline.addPolygon(QPolygonF(a.points));
                outline.closeSubpath();
                if (const std::optional<DashedStroke> sampled = sampled_dashes(painter, outline, a))
                    fill_then_stroke_sampled(painter, outline, *sampled, ink);
                else
                    painter.drawPolygon(QPolygonF(a.points));
            }
            break;
        case FPDF_ANNOT_SQUARE:
        case FPDF_ANNOT_CIRCLE:
        case FPDF_ANNOT_INK:
            painter.setTransform(page_to_device);
            paint_engine_kind(painter, a, ink);
            break;
        case FPDF_ANNOT_FREETEXT:
            painter.setTransform(box_frame(a.rect, page_to_device));
            paint_free_text(painter, a);
            break;
        case FPDF_ANNOT_STAMP:
            painter.setTransform(box_frame(a.rect, page_to_device));
            paint_stamp(painter, a);
            break;
        case FPDF_ANNOT_CARET:
            painter.setTransform(box_frame(a.rect, page_to_device));
            paint_caret(painter, a);
            break;
        case FPDF_ANNOT_FILEATTACHMENT:
            painter.setTransform(box_frame(a.rect, page_to_device));
            paint_attachment(painter, a);
            break;
        default:
            break;
    }
    painter.restore();
}

namespace {

// How far past the points and the rectangle an annotation's painting may reach, in points: a line's endings
// (six widths long, a reversed arrow's outside the end) and miter joins; other shapes half their stroke
// (and a join's miter), boxes and icons stay inside their rectangle. A point more for the antialiasing.
double reach(const OwnDrawn& a) {
    const double w = std::max(a.width, 1.0);
    switch (a.subtype) {
        case FPDF_ANNOT_LINE:
        case FPDF_ANNOT_POLYLINE:
            return 7 * w + 1;
        case FPDF_ANNOT_POLYGON:
        case FPDF_ANNOT_INK:
            return 2 * w + 1;
        default:
            return w + 1;
    }
}

// The page-space area `a`'s painting stays within.
QRectF painted_area(const OwnDrawn& a) {
    QRectF area = a.rect;
    for (const QPointF& p : a.points) area |= QRectF(p, QSizeF(0, 0));
    for (const QList<QPointF>& stroke : a.strokes)
        for (const QPointF& p : stroke) area |= QRectF(p, QSizeF(0, 0));
    const double m = reach(a);
    return area.adjusted(-m, -m, m, m);
}

// Appends to a key the bytes of plain values, and lists and strings after their length, so no two
// different sequences of values give the same key. A stream writer costs a device and a call per value: a
// page's first drawing at a size made a key for every annotation.
class KeyWriter {
public:
    explicit KeyWriter(QByteArray& key) : key_(key) {}
    template <typename T>
    KeyWriter& operator<<(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        key_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    KeyWriter& operator<<(const QRectF& r) { return *this << r.x() << r.y() << r.width() << r.height(); }
    KeyWriter& operator<<(const QPointF& p) { return *this << p.x() << p.y(); }
    KeyWriter& operator<<(const QColor& c) { return *this << int(c.spec()) << c.rgba64(); }
    KeyWriter& operator<<(const QString& text) {
        *this << text.size();
        key_.append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
        return *this;
    }
    template <typename T>
    KeyWriter& operator<<(const QList<T>& list) {
        *this << list.size();
        for (const T& item : list) *this << item;
        return *this;
    }

private:
    QByteArray& key_;
};

// Everything paint_own_drawn reads of `a`, and the mapping (its whole-pixel shift left out).
QByteArray painting_key(const OwnDrawn& a, const QTransform& t) {
    QByteArray key;
    key.reserve(256);
    KeyWriter out(key);
    out << a.subtype << a.rect << a.color << a.interior << a.opacity << a.width << a.points << a.strokes
        << int(a.start) << int(a.end) << a.dashes << a.contents << a.name << a.font_size << a.text_color;
    out << t.m11() << t.m12() << t.m21() << t.m22() << (t.dx() - std::floor(t.dx())) << (t.dy() - std::floor(t.dy()));
    return key;
}

// Images larger than this are painted straight onto the page each time (a huge stamp at a high zoom).
constexpr qint64 kLargestKept = 8ll << 20;
// How many annotations drawn once are remembered.
constexpr qsizetype kSeenLimit = 4096;

// `a` painted alone onto a clear picture of `area` (device pixels), placed at whole pixels: the mapping's
// fraction of a pixel stays in its painting.
QImage painted_picture(const OwnDrawn& a, const QTransform& page_to_device, const QRect& area) {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    QPainter own(&image);
    paint_own_drawn(own, page_to_device * QTransform::fromTranslate(-area.x(), -area.y()), a);
    return image;
}

// The same painted on `sheet`'s rows from its `row` on, cut to them; the picture shows that part of the
// sheet.
QImage painted_on_sheet(const OwnDrawn& a, const QTransform& page_to_device, const QRect& area,
                        const OwnSheet& sheet) {
    const QRect part(0, sheet.row, area.width(), area.height());
    uchar* first = sheet.bits + qsizetype(sheet.row) * sheet.stride;
    for (int y = 0; y < part.height(); ++y)
        std::memset(first + y * sheet.stride, 0, std::size_t(part.width()) * 4);
    QPainter& painter = *sheet.painter;
    painter.save();
    painter.setClipRect(part);
    paint_own_drawn(painter, page_to_device * QTransform::fromTranslate(-area.x(), sheet.row - area.y()), a);
    painter.restore();
    return QImage(static_cast<const uchar*>(first), part.width(), part.height(), sheet.stride,
                  QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

OwnPlace OwnDrawnCache::place(const QTransform& page_to_device, const QRect& device, const OwnDrawn& a) {
    OwnPlace out;
    out.area = page_to_device.mapRect(painted_area(a)).toAlignedRect();
    out.shows = out.area.intersects(device);
    if (!out.shows) return out;
    out.straight = qint64(out.area.width()) * out.area.height() * 4 > kLargestKept;
    if (!out.straight) out.key = painting_key(a, page_to_device);
    return out;
}

void OwnDrawnCache::paint(QPainter& painter, const QTransform& page_to_device, const OwnDrawn& a) {
    const QRect device = painter.device() ? QRect(0, 0, painter.device()->width(), painter.device()->height())
                                          : QRect();
    paint(painter, place(page_to_device, device, a), page_to_device, a);
}

void OwnDrawnCache::paint(QPainter& painter, const OwnPlace& place, const QTransform& page_to_device,
                          const OwnDrawn& a) {
    if (!place.shows) return;
    if (place.straight) {
        paint_own_drawn(painter, page_to_device, a);
        return;
    }
    bool first = false;
    QImage image = kept(place.key, first);
    // An annotation is kept from its second drawing on: a page drawn once at a scale (a step of zoom) is
    // painted straight, with nothing kept.
    if (first) {
        paint_own_drawn(painter, page_to_device, a);
        return;
    }
    if (image.isNull()) {
        image = painted_picture(a, page_to_device, place.area);
        if (image.isNull()) return;
        keep(place.key, image);
    }
    painter.drawImage(place.area.topLeft(), image);
}

OwnLayer OwnDrawnCache::layer(const OwnPlace& place, const QTransform& page_to_device, const OwnDrawn& a,
                              const OwnSheet* sheet) {
    OwnLayer out;
    if (!place.shows) return out;
    out.at = place.area.topLeft();
    if (place.straight) {
        out.straight = true;
        return out;
    }
    bool first = false;
    out.image = kept(place.key, first);
    if (out.image.isNull()) {
        out.image = sheet ? painted_on_sheet(a, page_to_device, place.area, *sheet)
                          : painted_picture(a, page_to_device, place.area);
        if (!first && !out.image.isNull()) keep(place.key, sheet ? out.image.copy() : out.image);
    }
    return out;
}

QImage OwnDrawnCache::find(const OwnPlace& place) {
    if (place.key.isEmpty()) return {};
    QMutexLocker lock(&mutex_);
    return images_.value(place.key);
}

QImage OwnDrawnCache::kept(const QByteArray& key, bool& first) {
    QMutexLocker lock(&mutex_);
    const QImage image = images_.value(key);
    first = image.isNull() && !seen_.contains(key);
    if (first) {
        if (seen_.size() >= kSeenLimit) seen_.clear();
        seen_.insert(key);
    }
    return image;
}

void OwnDrawnCache::keep(const QByteArray& key, const QImage& image) {
    QMutexLocker lock(&mutex_);
    if (images_.contains(key)) return;
    images_.insert(key, image);
    order_.push_back(key);
    bytes_ += qint64(image.width()) * image.height() * 4;
    while (bytes_ > budget_ && !order_.empty()) {
        const QImage gone = images_.take(order_.front());
        bytes_ -= qint64(gone.width()) * gone.height() * 4;
        order_.pop_front();
    }
}

void OwnDrawnCache::clear() {
    QMutexLocker lock(&mutex_);
    seen_.clear();
    images_.clear();
    order_.clear();
    bytes_ = 0;
}

}  // namespace pelmar::detail

namespace pelmar::detail {

struct OwnLayers::Shared {
    // What becomes of each annotation: free, taken by one thread, or its layer done (by the other thread, or
    // found kept before either began).
    enum State : int { kFree, kTaken, kDone };

    std::shared_ptr<OwnDrawnCache> cache;
    QList<OwnDrawn> annotations;
    QList<OwnPlace> places;
    QTransform to_device;
    // One picture for every annotation the other thread may paint, each at its rows (from `rows`, -1 for
    // none), painted by one painter: a picture and a painter each, made on the other thread and let go on
    // this one, cost this thread more to let go than the other saves by painting them. Its memory is kept
    // for the next page. Null when there was no memory for it.
    QImage sheet;
    uchar* sheet_bits = nullptr;
    QList<int> rows;
    QList<OwnLayer> layers;  // layers[i] is read only once states[i] is kDone; they may show the sheet
    std::unique_ptr<std::atomic<int>[]> states;

    // Lays out the sheet for the annotations not done yet.
    void make_sheet() {
        int width = 0, height = 0;
        rows.fill(-1, annotations.size());
        for (qsizetype i = 0; i < annotations.size(); ++i) {
            const OwnPlace& place = places.at(i);
            if (states[std::size_t(i)].load(std::memory_order_relaxed) == kDone || place.straight) continue;
            rows[i] = height;
            width = std::max(width, place.area.width());
            height += place.area.height();
        }
        if (width == 0 || height == 0) return;
        sheet =
            PageImageMemory::shared().kept_image(QSize(width, height), QImage::Format_ARGB32_Premultiplied);
        if (!sheet.isNull()) sheet_bits = sheet.bits();
    }

    // Takes `i` if nobody has.
    bool take(qsizetype i) {
        int state = kFree;
        return states[std::size_t(i)].compare_exchange_strong(state, kTaken, std::memory_order_acq_rel);
    }
    // The other thread: paints every annotation nobody took yet, in order.
    void work() {
        QPainter painter;
        if (sheet_bits) painter.begin(&sheet);
        for (qsizetype i = 0; i < annotations.size(); ++i) {
            if (!take(i)) continue;
            const bool on_sheet = painter.isActive() && rows.at(i) >= 0;
            const OwnSheet part{&painter, sheet_bits, sheet.bytesPerLine(), on_sheet ? rows.at(i) : 0};
            layers[i] = cache->layer(places.at(i), to_device, annotations.at(i), on_sheet ? &part : nullptr);
            states[std::size_t(i)].store(kDone, std::memory_order_release);
        }
    }
    // Takes every annotation not begun yet, so the other thread starts no more.
    void take_the_rest() {
        for (qsizetype i = 0; i < annotations.size(); ++i) take(i);
    }
};

OwnLayers::OwnLayers(std::shared_ptr<OwnDrawnCache> cache, QList<OwnDrawn> annotations,
                     const QTransform& page_to_device, const QSize& device, PaintingThread* beside)
    : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.cache = std::move(cache);
    s.annotations = std::move(annotations);
    s.to_device = page_to_device;
    s.layers.resize(s.annotations.size());
    s.places.reserve(s.annotations.size());
    s.states = std::make_unique<std::atomic<int>[]>(std::size_t(s.annotations.size()));
    // What is kept (a page drawn again) or off the image is done already; only the rest is worth a thread.
    bool to_paint = false;
    const QRect whole(QPoint(0, 0), device);
    for (qsizetype i = 0; i < s.annotations.size(); ++i) {
        const OwnDrawn& a = s.annotations.at(i);
        s.places.append(OwnDrawnCache::place(page_to_device, whole, a));
        const OwnPlace& place = s.places.last();
        OwnLayer& layer = s.layers[i];
        if (place.shows && !place.straight) layer.image = s.cache->find(place);
        const bool done = !place.shows || !layer.image.isNull();
        if (done) layer.at = place.area.topLeft();
        s.states[std::size_t(i)].store(done ? Shared::kDone : Shared::kFree, std::memory_order_relaxed);
        to_paint = to_paint || !done;
    }
    // The thread holds what it paints with (the shared state, the cache): it may end after the page and
    // after the bridge.
    if (beside && to_paint && beside->waiting()) s.make_sheet();
    if (beside && to_paint) beside_ = beside->offer([shared = shared_] { shared->work(); });
}

OwnLayers::~OwnLayers() {
    shared_->take_the_rest();
}

void OwnLayers::finish(QPainter& painter) {
    Shared& s = *shared_;
    painter.save();
    painter.resetTransform();
    for (qsizetype i = 0; i < s.annotations.size(); ++i) {
        const OwnDrawn& a = s.annotations.at(i);
        const OwnPlace& place = s.places.at(i);
        // Not begun by the other thread, or being painted there: painted here, as waiting for a thread the
        // machine may have put aside could cost more than the painting.
        if (s.take(i) || s.states[std::size_t(i)].load(std::memory_order_acquire) != Shared::kDone) {
            s.cache->paint(painter, place, s.to_device, a);
            continue;
        }
        const OwnLayer& layer = s.layers.at(i);
        if (layer.straight)
            paint_own_drawn(painter, s.to_device, a);
        else if (!layer.image.isNull())
            painter.drawImage(layer.at, layer.image);
    }
    painter.restore();
}

}  // namespace pelmar::detail
