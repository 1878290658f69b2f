#pragma once

#include "brain/tagging/detected_block.h"

#include <QHash>
#include <QList>
#include <QSizeF>

// Slide titles: on a landscape page, the largest text in the page's top band, clearly larger than the rest
// of that page's text and short, is the page's title. It heads its slide whatever its size is against other
// slides' titles (decks set long titles smaller), so each page is judged on its own and every such title is
// a heading of the top level.
namespace pelmar::brain::tagging {

class SlideTitles {
public:
    // `page_sizes`: page -> visible size in points (a page without one is not judged); `body_size`: the
    // document's body size, the measure on a page that holds nothing but its title. Marks each title found
    // as a level-1 heading that is its page's title and returns the number marked.
    static int mark(QList<DetectedBlock>& blocks, const QHash<int, QSizeF>& page_sizes, double body_size);
};

}  // namespace pelmar::brain::tagging
