/*
 * Draws one overlay block with a QPainter, in a look chosen by the block's type. paint() is the
 * way in: it drops unusable boxes, hands over to the painter for the type, then lays the comment
 * badge and the selection or hover frame on top. The type painters share one colour table and
 * change its alpha where they need a tint. Pen widths and the label font follow the caller's
 * values, while icons, bars and offsets have fixed sizes. Painter state is saved and restored
 * around the drawing, and the outermost pair in paint() also undoes what paint_label() leaves
 * changed.
 */
#include "ui/tagging/block_box_renderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

const QColor kUnknownColour(176, 190, 197, 255);
const QColor kBadgeColour(231, 76, 60, 255);
const QColor kHandleColour(30, 136, 229, 255);

// A width of 0 does not hide the line: Qt draws such a pen one pixel wide.
QPen pen_of(const QColor& colour, double width, Qt::PenStyle style) {
    return QPen(QBrush(colour), width, style, Qt::SquareCap, Qt::BevelJoin);
}

void outline(QPainter& p, const QRectF& r, const QColor& colour, double width, Qt::PenStyle style) {
    p.setPen(pen_of(colour, width, style));
    // Without this the brush left by an earlier fill would cover the block's inside. Pen and brush
    // stay changed afterwards, so callers wrap this in save and restore.
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

void fill(QPainter& p, const QRectF& r, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(r);
}

QColor with_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

QColor kind_colour(const BlockBox& box) {
    // A BlockBox carries no heading level, so 0 is passed and headings get the colour for levels
    // outside 1 to 3.
    return BlockBoxRenderer::default_border_color(box.type, 0);
}

// A tinted fill and an outline, the shape shared by callouts, tables and figures.
void tinted_box(QPainter& p, const BlockBox& box, const QColor& c, int alpha, double width,
                Qt::PenStyle style) {
    // The fill goes first because the outline is centred on the rectangle's edge; a later fill
    // would tint the inner half of the line.
    fill(p, box.rect, with_alpha(c, alpha));
    outline(p, box.rect, c, width, style);
}

void white_icon_square(QPainter& p, const QRectF& square, const QColor& c) {
    // The pen stays set on return, and paint_table() draws its grid lines with it.
    p.setPen(pen_of(c, 1.0, Qt::SolidLine));
    p.setBrush(Qt::white);
    p.drawRect(square);
}

}  // namespace

QColor BlockBoxRenderer::default_border_color(BlockType type, int heading_level) {
    switch (type) {
        case BlockType::paragraph:
            return QColor(144, 164, 174, 120);
        case BlockType::heading:
            if (heading_level == 1) return QColor(229, 57, 53, 255);
            if (heading_level == 2) return QColor(251, 140, 0, 255);
            if (heading_level == 3) return QColor(253, 216, 53, 255);
            return QColor(249, 168, 37, 255);
        case BlockType::list:
            return QColor(84, 110, 122, 255);
        case BlockType::caption:
            return QColor(120, 144, 156, 255);
        case BlockType::callout:
            return QColor(30, 136, 229, 255);
        case BlockType::sidebar:
            return QColor(0, 172, 193, 255);
        case BlockType::table:
            return QColor(67, 160, 71, 255);
        case BlockType::figure:
            return QColor(142, 36, 170, 255);
        case BlockType::footnote:
            return QColor(144, 164, 174, 255);
        case BlockType::blockquote:
            return QColor(106, 27, 154, 255);
        default:
            return kUnknownColour;
    }
}

// Alpha runs to 255, so 15 to 25 are tints of about 6 to 10 %. Types without a tint get a fully
// transparent colour.
QColor BlockBoxRenderer::default_fill_color(BlockType type) {
    switch (type) {
        case BlockType::heading:
            return QColor(229, 57, 53, 15);
        case BlockType::callout:
            return QColor(30, 136, 229, 25);
        case BlockType::sidebar:
            return QColor(0, 172, 193, 20);
        case BlockType::table:
            return QColor(67, 160, 71, 15);
        case BlockType::figure:
            return QColor(142, 36, 170, 15);
        case BlockType::blockquote:
            return QColor(106, 27, 154, 20);
        default:
            return QColor(0, 0, 0, 0);
    }
}

