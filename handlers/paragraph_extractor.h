#pragma once

#include <QList>
#include <QRectF>

namespace pelmar {

class IPdfBridge;

// One classified block of a page's text, found by ParagraphExtractor::analyze_layout. Geometry in PDF points,
// y up, in the page space of the bridge's character boxes.
struct LayoutBlock {
    QRectF rect;  // union of the block's lines
    int line_count = 0;
    int kind = 0;             // 0 body text, 2 block quote
    double quote_score = 0;   // 0 .. 1
    double left_indent = 0;   // rect's left edge minus the text column's left edge
    double right_indent = 0;  // the text column's right edge minus rect's right edge
    bool isolated = false;    // a large gap lies above or below the block
    bool split = false;       // one paragraph of a block quote split at its paragraph breaks
    int piece = 0;            // that paragraph's index within its block quote
    double font_size = 0;     // median estimated size of the block's characters; 0 when none
};

// Finds the text lines, paragraphs and block quotes of one page from its characters' boxes alone (no fonts,
// no text). Every call reads the page afresh through the bridge and keeps nothing; each returns an empty list
// for a null bridge, a bridge without an open document, a page without a text page or a page without a
// usable character (code 0 or an empty box). Lists run from the top of the page down. Safe on any thread
// only as far as the bridge allows.
class ParagraphExtractor {
public:
    // The line rectangles of the characters whose centre lies in `box` grown by 2 points on every side.
    static QList<QRectF> extract_lines_from_bbox(IPdfBridge* bridge, int page, const QRectF& box);
    // The page's paragraph rectangles: lines split where the white space between them exceeds the page's
    // paragraph gap.
    static QList<QRectF> detect_paragraphs(IPdfBridge* bridge, int page);
    // The page's blocks, classified as body text or block quote; block quotes come split into paragraphs and
    // neighbouring body blocks with the same indents are merged.
    static QList<LayoutBlock> analyze_layout(IPdfBridge* bridge, int page);
    // The page's paragraphs, each as the rectangles of its text lines, top of the page first. No two
    // rectangles of the page overlap: boxes of one line are joined, and where the boxes of two lines
    // overlap (tall letters), the lower line gives way. Meant for one highlight per line.
    static QList<QList<QRectF>> paragraph_lines(IPdfBridge* bridge, int page);
    // The rectangles of analyze_layout's block quotes, in order.
    static QList<QRectF> detect_block_quotes(IPdfBridge* bridge, int page);
};

}  // namespace pelmar
