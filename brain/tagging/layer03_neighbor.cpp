/*
 * Judges a record by the nearest blocks above and below it on the same page and combines five
 * penalty checks and a style comparison into one score from 0 to 1. The checks look up their
 * neighbours through nearest(), which uses the page index when the context has one and otherwise
 * scans the whole table. They read the verified_type of the record and of its neighbours, so those
 * must be set before evaluate() runs. Coordinates grow upwards: a larger y is higher on the page.
 */
#include "brain/tagging/layer03_neighbor.h"

#include "brain/tagging/block_queries.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

double centre_y(const QRectF& rect) {
    return rect.y() + rect.height() / 2.0;
}

bool is_kind(const BlockRecord* block, BlockType kind) {
    return block != nullptr && block->verified_type == kind;
}

void warn(const Verifier::Context& context, const char* text) {
    if (context.warnings != nullptr) context.warnings->append(QString::fromLatin1(text));
}

// Keeps the nearest block above (or below) the record met so far; the first of equal distances stays.
class NearestSearch {
public:
    NearestSearch(const BlockRecord& record, bool above)
        : record_(record), own_(centre_y(record.bbox)), above_(above) {}

    void consider(const BlockRecord& other) {
        // The table may hold the record itself, so its own id is skipped.
        if (other.id == record_.id || other.page != record_.page || !has_area(other.bbox)) return;
        const double centre = centre_y(other.bbox);
        const double distance = above_ ? centre - own_ : own_ - centre;
        // Drops blocks on the other side and blocks with exactly the same centre, which count as
        // neither above nor below. For a record centred at 400 looking up, centres at 450 and 500
        // give 50 and 100, and 450 wins.
        if (!(distance > 0.0)) return;
        if (best_ == nullptr || distance < best_distance_) {
            best_ = &other;
            best_distance_ = distance;
        }
    }

    const BlockRecord* best() const { return best_; }

private:
    const BlockRecord& record_;
    const double own_;
    const bool above_;
    const BlockRecord* best_ = nullptr;
    double best_distance_ = 0.0;
};

// above: blocks whose centre is higher than the record's; otherwise lower ones.
const BlockRecord* nearest(const BlockRecord& record, const Verifier::Context& context, bool above) {
    const QHash<int, BlockRecord>* table = context.neighbors;
    if (table == nullptr || table->isEmpty() || !has_area(record.bbox)) return nullptr;
    NearestSearch search(record, above);
    if (context.neighbor_index != nullptr) {
        for (const int id : context.neighbor_index->ids_on_page(record.page)) {
            // An id that the index lists but the table lacks is passed over.
            const auto it = table->constFind(id);
            if (it != table->cend()) search.consider(it.value());
        }
    } else {
        // QHash has no fixed order, so which of two equally near blocks wins is not determined on
        // this path.
        for (const BlockRecord& other : *table) search.consider(other);
    }
    return search.best();
}

}  // namespace

// The result points into the context's neighbour table, so it must not be kept across a change to
// that table.
const BlockRecord* Layer03Neighbor::find_prev(const BlockRecord& record, const Verifier::Context& context) {
    return nearest(record, context, true);
}

const BlockRecord* Layer03Neighbor::find_next(const BlockRecord& record, const Verifier::Context& context) {
    return nearest(record, context, false);
}

double Layer03Neighbor::check_orphan_heading(const BlockRecord& record, const Verifier::Context& context) {
    if (record.verified_type != BlockType::heading) return 1.0;
    const bool above = is_kind(find_prev(record, context), BlockType::heading);
    const bool below = is_kind(find_next(record, context), BlockType::heading);
    if (above && below) return 0.55;
    if (above || below) return 0.75;
    return 1.0;
}

double Layer03Neighbor::check_level_skip(const BlockRecord& record, const Verifier::Context& context) {
    if (record.verified_type != BlockType::heading || record.heading_level < 1) return 1.0;
    const BlockRecord* prev = find_prev(record, context);
    if (!is_kind(prev, BlockType::heading) || prev->heading_level < 1) return 1.0;
    // Only the block directly above is compared. Going from level 1 to 3 gives d = 2 and 0.6, and
    // from 3 upwards the floor of 0.4 holds. Climbing back two or more levels, as at the end of a
    // subsection, costs just 0.1.
    const int d = record.heading_level - prev->heading_level;
    if (d >= 2) return std::max(0.4, 1.0 - 0.2 * d);
    if (d <= -2) return 0.9;
    return 1.0;
}

