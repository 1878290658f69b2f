/*
 * Builds the PDF text that draws an annotation, and reads font and colour back out of such text.
 * appearance_content picks the operators for a subtype and assembles them from small helpers, each
 * of which returns a finished piece of stream ending in a newline. default_appearance and
 * read_default_appearance are a pair for /DA strings and have to agree on the short font names.
 * first_colour reads what rgb wrote, both in a /DA and in a content stream, and so depends on the
 * order in which appearance_content emits colours.
 */
#include "bridge/detail/annotation_appearance.h"

#include <QRegularExpression>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "bridge/pdfium/engine_api.h"

namespace pelmar::detail {

namespace {

// Bezier handle length of a quarter ellipse, as a fraction of its radius.
constexpr double kKappa = 0.5522847498;

// Fixed notation with a point in any locale, as PDF does not accept exponents. Trailing zeros go:
// 1.50 becomes "1.5" and 2.00 becomes "2"; the decimal point stops the loop, so 10.00 keeps its
// first zero. A tiny negative such as -0.001 rounds to "-0" and is written as "0".
QByteArray num(double v) {
    // Two decimals are a hundredth of a point: finer than any device draws.
    QByteArray out = QByteArray::number(std::round(v * 100.0) / 100.0, 'f', 2);
    while (out.endsWith('0')) out.chop(1);
    if (out.endsWith('.')) out.chop(1);
    return out == "-0" ? QByteArray("0") : out;
}

// Four decimals, so that a colour read back from the stream is the 8-bit colour that was written.
QByteArray channel(double v) {
    // Channel 100 is written as 0.3922, and first_colour gets 100.01 and rounds to 100; two
    // decimals would give 0.39 and come back as 99.
    QByteArray out = QByteArray::number(std::round(v * 10000.0) / 10000.0, 'f', 4);
    while (out.endsWith('0')) out.chop(1);
    if (out.endsWith('.')) out.chop(1);
    return out;
}

QByteArray rgb(const QColor& c, const char* op) {
    return channel(c.redF()) + ' ' + channel(c.greenF()) + ' ' + channel(c.blueF()) + ' ' + op + '\n';
}

QByteArray point(const QPointF& p, const char* op) {
    return num(p.x()) + ' ' + num(p.y()) + ' ' + op + '\n';
}

QByteArray rect_path(const QRectF& r) {
    return num(r.x()) + ' ' + num(r.y()) + ' ' + num(r.width()) + ' ' + num(r.height()) + " re\n";
}

// Four Bezier quarters, counter-clockwise with y up, starting and ending at the rightmost point. A
// box of 100 by 50 has radii 50 and 25 and handles of about 27.6 and 13.8.
QByteArray ellipse_path(const QRectF& r) {
    const double cx = r.center().x(), cy = r.center().y();
    const double rx = r.width() / 2, ry = r.height() / 2, kx = rx * kKappa, ky = ry * kKappa;
    QByteArray out = point({cx + rx, cy}, "m");
    auto curve = [&out](QPointF a, QPointF b, QPointF c) {
        out += num(a.x()) + ' ' + num(a.y()) + ' ' + num(b.x()) + ' ' + num(b.y()) + ' ' + num(c.x()) + ' ' +
               num(c.y()) + " c\n";
    };
    curve({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curve({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curve({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curve({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    return out;
}

// The rectangle shrunk by half a line width on each side, so a border stays inside the annotation.
QRectF inset(const QRectF& r, double width) {
    // Capped at half of each side so that a thick border cannot turn the box inside out: 10 by 4
    // with width 6 shrinks by 2, to 6 by 0.
    const double d = std::min({width / 2, r.width() / 2, r.height() / 2});
    return r.adjusted(d, d, -d, -d);
}

QByteArray strokes_path(const QList<QList<QPointF>>& strokes) {
    QByteArray out;
    for (const QList<QPointF>& stroke : strokes) {
        // A single point makes no line. If every stroke is skipped the path is empty, and
        // appearance_content then returns nothing.
        if (stroke.size() < 2) continue;
        out += point(stroke.first(), "m");
        for (qsizetype i = 1; i < stroke.size(); ++i) out += point(stroke.at(i), "l");
    }
    return out;
}

QByteArray squiggle_path(const QRectF& r) {
    const double base = r.y() + 0.08 * r.height();
    QByteArray out = point({r.x(), base}, "m");
    int n = 0;
    for (double x = r.x() + 2.5; x <= r.right(); x += 2.5, ++n) out += point({x, base + (n % 2 ? -1.5 : 1.5)}, "l");
    return out;
}

}  // namespace

QByteArray appearance_content(const AppearanceSpec& spec) {
    const QRectF r = spec.rect.normalized();
    if (r.width() <= 0 || r.height() <= 0) return {};
    const double w = std::max(spec.width, 0.0);
    QByteArray body;
    // Each case writes spec.color before any other colour, because first_colour takes the first
    // operator it finds. Colours and line width also have to precede the path, since PDF allows no
    // such operator between building a path and painting it.
    switch (spec.subtype) {
        case FPDF_ANNOT_INK: {
            const QByteArray path = strokes_path(spec.strokes);
            if (path.isEmpty()) return {};
            // Round caps and joins. The minimum of 0.1 avoids width 0, which PDF draws as the
            // thinnest line the device can make.
            body = rgb(spec.color, "RG") + num(std::max(w, 0.1)) + " w 1 J 1 j\n" + path + "S\n";
            break;
        }
        case FPDF_ANNOT_SQUARE:
        case FPDF_ANNOT_CIRCLE: {
            // A filled shape is painted and stroked in one go, its interior under the border.
            const bool filled = spec.interior.isValid();
            const QRectF box = inset(r, w);
            body = rgb(spec.color, "RG") + (filled ? rgb(spec.interior, "rg") : QByteArray()) + num(w) + " w\n" +
                   (spec.subtype == FPDF_ANNOT_SQUARE ? rect_path(box) : ellipse_path(box)) + (filled ? "B\n" : "S\n");
            break;
        }
        case FPDF_ANNOT_HIGHLIGHT:
            body = rgb(spec.color, "rg") + rect_path(r) + "f\n";
            break;
        case FPDF_ANNOT_UNDERLINE:
        case FPDF_ANNOT_STRIKEOUT: {
            // With y up, r.y() is the lower edge: the underline sits 8% of the height above it,
            // the strikeout halfway.
            const double y = r.y() + (spec.subtype == FPDF_ANNOT_UNDERLINE ? 0.08 : 0.5) * r.height();
            body = rgb(spec.color, "RG") + "1 w\n" + point({r.x(), y}, "m") + point({r.right(), y}, "l") + "S\n";
            break;
        }
        case FPDF_ANNOT_SQUIGGLY:
            body = rgb(spec.color, "RG") + "1 w\n" + squiggle_path(r) + "S\n";
            break;
        case FPDF_ANNOT_TEXT: {
            // The note icon: a filled square with a darker frame and a folded corner.
            const QRectF box = inset(r, 1);
            // QRectF's bottom() is the larger y, which is the upper edge here, so the fold is a
            // triangle in the top right corner.
            const double fold = 0.3 * box.width();
            body = rgb(spec.color, "rg") + rgb(spec.color.darker(150), "RG") + "1 w\n" + rect_path(box) + "B\n" +
                   rgb(spec.color.darker(115), "rg") + point({box.right() - fold, box.bottom()}, "m") +
                   point({box.right(), box.bottom() - fold}, "l") +
                   point({box.right() - fold, box.bottom() - fold}, "l") + "f\n";
            break;
        }
        default:
            return {};
    }
    // q and Q keep the colours and state inside this stream. The name /GS must exist in the
    // stream's resources when translucent is set.
    return "q\n" + QByteArray(spec.translucent ? "/GS gs\n" : "") + body + "Q\n";
}

QString default_appearance(const QString& family, double size, bool bold, bool italic, const QColor& color) {
    const QString f = family.toLower();
    QString font;
    // Mono is tested before serif and sans, so "DejaVu Sans Mono" becomes Courier; "MS Sans Serif"
    // names both serif and sans and falls to Helvetica.
    if (f.contains(QLatin1String("courier")) || f.contains(QLatin1String("mono"))) {
        font = bold ? (italic ? QStringLiteral("CoBI") : QStringLiteral("CoBo"))
                    : (italic ? QStringLiteral("CoOb") : QStringLiteral("Cour"));
    } else if (f.contains(QLatin1String("times")) || (f.contains(QLatin1String("serif")) && !f.contains(QLatin1String("sans")))) {
        font = bold ? (italic ? QStringLiteral("TiBI") : QStringLiteral("TiBo"))
                    : (italic ? QStringLiteral("TiIt") : QStringLiteral("TiRo"));
    } else {
        font = bold ? (italic ? QStringLiteral("HeBI") : QStringLiteral("HeBo"))
                    : (italic ? QStringLiteral("HeOb") : QStringLiteral("Helv"));
    }
    // Arial, 12 points, bold and without a valid colour gives "/HeBo 12 Tf 0 0 0 rg".
    const QColor c = color.isValid() ? color : QColor(0, 0, 0);
    return QStringLiteral("/%1 %2 Tf %3")
        .arg(font, QString::fromLatin1(num(std::max(size, 1.0))), QString::fromLatin1(rgb(c, "rg").trimmed()));
}

std::optional<DefaultAppearance> read_default_appearance(const QString& da) {
    static const QRegularExpression tf(QStringLiteral("/([^\\s/]+)\\s+([0-9.]+)\\s+Tf"));
    const QRegularExpressionMatch m = tf.match(da);
    if (!m.hasMatch()) return std::nullopt;
    DefaultAppearance out;
    const QString font = m.captured(1);
    const QString f = font.toLower();
    out.family = f.startsWith(QLatin1String("co"))   ? QStringLiteral("Courier")
                 : f.startsWith(QLatin1String("ti")) ? QStringLiteral("Times")
                                                     : QStringLiteral("Helvetica");
    // Accepts full names such as Helvetica-Bold as well as the short ones default_appearance
    // writes: /HeBI gives Helvetica, bold and italic.
    out.bold = f.contains(QLatin1String("bold")) || f == QLatin1String("hebo") ||
               f == QLatin1String("hebi") || f == QLatin1String("tibo") || f == QLatin1String("tibi") ||
               f == QLatin1String("cobo") || f == QLatin1String("cobi");
    out.italic = f.contains(QLatin1String("italic")) || f.contains(QLatin1String("oblique")) ||
                 f.endsWith(QLatin1String("bi")) || f.endsWith(QLatin1String("it")) ||
                 f.endsWith(QLatin1String("ob"));
    out.size = m.captured(2).toDouble();
    if (const std::optional<QColor> colour = first_colour(da)) out.color = *colour;
    return out;
}

std::optional<QColor> first_colour(const QString& content) {
    // Only three-number RGB operators match; grey (g) and CMYK (k) colours are passed over.
    static const QRegularExpression op(
        QStringLiteral("(?:^|\\s)([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+(?:RG|rg)(?:\\s|$)"));
    const QRegularExpressionMatch m = op.match(content);
    if (!m.hasMatch()) return std::nullopt;
    // Clamped because a stream may hold values above 1: "2 0 0 rg" reads as 255 red.
    auto channel = [&m](int i) { return std::clamp(int(std::lround(m.captured(i).toDouble() * 255)), 0, 255); };
    return QColor(channel(1), channel(2), channel(3));
}

QList<QList<QPointF>> arrow_head(const QPointF& from, const QPointF& to, double length) {
    const QPointF d = to - from;
    // Coinciding points have no direction, yet atan2 would answer 0 and the head would point
    // right.
    if (std::hypot(d.x(), d.y()) <= 0) return {};
    const double a = std::atan2(d.y(), d.x());
    constexpr double kSpread = M_PI / 6;
    // Both strokes run back from the tip. From 0,0 to 10,0 with length 6 they end at about 4.8,3
    // and 4.8,-3.
    const QPointF left = to - length * QPointF(std::cos(a - kSpread), std::sin(a - kSpread));
    const QPointF right = to - length * QPointF(std::cos(a + kSpread), std::sin(a + kSpread));
    return {{to, left}, {to, right}};
}

}  // namespace pelmar::detail
