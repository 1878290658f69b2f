/*
 * Judges whether two blocks belong together or one block should be cut, and builds the joined or
 * cut records. should_merge and should_split only decide and name a reason; merge and split carry
 * the change out on new records without asking them again, so the caller has to link the two.
 * analyze uses should_split to note cut points on a record but does not cut it. The rules rely on
 * line flags, leading and font data measured before.
 */
#include "brain/tagging/layer08_paragraph_boundary.h"

#include "brain/tagging/block_queries.h"

#include "brain/tagging/text_counts.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// Blocks of these kinds are not joined even with a neighbour of the same kind.
bool is_structural(BlockType type) {
    return type == BlockType::heading || type == BlockType::list || type == BlockType::caption ||
           type == BlockType::callout || type == BlockType::blockquote;
}

// Lets a rule return its result and its reason in one statement; the reason may be null.
bool decide(QString* reason, bool result, const char* word) {
    if (reason != nullptr) *reason = QString::fromLatin1(word);
    return result;
}

AuditEntry boundary_entry(const QString& action, const QString& details) {
    return AuditEntry{QDateTime::currentMSecsSinceEpoch(), action, details,
                      QStringLiteral("Layer08Boundary")};
}

}  // namespace

double Layer08ParagraphBoundary::vertical_gap(const BlockRecord& first, const BlockRecord& second) {
    if (!has_area(first.bbox) || !has_area(second.bbox)) return 0.0;
    // Bottom edge of the first block minus top edge of the second, with y growing upwards and the
    // first block above. A first block at y 500 over a second at y 470 with height 20 leaves a gap
    // of 10; overlapping blocks give a negative value.
    return first.bbox.y() - (second.bbox.y() + second.bbox.height());
}

// Takes first as the block that precedes second in reading order. The rules run as a sequence in
// which the first that applies decides, so reordering them changes results as well as reasons.
bool Layer08ParagraphBoundary::should_merge(const BlockRecord& first, const BlockRecord& second,
                                            QString* reason) {
    if (reason != nullptr) reason->clear();
    if (first.verified_type != second.verified_type) return decide(reason, false, "different_types");
    // The kinds are equal at this point, so testing one of them covers both.
    if (is_structural(first.verified_type)) return decide(reason, false, "next_is_structural");

    const double size_a = first.signals_.font_size;
    const double size_b = second.signals_.font_size;
    // Settled before the geometry, because positions on different pages cannot be compared.
    // Whether the pages follow each other is not tested here, so the caller has to see to that.
    if (first.page != second.page) {
        const bool continues = !first.lines.isEmpty() && !first.lines.last().ends_sent &&
                               !second.lines.isEmpty() && second.lines.first().starts_lower &&
                               std::fabs(size_a - size_b) < 0.5;
        return continues ? decide(reason, true, "page_break_continuation")
                         : decide(reason, false, "different_pages");
    }
    if (has_area(first.bbox) && has_area(second.bbox)) {
        // The limit is 1.6 line distances. A median leading of 14 gives 22.4, equal to the fixed
        // fallback; without leading, a 12 point font is assumed to have 14.4, which gives 23.04.
        double limit = 22.4;
        if (first.line_stats.median_leading > 0.0) {
            limit = 1.6 * first.line_stats.median_leading;
        } else if (size_a > 0.0) {
            limit = 1.2 * size_a * 1.6;
        }
        if (vertical_gap(first, second) > limit) return decide(reason, false, "large_vertical_gap");
    }
    // A size of 0 means unknown and is no reason to keep the blocks apart; an empty family below
    // is treated the same way.
    if (size_a > 0.0 && size_b > 0.0 && std::fabs(size_a - size_b) > 0.5) {
        return decide(reason, false, "font_size_changed");
    }
    const QString& family_a = first.signals_.font_family;
    const QString& family_b = second.signals_.font_family;
    if (!family_a.isEmpty() && !family_b.isEmpty() && family_a != family_b) {
        return decide(reason, false, "font_family_changed");
    }
    if (first.signals_.is_italic != second.signals_.is_italic) return decide(reason, false, "italic_changed");
    if (first.lines.isEmpty()) return decide(reason, false, "default_no_merge");
    const LineMetrics& a = first.lines.last();
    // Without lines in the second block its start cannot be judged, so only a hyphen at the end of
    // the first speaks for joining.
    if (second.lines.isEmpty()) {
        return a.ends_hyphen ? decide(reason, true, "hyphenated_continuation")
                             : decide(reason, false, "default_no_merge");
    }
    const LineMetrics& b = second.lines.first();
    // Four font sizes leave room for an ordinary paragraph indent: at 12 points the left edges may
    // differ by up to 48.
    const double indent_limit = size_a > 0.0 ? 4.0 * size_a : 48.0;
    if (std::fabs(b.left_x - a.left_x) > indent_limit) return decide(reason, false, "indent_changed");
    // A finished sentence before a start that is not lower case separates. After that a hyphen
    // joins whatever follows, and an open sentence joins if the next line starts in lower case.
    // The remaining mixed cases stay apart.
    if (a.ends_sent && !b.starts_lower) return decide(reason, false, "sentence_boundary");
    if (a.ends_hyphen) return decide(reason, true, "hyphenated_continuation");
    if (!a.ends_sent && b.starts_lower) return decide(reason, true, "mid_sentence_continuation");
    return decide(reason, false, "default_no_merge");
}

