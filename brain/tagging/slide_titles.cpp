#include "brain/tagging/slide_titles.h"

#include "brain/tagging/page_furniture.h"
#include "brain/tagging/text_counts.h"

#include <QMap>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr double kTitleTopBand = 0.3;     // share of the page's height, from its top edge
constexpr double kTitleAboveBody = 1.25;  // a title is at least this many times the page's body size
constexpr double kTitleSameSize = 0.5;    // points
constexpr int kMaxTitleWords = 15;

// Not a running head: a line whose words repeat at the top of every page is the deck's name, not a title.
bool may_be_title(const DetectedBlock& b) {
    return b.type == BlockType::heading || b.type == BlockType::paragraph;
}

// The size most of the page's characters are set in, its title's lines left out.
double page_body_size(const QList<DetectedBlock*>& page, double title_size) {
    QMap<int, qsizetype> chars;  // half points -> characters
    for (const DetectedBlock* b : page) {
        if (std::abs(b->font_size - title_size) <= kTitleSameSize || !(b->font_size > 0)) continue;
        chars[int(std::lround(b->font_size * 2))] += b->text.size();
    }
    int best = 0;
    qsizetype most = 0;
    for (auto it = chars.cbegin(); it != chars.cend(); ++it)
        if (it.value() > most) best = it.key(), most = it.value();
    return best / 2.0;
}

}  // namespace

int SlideTitles::mark(QList<DetectedBlock>& blocks, const QHash<int, QSizeF>& page_sizes, double body_size) {
    QMap<int, QList<DetectedBlock*>> by_page;
    for (DetectedBlock& b : blocks) by_page[b.page].append(&b);
    int marked = 0;
    for (auto it = by_page.begin(); it != by_page.end(); ++it) {
        const QSizeF size = page_sizes.value(it.key());
        if (!(size.width() > size.height()) || !(size.height() > 0)) continue;
        const double band = size.height() * (1.0 - kTitleTopBand);
        const auto in_band = [&](const DetectedBlock* b) { return b->rect.y() + b->rect.height() >= band; };
        double largest = 0;
        for (const DetectedBlock* b : it.value())
            if (may_be_title(*b) && in_band(b)) largest = std::max(largest, b->font_size);
        if (!(largest > 0)) continue;
        const double body = page_body_size(it.value(), largest);
        const double measure = body > 0 ? body : body_size;
        if (!(measure > 0) || largest < kTitleAboveBody * measure) continue;
        for (DetectedBlock* b : it.value()) {
            if (!may_be_title(*b) || !in_band(b) || std::abs(b->font_size - largest) > kTitleSameSize)
                continue;
            const QString t = b->text.trimmed();
            if (t.isEmpty() || count_words(t) > kMaxTitleWords || PageFurniture::is_page_number(t)) continue;
            b->type = BlockType::heading;
            b->level = 1;
            b->page_title = true;
            b->confidence = std::max(b->confidence, 0.8);
            ++marked;
        }
    }
    return marked;
}

}  // namespace pelmar::brain::tagging
