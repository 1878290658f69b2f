#pragma once

#include "brain/tagging/detected_block.h"

#include <QList>

// The labels of a diagram: boxes and arrows carry short text lines, set side by side at places of their own
// rather than at the left edges the document's text lines start at. On a page with many of them, a line read
// as a heading that stands beside such labels (a label in a larger face, the diagram's title inside its
// frame) is one of them, not a section title. Numbered titles are kept.
namespace pelmar::brain::tagging {

class DiagramLabels {
public:
    // Turns the unnumbered headings among a diagram's labels into paragraphs; returns how many.
    static int demote_headings(QList<DetectedBlock>& blocks);
};

}  // namespace pelmar::brain::tagging