// A split point k is the index of the line that opens a new part, so it runs from 1 to the last
// line. All rules are applied and their points collected.
bool Layer08ParagraphBoundary::should_split(const BlockRecord& record, QList<int>* split_points,
                                            QString* reason) {
    if (split_points != nullptr) split_points->clear();
    if (reason != nullptr) reason->clear();
    const QList<LineMetrics>& lines = record.lines;
    const int n = int(lines.size());
    if (n < 2) return false;

    QList<int> points;
    QString last_reason;
    const auto add = [&](int k, const char* word) {
        if (!points.contains(k)) points.append(k);
        last_reason = QString::fromLatin1(word);
    };
    for (int k = 1; k < n; ++k) {
        const double a = lines[k - 1].dominant_font_size;
        const double b = lines[k].dominant_font_size;
        if (a > 0.0 && b > 0.0 && std::fabs(a - b) > 0.5) add(k, "font_size_change");
    }
    if (lines[0].all_bold && !lines[1].all_bold && lines[0].word_count <= 8)
        add(1, "bold_heading_then_regular");

    const auto italic_count =
        std::count_if(lines.cbegin(), lines.cend(), [](const LineMetrics& l) { return l.all_italic; });
    // The indent rule is skipped when some lines are italic and others are not. Otherwise a left
    // edge moving from 72 to 130 at 12 points exceeds the limit of 48 and cuts.
    if (italic_count == 0 || italic_count == n) {
        const double size = record.signals_.font_size > 0.0 ? record.signals_.font_size : 12.0;
        for (int k = 1; k < n; ++k) {
            if (std::fabs(lines[k].left_x - lines[k - 1].left_x) > 4.0 * size) add(k, "abrupt_indent_change");
        }
    }
    const double median_leading = record.line_stats.median_leading;
    if (median_leading > 0.0) {
        for (int k = 1; k < n; ++k) {
            // The leading of line k is its distance from the line before, so a wide one puts the
            // cut ahead of k. With a median of 14 the limit is 21.
            if (lines[k].leading > 1.5 * median_leading) add(k, "large_gap_mid_block");
        }
    }
    for (int k = 1; k < n; ++k) {
        if (lines[k].starts_bullet || lines[k].starts_num) add(k, "marker_mid_block");
    }
    // The rules add their points pass by pass, so the list can be out of order, while split needs
    // it ascending.
    std::stable_sort(points.begin(), points.end());
    if (points.isEmpty()) return false;
    if (split_points != nullptr) *split_points = points;
    if (reason != nullptr) *reason = last_reason;
    return true;
}

void Layer08ParagraphBoundary::analyze(BlockRecord& record, const Verifier::Context&) {
    QList<int> points;
    QString reason;
    // A block that needs no cut keeps whatever paragraph_boundary held before.
    if (!should_split(record, &points, &reason)) return;
    record.paragraph_boundary.split_points = points;
    record.paragraph_boundary.split_reason = reason;
    record.paragraph_boundary.boundary_confidence = 0.7;
    if (!record.validation.warnings.contains(QStringLiteral("block_should_split"))) {
        record.validation.warnings.append(QStringLiteral("block_should_split (%1 lines)").arg(points.size()));
    }
}

