#pragma once

#include "brain/tagging/block_type.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>

// One detected text block of one page and everything learnt about it. Plain value records with public fields,
// named after the keys of the block JSON form (block_record_serializer.h); a default-constructed record is
// the initial state every creator starts from. Copies share text and list data until one side changes them.
// Geometry is in PDF points, origin at the lower left, y upwards; times are milliseconds since the epoch.
namespace pelmar::brain::tagging {

// Indent classification codes kept in IndentClassification::type.
enum class IndentKind : std::uint8_t {
    none = 0,
    first_line = 1,
    hanging = 2,
    indented = 3,
    deep_indented = 4,
    centered = 5,
    right_aligned = 6,
    unclassified = 7,
};

// Line alignment codes kept in LineMetrics::alignment (0 until measured).
enum class LineAlignment : std::uint8_t {
    unmeasured = 0,
    left = 1,
    right = 2,
    center = 3,
    justified = 4,
};

struct BlockSignals {
    double font_size = 0.0;
    double font_size_ratio = 1.0;
    bool is_bold = false;
    bool is_italic = false;
    QString font_family;
    bool font_is_serif = false;
    bool font_is_mono = false;
    QString alignment;  // "left", "right", "center", "justified", "unknown"; empty before it is measured
    double left_margin = 0.0;
    double right_margin = 0.0;
    double line_spacing = 0.0;
    bool is_isolated = false;
    bool starts_with_bullet = false;
    bool starts_with_number = false;
    bool starts_with_caps = false;
    bool ends_with_colon = false;
    bool ends_with_period = false;
    bool has_math_symbols = false;
    bool has_citation_marker = false;
    bool in_color_box = false;
    QColor background_color;
    QColor border_color;
    bool has_border = false;
    QString box_kind;
    bool is_page_top = false;
    bool is_page_bottom = false;
    bool is_near_image = false;
    bool is_near_table = false;
    qint32 same_text_occurrences = 0;
    bool appears_in_toc = false;
    bool appears_in_header = false;
    bool appears_in_footer = false;
};

struct Validation {
    // Not in confidence order: Review (3) ranks above Low (2).
    enum class Verdict : std::uint8_t { High = 0, Medium = 1, Low = 2, Review = 3, Blocked = 4 };

    Verdict verdict = Verdict::Low;
    double font_check = 0.0;
    double layout_check = 0.0;
    double content_check = 0.0;
    double color_check = 0.0;
    double neighbor_check = 0.0;
    double history_check = 0.0;
    double contradiction_check = 0.0;
    double sanity_factor = 0.0;
    QStringList failed_checks;
    QStringList warnings;
};

struct ParagraphBoundary {
    bool merged_from_previous = false;
    bool merged_into_next = false;
    qint32 merge_count = 0;
    QList<int> source_block_ids;
    QString merge_reason;
    QList<int> split_offsets;
    QList<int> split_points;
    QString split_reason;
    double boundary_confidence = 0.0;
};

struct IndentClassification {
    IndentKind type = IndentKind::unclassified;
    double indent_amount = 0.0;
    double indent_ratio = 0.0;
    double confidence = 0.0;
    bool is_blockquote = false;
    bool has_vertical_bar = false;
    bool has_color_box = false;
    bool font_smaller = false;
    bool is_italic = false;
    bool no_first_line_indent = false;
    bool all_lines_same_indent = false;
    qint32 indent_consistency = 0;
    QString blockquote_reason;
    double blockquote_confidence = 0.0;
};

struct LineMetrics {
    QRectF bbox;
    double baseline_y = 0.0;
    double top_y = 0.0;
    double bottom_y = 0.0;
    double left_x = 0.0;
    double right_x = 0.0;
    double line_height = 0.0;
    double leading = 0.0;
    double first_char_x = 0.0;
    double last_char_x = 0.0;
    double indent_pt = 0.0;
    double hanging_pt = 0.0;
    QString text;
    qint32 char_count = 0;
    qint32 word_count = 0;
    QList<int> char_indices;
    double dominant_font_size = 0.0;
    QString dominant_font_family;
    bool all_bold = false;
    bool all_italic = false;
    QColor dominant_color;
    LineAlignment alignment = LineAlignment::unmeasured;
    bool starts_p = false;
    bool ends_p = false;
    bool ends_sent = false;
    bool ends_hyphen = false;
    bool starts_lower = false;
    bool starts_bullet = false;
    bool starts_num = false;
    bool starts_quote = false;
};

struct LineStats {
    double median_line_height = 0.0;
    double min_line_height = 0.0;
    double max_line_height = 0.0;
    double line_height_variance = 0.0;
    double median_leading = 0.0;
    double leading_variance = 0.0;
    double leading_em_ratio = 0.0;
    double first_line_indent = 0.0;
    double subsequent_indent = 0.0;
    double hanging_amount = 0.0;
    bool has_first_line_indent = false;
    bool has_hanging_indent = false;
    bool uniform_leading = true;
};

// One entry of a block's audit trail; entries are only ever appended.
struct AuditEntry {
    qint64 ts = 0;
    QString action;
    QString details;
    QString source;
};

struct BlockRecord {
    qint32 id = -1;
    qint32 page = -1;
    qint64 created_ms = 0;
    qint64 updated_ms = 0;
    qint32 version = 1;
    QRectF bbox;
    QRectF bbox_padded;
    QList<QRectF> char_boxes;
    QString text;
    QString text_normalized;
    qint32 char_count = 0;
    qint32 word_count = 0;
    qint32 line_count = 1;
    BlockType candidate_type = BlockType::unknown;
    BlockType verified_type = BlockType::unknown;
    BlockType final_type = BlockType::unknown;
    qint32 heading_level = 0;
    QString decision_reason;
    double detector_confidence = 0.0;
    double verifier_confidence = 0.0;
    double final_confidence = 0.0;
    double consistency_score = 0.0;
    // `signals` is one of Qt's keyword macros, so this field carries a trailing underscore; its JSON key is
    // "signals" all the same.
    BlockSignals signals_;
    Validation validation;
    ParagraphBoundary paragraph_boundary;
    IndentClassification indent_class;
    QList<LineMetrics> lines;
    LineStats line_stats;
    QString comment;
    QString author;
    bool user_locked = false;
    bool user_edited = false;
    QList<AuditEntry> audit;
};

}  // namespace pelmar::brain::tagging
