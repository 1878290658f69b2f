#pragma once

#include "brain/tagging/block_record.h"

#include <QString>

// Records the tagging tests start from, built the way the detection pipeline builds them.
namespace pelmar::test {

// A plain one-line block on page 0: box 200 x 20 at (72, 600), the given text and words, no lines.
inline brain::tagging::BlockRecord plain_block(const QString& text = QStringLiteral("Hello world"),
                                               int words = 2) {
    brain::tagging::BlockRecord r;
    r.id = 1;
    r.page = 0;
    r.bbox = QRectF(72, 600, 200, 20);
    r.text = text;
    r.text_normalized = text;
    r.word_count = words;
    return r;
}

// A block of the given kind (verified and final), page and box, for neighbour and list-pass tests.
inline brain::tagging::BlockRecord typed_block(int id, brain::tagging::BlockType kind, int page, double y,
                                               double height = 20.0) {
    brain::tagging::BlockRecord r;
    r.id = id;
    r.page = page;
    r.bbox = QRectF(72, y, 400, height);
    r.verified_type = kind;
    r.final_type = kind;
    r.text = QStringLiteral("block %1").arg(id);
    r.text_normalized = r.text;
    return r;
}

// One measured line with the given box and text.
inline brain::tagging::LineMetrics line_at(double x, double y, double width, double height,
                                           const QString& text = QString()) {
    brain::tagging::LineMetrics line;
    line.bbox = QRectF(x, y, width, height);
    line.left_x = x;
    line.right_x = x + width;
    line.text = text;
    return line;
}

}  // namespace pelmar::test