BlockRecord Layer08ParagraphBoundary::merge(const BlockRecord& first, const BlockRecord& second) {
    // Starting from a copy keeps the first block's id, page, kind, signals and line_stats. The
    // statistics are not measured again for the joined lines.
    BlockRecord result = first;
    // Whether a space is needed is judged on the raw text and applied to both texts. An empty side
    // gets none.
    if (!first.text.isEmpty() && !second.text.isEmpty() && !first.text.endsWith(QLatin1Char(' ')) &&
        !second.text.startsWith(QLatin1Char(' '))) {
        result.text += QLatin1Char(' ');
        result.text_normalized += QLatin1Char(' ');
    }
    result.text += second.text;
    result.text_normalized += second.text_normalized;

    if (has_area(result.bbox)) {
        if (has_area(second.bbox)) result.bbox = result.bbox.united(second.bbox);
    } else {
        result.bbox = second.bbox;
    }
    result.char_count += second.char_count;
    result.word_count += second.word_count;
    result.lines += second.lines;
    result.char_boxes += second.char_boxes;
    // Counted from the joined lines rather than by adding the two earlier counts.
    result.line_count = int(result.lines.size());

    ParagraphBoundary& pb = result.paragraph_boundary;
    pb.merged_into_next = false;
    pb.merge_count += 1;
    // The result carries the first block's id, so joining A with B and then with C leaves the ids
    // A, B, A, C and a merge_count of 2.
    pb.source_block_ids.append(first.id);
    pb.source_block_ids.append(second.id);
    pb.boundary_confidence = 0.9;

    // merge_reason comes from the copied first block, so it has to be stored there before the call
    // to appear in the audit.
    const AuditEntry entry =
        boundary_entry(QStringLiteral("merge"),
                       QStringLiteral("with block %1, reason=%2").arg(second.id).arg(pb.merge_reason));
    result.audit.append(entry);
    result.version += 1;
    result.updated_ms = entry.ts;
    return result;
}

QList<BlockRecord> Layer08ParagraphBoundary::split(const BlockRecord& record,
                                                   const QList<int>& split_points) {
    const int n = int(record.lines.size());
    if (split_points.isEmpty() || n == 0) return {record};

    QList<int> bounds{0};
    for (int k : split_points) {
        // Points at 0, at the end or beyond are dropped, since they would make empty parts or
        // reach past the lines.
        if (k > 0 && k < n) bounds.append(k);
    }
    bounds.append(n);

    QList<BlockRecord> parts;
    for (int i = 0; i + 1 < bounds.size(); ++i) {
        const int s = bounds[i];
        const int e = bounds[i + 1];
        if (s >= e) continue;
        // Begins as a new record: the id, validation, line_stats and char_boxes of the source are
        // not carried over, and the audit entry below holds the link back to it.
        BlockRecord part;
        part.page = record.page;
        part.candidate_type = record.candidate_type;
        part.verified_type = record.verified_type;
        part.final_type = record.final_type;
        part.heading_level = record.heading_level;
        part.signals_ = record.signals_;
        part.lines = record.lines.mid(s, e - s);
        part.line_count = e - s;
        QStringList texts;
        bool any_box = false;
        for (const LineMetrics& line : part.lines) {
            texts.append(line.text);
            // A line without a usable box still adds its text but does not affect the part's box.
            if (!has_area(line.bbox)) continue;
            part.bbox = any_box ? part.bbox.united(line.bbox) : line.bbox;
            any_box = true;
        }
        part.text = texts.join(QLatin1Char(' '));
        part.text_normalized = part.text;
        // Counts are taken anew from the rebuilt text, because the source's totals cannot be
        // divided among the parts.
        part.char_count = count_non_space_chars(part.text);
        part.word_count = count_words(part.text);
        // Comes from the record, not from an argument, so it is filled only if analyze or the
        // caller stored it before.
        part.paragraph_boundary.split_reason = record.paragraph_boundary.split_reason;
        part.paragraph_boundary.boundary_confidence = 0.85;
        const AuditEntry entry = boundary_entry(
            QStringLiteral("split"), QStringLiteral("from block %1, part %2").arg(record.id).arg(i));
        part.audit.append(entry);
        part.version += 1;
        part.updated_ms = entry.ts;
        parts.append(std::move(part));
    }
    return parts;
}

}  // namespace pelmar::brain::tagging
