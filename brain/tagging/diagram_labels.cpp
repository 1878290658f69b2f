#include "brain/tagging/diagram_labels.h"

#include "brain/tagging/heading_ranker.h"
#include "brain/tagging/text_counts.h"

#include <QHash>
#include <QMap>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr int kMaxLabelWords = 5;        // a line of text with more words is a sentence, not a label
constexpr int kMaxLabelLines = 3;        // a label block wraps onto at most this many lines
constexpr int kMinBodyLineWords = 6;     // lines this long show where the document's text lines start
constexpr double kEdgeTolerance = 3.0;   // points between a label and a text edge that it still starts at
constexpr double kEdgeShare = 0.02;      // an edge holds at least this share of the body lines
constexpr int kMinEdgeLines = 3;         // and at least this many
constexpr int kMinLabels = 6;            // labels on a page that make it a diagram
constexpr int kMinSideBySideLabels = 4;  // of which this many stand beside another label
constexpr double kLabelReach = 2.5;      // a heading this many of its sizes from a label stands with it

// Left edges (whole points) where the document's longer lines start: margins and paragraph indents.
QList<int> text_edges(const QList<DetectedBlock>& blocks) {
    QHash<int, int> counts;
    int lines = 0;
    for (const DetectedBlock& b : blocks) {
        if (b.type != BlockType::paragraph) continue;
        for (const FormattedNode& n : b.nodes) {
            if (count_words(n.text) < kMinBodyLineWords) continue;
            ++counts[int(std::lround(n.bbox.x()))];
            ++lines;
        }
    }
    QList<int> edges;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= std::max(kMinEdgeLines, int(kEdgeShare * lines))) edges.append(it.key());
    return edges;
}

bool at_text_edge(double x, const QList<int>& edges) {
    return std::any_of(edges.cbegin(), edges.cend(),
                       [&](int e) { return std::abs(x - e) <= kEdgeTolerance; });
}

// A short block of at most a few short lines, starting away from every text edge.
bool is_label(const DetectedBlock& b, const QList<int>& edges) {
    if (b.type != BlockType::paragraph && b.type != BlockType::heading) return false;
    if (b.nodes.isEmpty() || b.nodes.size() > kMaxLabelLines) return false;
    for (const FormattedNode& n : b.nodes)
        if (count_words(n.text) > kMaxLabelWords) return false;
    return !at_text_edge(b.rect.x(), edges);
}

// Shares some height with `b` and stands wholly to its left or right.
bool beside(const DetectedBlock& a, const DetectedBlock& b) {
    const bool rows_meet =
        a.rect.y() < b.rect.y() + b.rect.height() && b.rect.y() < a.rect.y() + a.rect.height();
    return rows_meet && (a.rect.right() < b.rect.left() || b.rect.right() < a.rect.left());
}

// The vertical space between two blocks (0 when their heights meet).
double vertical_gap(const DetectedBlock& a, const DetectedBlock& b) {
    const double low = std::max(a.rect.top(), b.rect.top());
    const double high = std::min(a.rect.bottom(), b.rect.bottom());
    return std::max(0.0, low - high);
}

bool between(const DetectedBlock& middle, const DetectedBlock& a, const DetectedBlock& b) {
    const double top = std::min(a.rect.top(), b.rect.top());
    const double bottom = std::max(a.rect.bottom(), b.rect.bottom());
    const double y = middle.rect.center().y();
    return y > top && y < bottom && vertical_gap(middle, a) > 0 && vertical_gap(middle, b) > 0;
}

// The heading at `i` stands among the page's labels: beside one of them, or right above or below one
// (within a few of its own lines) with no other text of the page between them.
bool among_labels(const QList<DetectedBlock>& blocks, int i, const QList<int>& labels,
                  const QList<int>& page) {
    const DetectedBlock& h = blocks[i];
    const double reach = kLabelReach * std::max(h.font_size, 1.0);
    for (int j : labels) {
        if (j == i) continue;
        const DetectedBlock& l = blocks[j];
        if (beside(h, l)) return true;
        if (vertical_gap(h, l) > reach) continue;
        const bool text_between = std::any_of(page.cbegin(), page.cend(), [&](int k) {
            return k != i && k != j && !labels.contains(k) && between(blocks[k], h, l);
        });
        if (!text_between) return true;
    }
    return false;
}

}  // namespace

int DiagramLabels::demote_headings(QList<DetectedBlock>& blocks) {
    const QList<int> edges = text_edges(blocks);
    QMap<int, QList<int>> labels_by_page;  // page -> indices of its labels
    QHash<int, QList<int>> blocks_by_page;
    for (int i = 0; i < blocks.size(); ++i) {
        blocks_by_page[blocks[i].page].append(i);
        if (is_label(blocks[i], edges)) labels_by_page[blocks[i].page].append(i);
    }
    int demoted = 0;
    for (auto page = labels_by_page.cbegin(); page != labels_by_page.cend(); ++page) {
        const QList<int>& labels = page.value();
        if (labels.size() < kMinLabels) continue;
        int side_by_side = 0;
        for (int i : labels) {
            side_by_side += std::any_of(labels.cbegin(), labels.cend(),
                                        [&](int j) { return j != i && beside(blocks[i], blocks[j]); })
                                ? 1
                                : 0;
        }
        if (side_by_side < kMinSideBySideLabels) continue;
        for (int i : labels) {
            DetectedBlock& b = blocks[i];
            if (b.type != BlockType::heading || HeadingRanker::number_depth(b.text) > 0) continue;
            if (!among_labels(blocks, i, labels, blocks_by_page.value(page.key()))) continue;
            b.type = BlockType::paragraph;
            b.level = 0;
            ++demoted;
        }
    }
    return demoted;
}

}  // namespace pelmar::brain::tagging
