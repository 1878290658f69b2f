#pragma once

#include "brain/tagging/detected_block.h"

#include <QHash>
#include <QList>
#include <QSizeF>

// Running heads, running feet and page numbers: single lines at the top or bottom edge of a page, set apart
// from the page's text, that repeat in the same place on several pages (or are a bare page number). A line
// that looks like a title (bold, or clearly larger than the body) counts only when its words repeat too:
// slide titles and section titles sit at the same place on every page but change from page to page. They
// become header_footer blocks, so they are neither paragraphs nor headings.
namespace pelmar::brain::tagging {

class PageFurniture {
public:
    // `page_sizes`: page -> visible size in points (a page without one is judged by its blocks alone);
    // `body_size`: the body text's size (0 when unknown: only bold lines then look like titles).
    // Returns the number of blocks marked.
    static int mark(QList<DetectedBlock>& blocks, const QHash<int, QSizeF>& page_sizes, double body_size);

    // "12", "xiv", "- 3 -", "Page 4", "4 of 36".
    static bool is_page_number(const QString& text);
};

}  // namespace pelmar::brain::tagging
