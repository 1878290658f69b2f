#pragma once

#include "brain/tagging/tag_node.h"

#include <QList>
#include <QString>

// Tags the exporter tests start from, shaped the way the detection pipeline's export stage fills them.
namespace pelmar::test {

inline brain::tagging::TagNode tag(const QString& type, const QString& text, int id = 1, int page = 0) {
    brain::tagging::TagNode t;
    t.id = id;
    t.page = page;
    t.type = type;
    t.text = text;
    t.bbox = QRectF(72, 100, 300, 24);
    return t;
}

inline brain::tagging::TagNode::Run run(const QString& text, bool bold = false, bool italic = false,
                                        std::uint8_t script = 0) {
    brain::tagging::TagNode::Run r;
    r.text = text;
    r.bold = bold;
    r.italic = italic;
    r.script = script;
    return r;
}

inline brain::tagging::TagNode::TableCell cell(const QString& text, int row_span = 1, int col_span = 1,
                                               bool header = false) {
    brain::tagging::TagNode::TableCell c;
    c.text = text;
    c.row_span = row_span;
    c.col_span = col_span;
    c.is_header = header;
    return c;
}

// A 2 x 3 table: a header row with a cell spanning all three columns, then a row of three cells whose first
// is itself a header cell.
inline brain::tagging::TagNode table_tag() {
    brain::tagging::TagNode t = tag(QStringLiteral("Table"), QString(), 8, 2);
    brain::tagging::TagNode::TableRow head;
    head.is_header = true;
    head.cells = {cell(QStringLiteral("Prices & <terms>"), 1, 3)};
    brain::tagging::TagNode::TableRow body;
    body.cells = {cell(QStringLiteral("Item"), 2, 1, true), cell(QStringLiteral("Tom's")),
                  cell(QStringLiteral("3"))};
    t.table_rows = {head, body};
    t.table_row_count = 2;
    t.table_col_count = 3;
    t.border_color = QColor(0x12, 0xAB, 0xEF);
    return t;
}

// A font family as a hostile PDF might name it: quotes, a tag and an ampersand.
inline QString hostile_family() {
    return QStringLiteral("Evil'; x:\"><script>&amp");
}

}  // namespace pelmar::test
