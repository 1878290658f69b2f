#include "brain/tagging/page_furniture.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// A running head or foot lies in the outer band of the page...
constexpr double kEdgeBand = 0.15;
// ...and is set apart from the text next to it by more than this many of its own line heights.
constexpr double kApartLines = 1.2;
// Blocks at the same height (within this many points) on this many pages repeat like page furniture.
constexpr double kSameHeight = 3.0;
constexpr int kMinPages = 3;
constexpr int kMaxFurnitureChars = 160;
// A line set this much larger than the body, or in bold, looks like a title; such a line is a running head
// only when its words repeat, since slide and section titles stand at the same place on every page.
constexpr double kTitleRatio = 1.15;

struct Edge {
    int index = -1;  // into the block list
    bool top = true;
};

double foot(const QRectF& r) {
    return r.y();
}
double head(const QRectF& r) {
    return r.y() + r.height();
}

bool single_line(const DetectedBlock& b) {
    return b.nodes.size() <= 1 && b.text.size() <= kMaxFurnitureChars && !b.text.contains(u'\n');
}

// The topmost and the bottommost block of one page, when each is a single line set apart from the rest.
QList<Edge> edges_of(const QList<DetectedBlock>& blocks, const QList<int>& on_page, double page_height) {
    QList<Edge> out;
    if (on_page.isEmpty()) return out;
    int top = on_page.first(), bottom = on_page.first();
    for (int i : on_page) {
        if (head(blocks[i].rect) > head(blocks[top].rect)) top = i;
        if (foot(blocks[i].rect) < foot(blocks[bottom].rect)) bottom = i;
    }
    const auto apart = [&](int i, bool at_top) {
        const DetectedBlock& b = blocks[i];
        if (!single_line(b)) return false;
        if (page_height > 0) {
            const double band = kEdgeBand * page_height;
            if (at_top ? head(b.rect) < page_height - band : foot(b.rect) > band) return false;
        }
        const double line = std::max(b.rect.height(), 1.0);
        double nearest = 1e9;
        for (int j : on_page) {
            if (j == i) continue;
            const QRectF& r = blocks[j].rect;
            // Blocks on the same line (a page number beside a running title) do not count as neighbours.
            if (std::abs(foot(r) - foot(b.rect)) <= kSameHeight) continue;
            const double gap = at_top ? foot(b.rect) - head(r) : foot(r) - head(b.rect);
            if (gap > -line) nearest = std::min(nearest, gap);
        }
        return nearest > kApartLines * line * 0.5;
    };
    // Every block on the line of the topmost (bottommost) one is part of the running head (foot).
    for (int i : on_page) {
        if (std::abs(foot(blocks[i].rect) - foot(blocks[top].rect)) <= kSameHeight && apart(i, true))
            out.append({i, true});
        else if (std::abs(foot(blocks[i].rect) - foot(blocks[bottom].rect)) <= kSameHeight && apart(i, false))
            out.append({i, false});
    }
    return out;
}

bool carries_page_number(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\d{1,5}\\s+\\S|\\S\\s+\\d{1,5}$"));
    return number.match(text.trimmed()).hasMatch();
}

bool looks_like_title(const DetectedBlock& b, double body_size) {
    return b.is_bold || (body_size > 0 && b.font_size >= body_size * kTitleRatio);
}

QString words_of(const QString& text) {
    return text.simplified().toCaseFolded();
}

}  // namespace

bool PageFurniture::is_page_number(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(
            "^(?:page\\s+)?[-\\x{2013}\\x{2014}]?\\s*(\\d{1,5}|[ivxlcdm]{1,8})\\s*[-\\x{2013}\\x{2014}]?"
            "(?:\\s+of\\s+\\d{1,5})?$"),
        QRegularExpression::CaseInsensitiveOption);
    return number.match(text.trimmed()).hasMatch();
}

int PageFurniture::mark(QList<DetectedBlock>& blocks, const QHash<int, QSizeF>& page_sizes,
                        double body_size) {
    QMap<int, QList<int>> by_page;
    for (int i = 0; i < blocks.size(); ++i) {
        if (blocks[i].rect.height() > 0) by_page[blocks[i].page].append(i);
    }
    QList<Edge> candidates;
    for (auto it = by_page.cbegin(); it != by_page.cend(); ++it)
        candidates.append(edges_of(blocks, it.value(), page_sizes.value(it.key()).height()));
    // The words of each candidate, compared across every pair of pages.
    QList<QString> words;
    words.reserve(candidates.size());
    for (const Edge& e : candidates) words.append(words_of(blocks[e.index].text));
    const int pages = int(by_page.size());
    const int needed = std::min(kMinPages, std::max(2, pages / 2));
    QList<int> marked;
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        const Edge& e = candidates[k];
        const DetectedBlock& b = blocks[e.index];
        bool furniture = is_page_number(b.text);
        if (!furniture && pages >= 2) {
            const bool title = looks_like_title(b, body_size);
            // The same place at the same edge on other pages; for a title-like line, with the same words.
            QList<int> seen;
            for (qsizetype m = 0; m < candidates.size(); ++m) {
                const Edge& o = candidates[m];
                const DetectedBlock& c = blocks[o.index];
                if (o.top != e.top || c.page == b.page || seen.contains(c.page)) continue;
                if (std::abs(foot(c.rect) - foot(b.rect)) > kSameHeight) continue;
                if (title && words[m] != words[k]) continue;
                seen.append(c.page);
            }
            // A line that carries a page number at its start or end (a running head) needs one repeat only;
            // a title-like one must repeat its words as often as any running head.
            furniture = seen.size() + 1 >= (carries_page_number(b.text) && !title ? 2 : needed);
        }
        if (furniture) marked.append(e.index);
    }
    for (int i : marked) {
        blocks[i].type = BlockType::header_footer;
        blocks[i].level = 0;
    }
    return int(marked.size());
}

}  // namespace pelmar::brain::tagging