void BlockBoxRenderer::paint(QPainter& p, const BlockBox& box, double bw, double ls,
                             const QColor& selected_color, const QColor& hover_color) {
    // The size test is written as a negation so that a NaN width or height is refused as well. It
    // returns before save(), which keeps the save and restore calls paired.
    if (box.id < 0 || !(box.rect.width() > 0 && box.rect.height() > 0)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (box.type) {
        case BlockType::unknown:
            p.save();
            outline(p, box.rect, kUnknownColour, bw, Qt::DotLine);
            p.restore();
            break;
        case BlockType::paragraph:
            paint_paragraph(p, box, bw, ls);
            break;
        case BlockType::heading:
            paint_heading(p, box, bw, ls);
            break;
        case BlockType::list:
            paint_list(p, box, bw, ls);
            break;
        case BlockType::caption:
            paint_caption(p, box, bw, ls);
            break;
        // Both types share one painter; the colour looked up from the type tells them apart.
        case BlockType::callout:
        case BlockType::sidebar:
            paint_callout(p, box, bw, ls);
            break;
        case BlockType::table:
            paint_table(p, box, bw, ls);
            break;
        case BlockType::figure:
            paint_figure(p, box, bw, ls);
            break;
        case BlockType::footnote:
            paint_footnote(p, box, bw, ls);
            break;
        case BlockType::blockquote:
            paint_blockquote(p, box, bw, ls);
            break;
        // A type without a painter still gets its badge and frame below.
        default:
            break;
    }
    // The badge comes after the block because it shares the top right corner with a table's icon
    // and has to lie over it. Selection takes precedence over hover, so a block that is both gets
    // one frame.
    if (box.has_comment) paint_comment_badge(p, box);
    if (box.is_selected)
        paint_selection(p, box, selected_color);
    else if (box.is_hovered)
        paint_hover(p, box, hover_color);
    p.restore();
}

void BlockBoxRenderer::paint_paragraph(QPainter& p, const BlockBox& box, double bw, double) {
    p.save();
    outline(p, box.rect, kind_colour(box), bw * 0.6, Qt::DotLine);
    p.restore();
}

void BlockBoxRenderer::paint_heading(QPainter& p, const BlockBox& box, double bw, double ls) {
    const QColor c = kind_colour(box);
    p.save();
    fill(p, box.rect, with_alpha(c, 25));
    outline(p, box.rect, c, bw * 1.5, Qt::SolidLine);
    // Drawn last so that the solid bar covers the left side of the outline.
    fill(p, QRectF(box.rect.x(), box.rect.y(), 3, box.rect.height()), c);
    p.restore();
    // The label comes after restore(), so its font, pen and brush last until paint() restores the
    // painter.
    paint_label(p, box, ls, c);
}

void BlockBoxRenderer::paint_list(QPainter& p, const BlockBox& box, double bw, double) {
    const QColor c = kind_colour(box);
    p.save();
    outline(p, box.rect, c, bw * 0.7, Qt::DotLine);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The bullet lies outside the block: with x at 100 it spans 92.5 to 97.5, so it needs free
    // room on the left.
    p.drawEllipse(QPointF(box.rect.x() - 5, box.rect.y() + 6), 2.5, 2.5);
    p.restore();
}

void BlockBoxRenderer::paint_caption(QPainter& p, const BlockBox& box, double bw, double) {
    p.save();
    outline(p, box.rect, kind_colour(box), bw * 0.5, Qt::DotLine);
    p.restore();
}

void BlockBoxRenderer::paint_callout(QPainter& p, const BlockBox& box, double bw, double ls) {
    const QColor c = kind_colour(box);
    p.save();
    tinted_box(p, box, c, 30, bw * 1.2, Qt::SolidLine);
    p.restore();
    paint_label(p, box, ls, c);
}

void BlockBoxRenderer::paint_table(QPainter& p, const BlockBox& box, double bw, double ls) {
    const QColor c = kind_colour(box);
    p.save();
    tinted_box(p, box, c, 25, bw * 1.2, Qt::SolidLine);
    // 17 is the icon's 14 plus a gap of 3: a block from x 100, 200 wide, has its icon at 283 to
    // 297.
    const QRectF icon(box.rect.x() + box.rect.width() - 17, box.rect.y() + 3, 14, 14);
    white_icon_square(p, icon, c);
    // Two lines across and one down make three rows of two cells.
    for (const double fraction : {1.0 / 3.0, 2.0 / 3.0}) {
        const double y = icon.y() + icon.height() * fraction;
        p.drawLine(QPointF(icon.left(), y), QPointF(icon.right(), y));
    }
    const double x = icon.x() + icon.width() / 2;
    p.drawLine(QPointF(x, icon.top()), QPointF(x, icon.bottom()));
    p.restore();
    paint_label(p, box, ls, c);
}

void BlockBoxRenderer::paint_figure(QPainter& p, const BlockBox& box, double bw, double ls) {
    const QColor c = kind_colour(box);
    p.save();
    tinted_box(p, box, c, 25, bw * 1.2, Qt::DashLine);
    // Half of the 16 wide icon is taken off to centre it. The icon does not shrink, so it sticks
    // out of a smaller block.
    const double ix = box.rect.x() + box.rect.width() / 2 - 8;
    const double iy = box.rect.y() + box.rect.height() / 2 - 8;
    white_icon_square(p, QRectF(ix, iy, 16, 16), c);
    // The pen left by the icon square would otherwise outline the triangle and the dot.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(
        QPolygonF({QPointF(ix + 2, iy + 14), QPointF(ix + 6.4, iy + 6.4), QPointF(ix + 11.2, iy + 14)}));
    p.drawEllipse(QPointF(ix + 12, iy + 4), 1.5, 1.5);
    p.restore();
    paint_label(p, box, ls, c);
}

