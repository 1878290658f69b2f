#include "brain/tagging/block_record_serializer.h"

#include "app/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/json_fields.h"

namespace pelmar::brain::tagging {

using namespace json_fields;

namespace {

// The first form wrote every member; the second leaves out what equals the reader's default, writes positions
// to 1/100 pt and character boxes as one flat array. The reader takes both.
constexpr int kFirstFormVersion = 1;
constexpr int kFormVersion = 2;

template <typename Code>
Code code_from(int value) {
    // Codes outside the enumeration are kept as read (truncated to 8 bits); every reader of a kind or verdict
    // treats an unknown number as "unknown".
    return static_cast<Code>(static_cast<std::uint8_t>(value));
}

void write_object_if_set(QJsonObject& object, const char* key, const QJsonObject& value) {
    if (!value.isEmpty()) object.insert(QLatin1String(key), value);
}

// x, y, width, height of each box in turn; a box without area as four zeros, which read back as the null
// rectangle that the first form's [] gave.
QJsonArray boxes_to_flat_array(const QList<QRectF>& boxes) {
    QJsonArray flat;
    for (const QRectF& box : boxes) {
        const QJsonArray values = rect_to_points_array(box);
        if (values.isEmpty()) {
            for (int i = 0; i < 4; ++i) flat.append(0);
        } else {
            for (const QJsonValue& value : values) flat.append(value);
        }
    }
    return flat;
}

// The first form's array of [x, y, width, height] arrays, or the flat form (an incomplete last box is
// dropped).
QList<QRectF> boxes_from_array(const QJsonArray& array) {
    QList<QRectF> boxes;
    if (array.isEmpty()) return boxes;
    if (array.first().isArray()) {
        boxes.reserve(array.size());
        for (const QJsonValue& box : array) boxes.append(rect_from_array(box.toArray()));
        return boxes;
    }
    const auto at = [&array](qsizetype i) { return array.at(i).isDouble() ? array.at(i).toDouble() : 0.0; };
    boxes.reserve(array.size() / 4);
    for (qsizetype i = 0; i + 3 < array.size(); i += 4)
        boxes.append(QRectF(at(i), at(i + 1), at(i + 2), at(i + 3)));
    return boxes;
}

}  // namespace

QJsonObject BlockRecordSerializer::signals_to_json(const BlockSignals& s) {
    const BlockSignals d;
    QJsonObject o;
    write_number_unless(o, "font_size", s.font_size, d.font_size);
    write_number_unless(o, "font_size_ratio", s.font_size_ratio, d.font_size_ratio);
    write_flag_if_true(o, "is_bold", s.is_bold);
    write_flag_if_true(o, "is_italic", s.is_italic);
    write_text_if_set(o, "font_family", s.font_family);
    write_flag_if_true(o, "font_is_serif", s.font_is_serif);
    write_flag_if_true(o, "font_is_mono", s.font_is_mono);
    write_text_if_set(o, "alignment", s.alignment);
    write_points_unless_zero(o, "left_margin", s.left_margin);
    write_points_unless_zero(o, "right_margin", s.right_margin);
    write_points_unless_zero(o, "line_spacing", s.line_spacing);
    write_flag_if_true(o, "is_isolated", s.is_isolated);
    write_flag_if_true(o, "starts_with_bullet", s.starts_with_bullet);
    write_flag_if_true(o, "starts_with_number", s.starts_with_number);
    write_flag_if_true(o, "starts_with_caps", s.starts_with_caps);
    write_flag_if_true(o, "ends_with_colon", s.ends_with_colon);
    write_flag_if_true(o, "ends_with_period", s.ends_with_period);
    write_flag_if_true(o, "has_math_symbols", s.has_math_symbols);
    write_flag_if_true(o, "has_citation_marker", s.has_citation_marker);
    write_flag_if_true(o, "in_color_box", s.in_color_box);
    write_color_if_valid(o, "background_color", s.background_color);
    write_color_if_valid(o, "border_color", s.border_color);
    write_flag_if_true(o, "has_border", s.has_border);
    write_text_if_set(o, "box_kind", s.box_kind);
    write_flag_if_true(o, "is_page_top", s.is_page_top);
    write_flag_if_true(o, "is_page_bottom", s.is_page_bottom);
    write_flag_if_true(o, "is_near_image", s.is_near_image);
    write_flag_if_true(o, "is_near_table", s.is_near_table);
    write_int_unless(o, "same_text_occurrences", s.same_text_occurrences, d.same_text_occurrences);
    write_flag_if_true(o, "appears_in_toc", s.appears_in_toc);
    write_flag_if_true(o, "appears_in_header", s.appears_in_header);
    write_flag_if_true(o, "appears_in_footer", s.appears_in_footer);
    return o;
}

BlockSignals BlockRecordSerializer::signals_from_json(const QJsonObject& o) {
    BlockSignals s;
    s.font_size = read_double(o, "font_size", s.font_size);
    s.font_size_ratio = read_double(o, "font_size_ratio", s.font_size_ratio);
    s.is_bold = read_bool(o, "is_bold", s.is_bold);
    s.is_italic = read_bool(o, "is_italic", s.is_italic);
    s.font_family = read_text(o, "font_family");
    s.font_is_serif = read_bool(o, "font_is_serif", s.font_is_serif);
    s.font_is_mono = read_bool(o, "font_is_mono", s.font_is_mono);
    s.alignment = read_text(o, "alignment");
    s.left_margin = read_double(o, "left_margin", s.left_margin);
    s.right_margin = read_double(o, "right_margin", s.right_margin);
    s.line_spacing = read_double(o, "line_spacing", s.line_spacing);
    s.is_isolated = read_bool(o, "is_isolated", s.is_isolated);
    s.starts_with_bullet = read_bool(o, "starts_with_bullet", s.starts_with_bullet);
    s.starts_with_number = read_bool(o, "starts_with_number", s.starts_with_number);
    s.starts_with_caps = read_bool(o, "starts_with_caps", s.starts_with_caps);
    s.ends_with_colon = read_bool(o, "ends_with_colon", s.ends_with_colon);
    s.ends_with_period = read_bool(o, "ends_with_period", s.ends_with_period);
    s.has_math_symbols = read_bool(o, "has_math_symbols", s.has_math_symbols);
    s.has_citation_marker = read_bool(o, "has_citation_marker", s.has_citation_marker);
    s.in_color_box = read_bool(o, "in_color_box", s.in_color_box);
    s.background_color = read_color(o, "background_color");
    s.border_color = read_color(o, "border_color");
    s.has_border = read_bool(o, "has_border", s.has_border);
    s.box_kind = read_text(o, "box_kind");
    s.is_page_top = read_bool(o, "is_page_top", s.is_page_top);
    s.is_page_bottom = read_bool(o, "is_page_bottom", s.is_page_bottom);
    s.is_near_image = read_bool(o, "is_near_image", s.is_near_image);
    s.is_near_table = read_bool(o, "is_near_table", s.is_near_table);
    s.same_text_occurrences = read_int(o, "same_text_occurrences", s.same_text_occurrences);
    s.appears_in_toc = read_bool(o, "appears_in_toc", s.appears_in_toc);
    s.appears_in_header = read_bool(o, "appears_in_header", s.appears_in_header);
    s.appears_in_footer = read_bool(o, "appears_in_footer", s.appears_in_footer);
    return s;
}

QJsonObject BlockRecordSerializer::validation_to_json(const Validation& v) {
    QJsonObject o;
    write_int_unless(o, "verdict", int(v.verdict), int(Validation().verdict));
    write_number_unless(o, "font_check", v.font_check, 0.0);
    write_number_unless(o, "layout_check", v.layout_check, 0.0);
    write_number_unless(o, "content_check", v.content_check, 0.0);
    write_number_unless(o, "color_check", v.color_check, 0.0);
    write_number_unless(o, "neighbor_check", v.neighbor_check, 0.0);
    write_number_unless(o, "history_check", v.history_check, 0.0);
    write_number_unless(o, "contradiction_check", v.contradiction_check, 0.0);
    write_number_unless(o, "sanity_factor", v.sanity_factor, 0.0);
    write_texts_if_set(o, "failed_checks", v.failed_checks);
    write_texts_if_set(o, "warnings", v.warnings);
    return o;
}

Validation BlockRecordSerializer::validation_from_json(const QJsonObject& o) {
    Validation v;
    v.verdict = code_from<Validation::Verdict>(read_int(o, "verdict", int(v.verdict)));
    v.font_check = read_double(o, "font_check", 0.0);
    v.layout_check = read_double(o, "layout_check", 0.0);
    v.content_check = read_double(o, "content_check", 0.0);
    v.color_check = read_double(o, "color_check", 0.0);
    v.neighbor_check = read_double(o, "neighbor_check", 0.0);
    v.history_check = read_double(o, "history_check", 0.0);
    v.contradiction_check = read_double(o, "contradiction_check", 0.0);
    v.sanity_factor = read_double(o, "sanity_factor", 0.0);
    v.failed_checks = read_texts(o, "failed_checks");
    v.warnings = read_texts(o, "warnings");
    return v;
}

QJsonObject BlockRecordSerializer::paragraph_boundary_to_json(const ParagraphBoundary& p) {
    QJsonObject o;
    write_flag_if_true(o, "merged_from_previous", p.merged_from_previous);
    write_flag_if_true(o, "merged_into_next", p.merged_into_next);
    write_int_unless(o, "merge_count", p.merge_count, 0);
    write_text_if_set(o, "merge_reason", p.merge_reason);
    write_text_if_set(o, "split_reason", p.split_reason);
    write_number_unless(o, "boundary_confidence", p.boundary_confidence, 0.0);
    write_ints_if_set(o, "source_block_ids", p.source_block_ids);
    write_ints_if_set(o, "split_offsets", p.split_offsets);
    write_ints_if_set(o, "split_points", p.split_points);
    return o;
}

ParagraphBoundary BlockRecordSerializer::paragraph_boundary_from_json(const QJsonObject& o) {
    ParagraphBoundary p;
    p.merged_from_previous = read_bool(o, "merged_from_previous", false);
    p.merged_into_next = read_bool(o, "merged_into_next", false);
    p.merge_count = read_int(o, "merge_count", 0);
    p.merge_reason = read_text(o, "merge_reason");
    p.split_reason = read_text(o, "split_reason");
    p.boundary_confidence = read_double(o, "boundary_confidence", 0.0);
    p.source_block_ids = read_ints(o, "source_block_ids");
    p.split_offsets = read_ints(o, "split_offsets");
    p.split_points = read_ints(o, "split_points");
    return p;
}

QJsonObject BlockRecordSerializer::indent_class_to_json(const IndentClassification& c) {
    QJsonObject o;
    write_int_unless(o, "type", int(c.type), int(IndentClassification().type));
    write_points_unless_zero(o, "indent_amount", c.indent_amount);
    write_number_unless(o, "indent_ratio", c.indent_ratio, 0.0);
    write_number_unless(o, "confidence", c.confidence, 0.0);
    write_flag_if_true(o, "is_blockquote", c.is_blockquote);
    write_flag_if_true(o, "has_vertical_bar", c.has_vertical_bar);
    write_flag_if_true(o, "has_color_box", c.has_color_box);
    write_flag_if_true(o, "font_smaller", c.font_smaller);
    write_flag_if_true(o, "is_italic", c.is_italic);
    write_flag_if_true(o, "no_first_line_indent", c.no_first_line_indent);
    write_flag_if_true(o, "all_lines_same_indent", c.all_lines_same_indent);
    write_int_unless(o, "indent_consistency", c.indent_consistency, 0);
    write_text_if_set(o, "blockquote_reason", c.blockquote_reason);
    write_number_unless(o, "blockquote_confidence", c.blockquote_confidence, 0.0);
    return o;
}

IndentClassification BlockRecordSerializer::indent_class_from_json(const QJsonObject& o) {
    IndentClassification c;
    c.type = code_from<IndentKind>(read_int(o, "type", int(c.type)));
    c.indent_amount = read_double(o, "indent_amount", 0.0);
    c.indent_ratio = read_double(o, "indent_ratio", 0.0);
    c.confidence = read_double(o, "confidence", 0.0);
    c.is_blockquote = read_bool(o, "is_blockquote", false);
    c.has_vertical_bar = read_bool(o, "has_vertical_bar", false);
    c.has_color_box = read_bool(o, "has_color_box", false);
    c.font_smaller = read_bool(o, "font_smaller", false);
    c.is_italic = read_bool(o, "is_italic", false);
    c.no_first_line_indent = read_bool(o, "no_first_line_indent", false);
    c.all_lines_same_indent = read_bool(o, "all_lines_same_indent", false);
    c.indent_consistency = read_int(o, "indent_consistency", 0);
    c.blockquote_reason = read_text(o, "blockquote_reason");
    c.blockquote_confidence = read_double(o, "blockquote_confidence", 0.0);
    return c;
}

QJsonObject BlockRecordSerializer::line_stats_to_json(const LineStats& s) {
    QJsonObject o;
    write_points_unless_zero(o, "median_line_height", s.median_line_height);
    write_points_unless_zero(o, "min_line_height", s.min_line_height);
    write_points_unless_zero(o, "max_line_height", s.max_line_height);
    write_number_unless(o, "line_height_variance", s.line_height_variance, 0.0);
    write_points_unless_zero(o, "median_leading", s.median_leading);
    write_number_unless(o, "leading_variance", s.leading_variance, 0.0);
    write_number_unless(o, "leading_em_ratio", s.leading_em_ratio, 0.0);
    write_points_unless_zero(o, "first_line_indent", s.first_line_indent);
    write_points_unless_zero(o, "subsequent_indent", s.subsequent_indent);
    write_points_unless_zero(o, "hanging_amount", s.hanging_amount);
    write_flag_if_true(o, "has_first_line_indent", s.has_first_line_indent);
    write_flag_if_true(o, "has_hanging_indent", s.has_hanging_indent);
    write_bool_unless(o, "uniform_leading", s.uniform_leading, LineStats().uniform_leading);
    return o;
}

LineStats BlockRecordSerializer::line_stats_from_json(const QJsonObject& o) {
    LineStats s;
    s.median_line_height = read_double(o, "median_line_height", 0.0);
    s.min_line_height = read_double(o, "min_line_height", 0.0);
    s.max_line_height = read_double(o, "max_line_height", 0.0);
    s.line_height_variance = read_double(o, "line_height_variance", 0.0);
    s.median_leading = read_double(o, "median_leading", 0.0);
    s.leading_variance = read_double(o, "leading_variance", 0.0);
    s.leading_em_ratio = read_double(o, "leading_em_ratio", 0.0);
    s.first_line_indent = read_double(o, "first_line_indent", 0.0);
    s.subsequent_indent = read_double(o, "subsequent_indent", 0.0);
    s.hanging_amount = read_double(o, "hanging_amount", 0.0);
    s.has_first_line_indent = read_bool(o, "has_first_line_indent", false);
    s.has_hanging_indent = read_bool(o, "has_hanging_indent", false);
    s.uniform_leading = read_bool(o, "uniform_leading", true);
    return s;
}

QJsonObject BlockRecordSerializer::line_metrics_to_json(const LineMetrics& l) {
    QJsonObject o;
    if (has_area(l.bbox)) o.insert(QLatin1String("bbox"), rect_to_points_array(l.bbox));
    write_points_unless_zero(o, "baseline_y", l.baseline_y);
    write_points_unless_zero(o, "top_y", l.top_y);
    write_points_unless_zero(o, "bottom_y", l.bottom_y);
    write_points_unless_zero(o, "left_x", l.left_x);
    write_points_unless_zero(o, "right_x", l.right_x);
    write_points_unless_zero(o, "line_height", l.line_height);
    write_points_unless_zero(o, "leading", l.leading);
    write_points_unless_zero(o, "first_char_x", l.first_char_x);
    write_points_unless_zero(o, "last_char_x", l.last_char_x);
    write_points_unless_zero(o, "indent_pt", l.indent_pt);
    write_points_unless_zero(o, "hanging_pt", l.hanging_pt);
    write_text_if_set(o, "text", l.text);
    write_int_unless(o, "char_count", l.char_count, 0);
    write_int_unless(o, "word_count", l.word_count, 0);
    write_ints_if_set(o, "char_indices", l.char_indices);
    write_number_unless(o, "dominant_font_size", l.dominant_font_size, 0.0);
    write_text_if_set(o, "dominant_font_family", l.dominant_font_family);
    write_flag_if_true(o, "all_bold", l.all_bold);
    write_flag_if_true(o, "all_italic", l.all_italic);
    write_color_if_valid(o, "dominant_color", l.dominant_color);
    write_int_unless(o, "alignment", int(l.alignment), 0);
    write_flag_if_true(o, "starts_p", l.starts_p);
    write_flag_if_true(o, "ends_p", l.ends_p);
    write_flag_if_true(o, "ends_sent", l.ends_sent);
    write_flag_if_true(o, "ends_hyphen", l.ends_hyphen);
    write_flag_if_true(o, "starts_lower", l.starts_lower);
    write_flag_if_true(o, "starts_bullet", l.starts_bullet);
    write_flag_if_true(o, "starts_num", l.starts_num);
    write_flag_if_true(o, "starts_quote", l.starts_quote);
    return o;
}

LineMetrics BlockRecordSerializer::line_metrics_from_json(const QJsonObject& o) {
    LineMetrics l;
    l.bbox = read_rect(o, "bbox");
    l.baseline_y = read_double(o, "baseline_y", 0.0);
    l.top_y = read_double(o, "top_y", 0.0);
    l.bottom_y = read_double(o, "bottom_y", 0.0);
    l.left_x = read_double(o, "left_x", 0.0);
    l.right_x = read_double(o, "right_x", 0.0);
    l.line_height = read_double(o, "line_height", 0.0);
    l.leading = read_double(o, "leading", 0.0);
    l.first_char_x = read_double(o, "first_char_x", 0.0);
    l.last_char_x = read_double(o, "last_char_x", 0.0);
    l.indent_pt = read_double(o, "indent_pt", 0.0);
    l.hanging_pt = read_double(o, "hanging_pt", 0.0);
    l.text = read_text(o, "text");
    l.char_count = read_int(o, "char_count", 0);
    l.word_count = read_int(o, "word_count", 0);
    l.char_indices = read_ints(o, "char_indices");
    l.dominant_font_size = read_double(o, "dominant_font_size", 0.0);
    l.dominant_font_family = read_text(o, "dominant_font_family");
    l.all_bold = read_bool(o, "all_bold", false);
    l.all_italic = read_bool(o, "all_italic", false);
    l.dominant_color = read_color(o, "dominant_color");
    l.alignment = code_from<LineAlignment>(read_int(o, "alignment", 0));
    l.starts_p = read_bool(o, "starts_p", false);
    l.ends_p = read_bool(o, "ends_p", false);
    l.ends_sent = read_bool(o, "ends_sent", false);
    l.ends_hyphen = read_bool(o, "ends_hyphen", false);
    l.starts_lower = read_bool(o, "starts_lower", false);
    l.starts_bullet = read_bool(o, "starts_bullet", false);
    l.starts_num = read_bool(o, "starts_num", false);
    l.starts_quote = read_bool(o, "starts_quote", false);
    return l;
}

QJsonObject BlockRecordSerializer::audit_to_json(const AuditEntry& a) {
    QJsonObject o;
    write_int_unless(o, "ts", a.ts, 0);
    write_text_if_set(o, "action", a.action);
    write_text_if_set(o, "details", a.details);
    write_text_if_set(o, "source", a.source);
    return o;
}

AuditEntry BlockRecordSerializer::audit_from_json(const QJsonObject& o) {
    return AuditEntry{read_int64(o, "ts"), read_text(o, "action"), read_text(o, "details"),
                      read_text(o, "source")};
}

QJsonObject BlockRecordSerializer::to_json(const BlockRecord& r) {
    const BlockRecord d;
    QJsonObject o;
    o.insert(QLatin1String("v"), kFormVersion);
    o.insert(QLatin1String("id"), r.id);
    o.insert(QLatin1String("page"), r.page);
    write_int_unless(o, "created_ms", r.created_ms, d.created_ms);
    write_int_unless(o, "updated_ms", r.updated_ms, d.updated_ms);
    write_int_unless(o, "version", r.version, d.version);
    o.insert(QLatin1String("bbox"), rect_to_points_array(r.bbox));
    if (has_area(r.bbox_padded)) o.insert(QLatin1String("bbox_padded"), rect_to_points_array(r.bbox_padded));
    if (!r.char_boxes.isEmpty()) o.insert(QLatin1String("char_boxes"), boxes_to_flat_array(r.char_boxes));
    write_text_if_set(o, "text", r.text);
    // Almost always the same text; the reader takes a missing one as a copy of "text".
    if (r.text_normalized != r.text) o.insert(QLatin1String("text_normalized"), r.text_normalized);
    write_int_unless(o, "char_count", r.char_count, d.char_count);
    write_int_unless(o, "word_count", r.word_count, d.word_count);
    write_int_unless(o, "line_count", r.line_count, d.line_count);
    write_int_unless(o, "candidate_type", int(r.candidate_type), int(d.candidate_type));
    write_int_unless(o, "verified_type", int(r.verified_type), int(d.verified_type));
    write_int_unless(o, "final_type", int(r.final_type), int(d.final_type));
    write_int_unless(o, "heading_level", r.heading_level, d.heading_level);
    write_text_if_set(o, "decision_reason", r.decision_reason);
    write_number_unless(o, "detector_confidence", r.detector_confidence, 0.0);
    write_number_unless(o, "verifier_confidence", r.verifier_confidence, 0.0);
    write_number_unless(o, "final_confidence", r.final_confidence, 0.0);
    write_number_unless(o, "consistency_score", r.consistency_score, 0.0);
    write_object_if_set(o, "signals", signals_to_json(r.signals_));
    write_object_if_set(o, "validation", validation_to_json(r.validation));
    write_object_if_set(o, "paragraph_boundary", paragraph_boundary_to_json(r.paragraph_boundary));
    write_object_if_set(o, "indent_class", indent_class_to_json(r.indent_class));
    write_object_if_set(o, "line_stats", line_stats_to_json(r.line_stats));
    if (!r.lines.isEmpty()) {
        QJsonArray lines;
        for (const LineMetrics& line : r.lines) lines.append(line_metrics_to_json(line));
        o.insert(QLatin1String("lines"), lines);
    }
    write_text_if_set(o, "comment", r.comment);
    write_text_if_set(o, "author", r.author);
    write_flag_if_true(o, "user_locked", r.user_locked);
    write_flag_if_true(o, "user_edited", r.user_edited);
    if (!r.audit.isEmpty()) {
        QJsonArray audit;
        for (const AuditEntry& entry : r.audit) audit.append(audit_to_json(entry));
        o.insert(QLatin1String("audit"), audit);
    }
    return o;
}

BlockRecord BlockRecordSerializer::from_json(const QJsonObject& o) {
    BlockRecord r;
    const int form = read_int(o, "v", 0);
    if (form != kFormVersion && form != kFirstFormVersion) {
        qCWarning(ui_log).noquote() << "[BlockRecordSerializer] version mismatch:" << form
                                    << "!=" << kFormVersion;
    }
    r.id = read_int(o, "id", r.id);
    r.page = read_int(o, "page", r.page);
    r.created_ms = read_int64(o, "created_ms");
    r.updated_ms = read_int64(o, "updated_ms");
    r.version = read_int(o, "version", r.version);
    r.bbox = read_rect(o, "bbox");
    r.bbox_padded = read_rect(o, "bbox_padded");
    r.char_boxes = boxes_from_array(read_array(o, "char_boxes"));
    r.text = read_text(o, "text");
    // The first form wrote "text_normalized" always, so a missing one there is an empty one.
    const bool same_text = form >= kFormVersion && !o.contains(QLatin1String("text_normalized"));
    r.text_normalized = same_text ? r.text : read_text(o, "text_normalized");
    r.char_count = read_int(o, "char_count", r.char_count);
    r.word_count = read_int(o, "word_count", r.word_count);
    r.line_count = read_int(o, "line_count", r.line_count);
    r.candidate_type = code_from<BlockType>(read_int(o, "candidate_type", 0));
    r.verified_type = code_from<BlockType>(read_int(o, "verified_type", 0));
    r.final_type = code_from<BlockType>(read_int(o, "final_type", 0));
    r.heading_level = read_int(o, "heading_level", r.heading_level);
    r.decision_reason = read_text(o, "decision_reason");
    r.detector_confidence = read_double(o, "detector_confidence", 0.0);
    r.verifier_confidence = read_double(o, "verifier_confidence", 0.0);
    r.final_confidence = read_double(o, "final_confidence", 0.0);
    r.consistency_score = read_double(o, "consistency_score", 0.0);
    r.signals_ = signals_from_json(read_object(o, "signals"));
    r.validation = validation_from_json(read_object(o, "validation"));
    r.paragraph_boundary = paragraph_boundary_from_json(read_object(o, "paragraph_boundary"));
    r.indent_class = indent_class_from_json(read_object(o, "indent_class"));
    r.line_stats = line_stats_from_json(read_object(o, "line_stats"));
    for (const QJsonValue& line : read_array(o, "lines"))
        r.lines.append(line_metrics_from_json(line.toObject()));
    r.comment = read_text(o, "comment");
    r.author = read_text(o, "author");
    r.user_locked = read_bool(o, "user_locked", false);
    r.user_edited = read_bool(o, "user_edited", false);
    for (const QJsonValue& entry : read_array(o, "audit")) r.audit.append(audit_from_json(entry.toObject()));
    return r;
}

QJsonArray BlockRecordSerializer::to_json_array(const QList<BlockRecord>& records) {
    QJsonArray array;
    for (const BlockRecord& record : records) array.append(to_json(record));
    return array;
}

QList<BlockRecord> BlockRecordSerializer::from_json_array(const QJsonArray& array) {
    QList<BlockRecord> records;
    records.reserve(array.size());
    for (const QJsonValue& element : array) {
        records.append(element.isObject() ? from_json(element.toObject()) : BlockRecord());
    }
    return records;
}

bool BlockRecordSerializer::is_valid_json(const QJsonObject& o) {
    return o.contains(QLatin1String("id")) && o.contains(QLatin1String("page")) &&
           o.contains(QLatin1String("bbox"));
}

QJsonArray BlockRecordSerializer::rect_to_array(const QRectF& rect) {
    return json_fields::rect_to_array(rect);
}

QRectF BlockRecordSerializer::rect_from_array(const QJsonArray& array) {
    return json_fields::rect_from_array(array);
}

QJsonArray BlockRecordSerializer::point_to_array(const QPointF& point) {
    return QJsonArray{number(point.x()), number(point.y())};
}

QPointF BlockRecordSerializer::point_from_array(const QJsonArray& array) {
    if (array.size() != 2) return QPointF();
    const auto at = [&array](int i) { return array.at(i).isDouble() ? array.at(i).toDouble() : 0.0; };
    return QPointF(at(0), at(1));
}

QString BlockRecordSerializer::color_to_string(const QColor& color) {
    return json_fields::color_to_string(color);
}

QColor BlockRecordSerializer::color_from_string(const QString& text) {
    return json_fields::color_from_string(text);
}

}  // namespace pelmar::brain::tagging