double Layer03Neighbor::check_uniform_body(const BlockRecord& record, const Verifier::Context& context) {
    if (record.verified_type != BlockType::paragraph || context.neighbors == nullptr) return 1.0;
    // Starts at 1 for the record itself, so a run of 6 to 9 paragraphs gives 0.85 and 10 or more
    // give 0.7. Every step is a fresh search, so long runs on crowded pages cost the most.
    int n = 1;
    // Each step moves to a strictly higher (or lower) centre, so the walks end.
    for (const BlockRecord* b = find_prev(record, context); is_kind(b, BlockType::paragraph);
         b = find_prev(*b, context)) {
        ++n;
    }
    for (const BlockRecord* b = find_next(record, context); is_kind(b, BlockType::paragraph);
         b = find_next(*b, context)) {
        ++n;
    }
    if (n > 9) return 0.7;
    if (n >= 6) return 0.85;
    return 1.0;
}

double Layer03Neighbor::check_between_tables(const BlockRecord& record, const Verifier::Context& context) {
    const bool paragraph = record.verified_type == BlockType::paragraph;
    if (!paragraph && record.verified_type != BlockType::caption) return 1.0;
    const bool above = is_kind(find_prev(record, context), BlockType::table);
    const bool below = is_kind(find_next(record, context), BlockType::table);
    if (above && below) {
        // A caption between tables is where it belongs, so only paragraphs lose points.
        if (!paragraph) return 1.0;
        warn(context, "between_tables_likely_caption");
        return 0.5;
    }
    if ((above || below) && paragraph && record.word_count <= 29) {
        warn(context, "adjacent_to_table");
        return 0.75;
    }
    return 1.0;
}

double Layer03Neighbor::check_single_word_heading(const BlockRecord& record,
                                                  const Verifier::Context& context) {
    // A word count of 0 is treated like a single word.
    if (record.verified_type != BlockType::heading || record.word_count > 1) return 1.0;
    if (is_kind(find_prev(record, context), BlockType::heading) &&
        is_kind(find_next(record, context), BlockType::heading)) {
        warn(context, "single_word_heading_isolated");
        return 0.6;
    }
    return 1.0;
}

double Layer03Neighbor::consistency_score(const BlockRecord& a, const BlockRecord& b) {
    const bool same_page = a.page == b.page;
    double value = same_page ? 1.0 : 0.9;
    // These limits are 0.9 and 0.7 times the starting value, so a font difference replaces the
    // value while alignment and weight multiply it. On one page, sizes 3 apart with differing
    // boldness give 0.9 * 0.85 = 0.765. Neighbours found by nearest() share the page; the lower
    // set serves direct calls.
    const double upper = same_page ? 0.9 : 0.81;
    const double lower = same_page ? 0.7 : 0.63;
    const BlockSignals& sa = a.signals_;
    const BlockSignals& sb = b.signals_;
    if (sa.font_size > 0.0 && sb.font_size > 0.0) {
        const double diff = std::fabs(sa.font_size - sb.font_size);
        if (diff > 4.0) {
            value = lower;
        } else if (diff > 2.0) {
            value = upper;
        }
    }
    if (!sa.alignment.isEmpty() && !sb.alignment.isEmpty() && sa.alignment != sb.alignment) value *= 0.9;
    if (sa.is_bold != sb.is_bold) value *= 0.85;
    return value;
}

void Layer03Neighbor::evaluate(BlockRecord& record, const Verifier::Context& context) {
    // Without a table the check gets a middle value, and consistency_score keeps what it held.
    if (context.neighbors == nullptr) {
        record.validation.neighbor_check = 0.5;
        return;
    }
    const double a = check_orphan_heading(record, context);
    const double b = check_level_skip(record, context);
    const double c = check_uniform_body(record, context);
    const double d = check_between_tables(record, context);
    const double e = check_single_word_heading(record, context);
    double f = 1.0;
    if (const BlockRecord* prev = find_prev(record, context)) f *= consistency_score(record, *prev);
    if (const BlockRecord* next = find_next(record, context)) f *= consistency_score(record, *next);
    // The weights add up to 1, so a record without objections gets 1.0. A heading of several words
    // between two headings of the same level and style has a = 0.55 and the rest at 1: 0.1375 +
    // 0.75 = 0.8875.
    const double score = std::clamp(0.25 * a + 0.2 * b + 0.15 * c + 0.2 * d + 0.1 * e + 0.1 * f, 0.0, 1.0);
    record.validation.neighbor_check = score;
    record.consistency_score = score;
}

}  // namespace pelmar::brain::tagging