void BlockBoxRenderer::paint_footnote(QPainter& p, const BlockBox& box, double bw, double) {
    const QColor c = kind_colour(box);
    p.save();
    p.setPen(pen_of(c, 1.0, Qt::SolidLine));
    // The rule is 40 long whatever the block's width, so on a block 30 wide it runs 10 past the
    // right edge.
    p.drawLine(QPointF(box.rect.x(), box.rect.y()), QPointF(box.rect.x() + 40, box.rect.y()));
    outline(p, box.rect, c, bw * 0.5, Qt::DotLine);
    p.restore();
}

void BlockBoxRenderer::paint_blockquote(QPainter& p, const BlockBox& box, double, double ls) {
    const QColor c = kind_colour(box);
    p.save();
    fill(p, QRectF(box.rect.x(), box.rect.y(), 4, box.rect.height()), c);
    p.restore();
    paint_label(p, box, ls, c);
}

void BlockBoxRenderer::paint_label(QPainter& p, const BlockBox& box, double ls, const QColor& colour) {
    if (box.label.isEmpty()) return;
    QFont font = p.font();
    // The floor of 6 points keeps small sizes legible and the size above zero, as Qt requires. The
    // font must be complete before it is measured, since bold text is wider.
    font.setPointSizeF(std::max(ls, 6.0));
    font.setWeight(QFont::Bold);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(box.label);
    const double fh = metrics.height();
    // The tag sits on top of the block, or inside its top edge when there is too little room
    // above. With a font height of 14, a block at y 30 has its tag from 14 to 30, while one at y
    // 12 has it start at 12.
    const double y = box.rect.y() < fh + 6 ? box.rect.y() : box.rect.y() - (fh + 2);
    const QRectF tag(box.rect.x(), y, advance + 6, fh + 2);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(tag, 3, 3, Qt::AbsoluteSize);
    p.setPen(Qt::white);
    p.drawText(tag, Qt::AlignCenter, box.label);
}

void BlockBoxRenderer::paint_hover(QPainter& p, const BlockBox& box, const QColor& colour) {
    p.save();
    // The alpha of 80 replaces whatever alpha the caller's colour has, whereas paint_selection()
    // uses its colour as given.
    outline(p, box.rect.adjusted(-1, -1, 1, 1), with_alpha(colour, 80), 3, Qt::SolidLine);
    p.restore();
}

void BlockBoxRenderer::paint_selection(QPainter& p, const BlockBox& box, const QColor& colour) {
    p.save();
    const QRectF r = box.rect.adjusted(-2, -2, 2, 2);
    outline(p, r, colour, 2, Qt::DashLine);
    p.setPen(pen_of(kHandleColour, 1.0, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    // Each handle is a hollow 6 by 6 square centred on a corner of the widened frame, not of the
    // block: a block corner at (100, 50) has its handle from (95, 45) to (101, 51).
    for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        p.drawRect(QRectF(corner.x() - 3, corner.y() - 3, 6, 6));
    p.restore();
}

void BlockBoxRenderer::paint_comment_badge(QPainter& p, const BlockBox& box) {
    if (!box.has_comment) return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kBadgeColour);
    p.drawEllipse(QRectF(box.rect.x() + box.rect.width() - 12, box.rect.y(), 12, 12));
    p.setBrush(Qt::white);
    // The centre matches the red disc's: with the right edge at 300 the disc spans 288 to 300 and
    // the dot sits at 294.
    p.drawEllipse(QPointF(box.rect.x() + box.rect.width() - 6, box.rect.y() + 6), 2.5, 2.5);
    p.restore();
}

}  // namespace pelmar::brain::tagging
