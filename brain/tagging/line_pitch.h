#pragma once

#include "brain/tagging/formatted_node.h"

#include <QHash>

// The usual distance from one text line's foot to the next line's foot, per font size, measured over the
// lines of a page or a whole document. Within a paragraph the lines follow each other at this pitch; a line
// set clearly further below the one above it starts a new paragraph, however small the extra space (a
// manual's paragraphs inside a list item are set apart by a quarter of an em only). A plain value class.
namespace pelmar::brain::tagging {

class LinePitch {
public:
    // Takes the pitches between consecutive lines of one size (nodes in reading order, y up; a node's box
    // y is its foot) that lie on the same page, overlap horizontally and sit between 0.8 and 2.5 sizes apart.
    void measure(const QList<FormattedNode>& nodes);
    bool empty() const { return counts_.isEmpty(); }

    // The most common pitch for lines of `font_size`, once at least kMinSamples were seen; 0 otherwise.
    double usual(double font_size) const;
    // Whether a line of `font_size` whose foot lies `pitch` below the foot of the line above continues the
    // same block of text: closer than one and a half sizes, and within the usual pitch for the size plus a
    // fifth of the size where one is known.
    bool continues(double pitch, double font_size) const;

    static constexpr int kMinSamples = 3;

private:
    struct Counts {
        QHash<int, int> lines;  // pitch in quarter points -> lines
        int total = 0;
    };
    QHash<int, Counts> counts_;  // by size in half points
};

}  // namespace pelmar::brain::tagging
