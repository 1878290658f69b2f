#include "brain/tagging/block_record_serializer.h"

#include "app/logging/log_categories.h"
#include "brain/tagging/json_fields.h"

namespace pelmar::brain::tagging {

using namespace json_fields;

namespace {

constexpr int kFormVersion = 1;

template <typename Code>
Code code_from(int value) {
    // Codes outside the enumeration are kept as read (truncated to 8 bits); every reader of a kind or verdict
    // treats an unknown number as "unknown".
    return static_cast<Code>(static_cast<std::uint8_t>(value));
}

}  // namespace

QJsonObject BlockRecordSerializer::signals_to_json(const BlockSignals& s) {
    QJsonObject o;
    o.insert(QLatin1String("font_size"), number(s.font_size));
    o.insert(QLatin1String("font_size_ratio"), number(s.font_size_ratio));
    o.insert(QLatin1String("is_bold"), s.is_bold);
    o.insert(QLatin1String("is_italic"), s.is_italic);
    write_text_if_set(o, "font_family", s.font_family);
    o.insert(QLatin1String("font_is_serif"), s.font_is_serif);
    o.insert(QLatin1String("font_is_mono"), s.font_is_mono);
    write_text_if_set(o, "alignment", s.alignment);
    o.insert(QLatin1String("left_margin"), number(s.left_margin));
    o.insert(QLatin1String("right_margin"), number(s.right_margin));
    o.insert(QLatin1String("line_spacing"), number(s.line_spacing));
    o.insert(QLatin1String("is_isolated"), s.is_isolated);
    o.insert(QLatin1String("starts_with_bullet"), s.starts_with_bullet);
    o.insert(QLatin1String("starts_with_number"), s.starts_with_number);
    o.insert(QLatin1String("starts_with_caps"), s.starts_with_caps);
    o.insert(QLatin1String("ends_with_colon"), s.ends_with_colon);
    o.insert(QLatin1String("ends_with_period"), s.ends_with_period);
    o.insert(QLatin1String("has_math_symbols"), s.has_math_symbols);
    o.insert(QLatin1String("has_citation_marker"), s.has_citation_marker);
    o.insert(QLatin1String("in_color_box"), s.in_color_box);
    write_color_if_valid(o, "background_color", s.background_color);
    write_color_if_valid(o, "border_color", s.border_color);
    o.insert(QLatin1String("has_border"), s.has_border);
    write_text_if_set(o, "box_kind", s.box_kind);
    o.insert(QLatin1String("is_page_top"), s.is_page_top);
    o.insert(QLatin1String("is_page_bottom"), s.is_page_bottom);
    o.insert(QLatin1String("is_near_image"), s.is_near_image);
    o.insert(QLatin1String("is_near_table"), s.is_near_table);
    o.insert(QLatin1String("same_text_occurrences"), s.same_text_occurrences);
    o.insert(QLatin1String("appears_in_toc"), s.appears_in_toc);
    o.insert(QLatin1String("appears_in_header"), s.appears_in_header);
    o.insert(QLatin1String("appears_in_footer"), s.appears_in_footer);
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
    o.insert(QLatin1String("verdict"), int(v.verdict));
    o.insert(QLatin1String("font_check"), number(v.font_check));
    o.insert(QLatin1String("layout_check"), number(v.layout_check));
    o.insert(QLatin1String("content_check"), number(v.content_check));
    o.insert(QLatin1String("color_check"), number(v.color_check));
    o.insert(QLatin1String("neighbor_check"), number(v.neighbor_check));
    o.insert(QLatin1String("history_check"), number(v.history_check));
    o.insert(QLatin1String("contradiction_check"), number(v.contradiction_check));
    o.insert(QLatin1String("sanity_factor"), number(v.sanity_factor));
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
    o.insert(QLatin1String("merged_from_previous"), p.merged_from_previous);
    o.insert(QLatin1String("merged_into_next"), p.merged_into_next);
    o.insert(QLatin1String("merge_count"), p.merge_count);
    o.insert(QLatin1String("merge_reason"), p.merge_reason);
    o.insert(QLatin1String("split_reason"), p.split_reason);
    o.insert(QLatin1String("boundary_confidence"), number(p.boundary_confidence));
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
    o.insert(QLatin1String("type"), int(c.type));
    o.insert(QLatin1String("indent_amount"), number(c.indent_amount));
    o.insert(QLatin1String("indent_ratio"), number(c.indent_ratio));
    o.insert(QLatin1String("confidence"), number(c.confidence));
    o.insert(QLatin1String("is_blockquote"), c.is_blockquote);
    o.insert(QLatin1String("has_vertical_bar"), c.has_vertical_bar);
    o.insert(QLatin1String("has_color_box"), c.has_color_box);
    o.insert(QLatin1String("font_smaller"), c.font_smaller);
    o.insert(QLatin1String("is_italic"), c.is_italic);
    o.insert(QLatin1String("no_first_line_indent"), c.no_first_line_indent);
    o.insert(QLatin1String("all_lines_same_indent"), c.all_lines_same_indent);
    o.insert(QLatin1String("indent_consistency"), c.indent_consistency);
    o.insert(QLatin1String("blockquote_reason"), c.blockquote_reason);
    o.insert(QLatin1String("blockquote_confidence"), number(c.blockquote_confidence));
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
    o.insert(QLatin1String("median_line_height"), number(s.median_line_height));
    o.insert(QLatin1String("min_line_height"), number(s.min_line_height));
    o.insert(QLatin1String("max_line_height"), number(s.max_line_height));
    o.insert(QLatin1String("line_height_variance"), number(s.line_height_variance));
    o.insert(QLatin1String("median_leading"), number(s.median_leading));
    o.insert(QLatin1String("leading_variance"), number(s.leading_variance));
    o.insert(QLatin1String("leading_em_ratio"), number(s.leading_em_ratio));
    o.insert(QLatin1String("first_line_indent"), number(s.first_line_indent));
    o.insert(QLatin1String("subsequent_indent"), number(s.subsequent_indent));
    o.insert(QLatin1String("hanging_amount"), number(s.hanging_amount));
    o.insert(QLatin1String("has_first_line_indent"), s.has_first_line_indent);
    o.insert(QLatin1String("has_hanging_indent"), s.has_hanging_indent);
    o.insert(QLatin1String("uniform_leading"), s.uniform_leading);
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
    o.insert(QLatin1String("bbox"), rect_to_array(l.bbox));
    o.insert(QLatin1String("baseline_y"), number(l.baseline_y));
    o.insert(QLatin1String("top_y"), number(l.top_y));
    o.insert(QLatin1String("bottom_y"), number(l.bottom_y));
    o.insert(QLatin1String("left_x"), number(l.left_x));
    o.insert(QLatin1String("right_x"), number(l.right_x));
    o.insert(QLatin1String("line_height"), number(l.line_height));
    o.insert(QLatin1String("leading"), number(l.leading));
    o.insert(QLatin1String("first_char_x"), number(l.first_char_x));
    o.insert(QLatin1String("last_char_x"), number(l.last_char_x));
    o.insert(QLatin1String("indent_pt"), number(l.indent_pt));
    o.insert(QLatin1String("hanging_pt"), number(l.hanging_pt));
    o.insert(QLatin1String("text"), l.text);
    o.insert(QLatin1String("char_count"), l.char_count);
    o.insert(QLatin1String("word_count"), l.word_count);
    write_ints_if_set(o, "char_indices", l.char_indices);
    o.insert(QLatin1String("dominant_font_size"), number(l.dominant_font_size));
    write_text_if_set(o, "dominant_font_family", l.dominant_font_family);
    o.insert(QLatin1String("all_bold"), l.all_bold);
    o.insert(QLatin1String("all_italic"), l.all_italic);
    write_color_if_valid(o, "dominant_color", l.dominant_color);
    o.insert(QLatin1String("alignment"), int(l.alignment));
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
    o.insert(QLatin1String("ts"), a.ts);
    o.insert(QLatin1String("action"), a.action);
    o.insert(QLatin1String("details"), a.details);
    o.insert(QLatin1String("source"), a.source);
    return o;
}

AuditEntry BlockRecordSerializer::audit_from_json(const QJsonObject& o) {
    return AuditEntry{read_int64(o, "ts"), read_text(o, "action"), read_text(o, "details"),
                      read_text(o, "source")};
}

QJsonObject BlockRecordSerializer::to_json(const BlockRecord& r) {
    QJsonObject o;
    o.insert(QLatin1String("v"), kFormVersion);
    o.insert(QLatin1String("id"), r.id);
    o.insert(QLatin1String("page"), r.page);
    o.insert(QLatin1String("created_ms"), r.created_ms);
    o.insert(QLatin1String("updated_ms"), r.updated_ms);
    o.insert(QLatin1String("version"), r.version);
    o.insert(QLatin1String("bbox"), rect_to_array(r.bbox));
    o.insert(QLatin1String("bbox_padded"), rect_to_array(r.bbox_padded));
    if (!r.char_boxes.isEmpty()) {
        QJsonArray boxes;
        for (const QRectF& box : r.char_boxes) boxes.append(rect_to_array(box));
        o.insert(QLatin1String("char_boxes"), boxes);
    }
    o.insert(QLatin1String("text"), r.text);
    o.insert(QLatin1String("text_normalized"), r.text_normalized);
    o.insert(QLatin1String("char_count"), r.char_count);
    o.insert(QLatin1String("word_count"), r.word_count);
    o.insert(QLatin1String("line_count"), r.line_count);
    o.insert(QLatin1String("candidate_type"), int(r.candidate_type));
    o.insert(QLatin1String("verified_type"), int(r.verified_type));
    o.insert(QLatin1String("final_type"), int(r.final_type));
    o.insert(QLatin1String("heading_level"), r.heading_level);
    write_text_if_set(o, "decision_reason", r.decision_reason);
    o.insert(QLatin1String("detector_confidence"), number(r.detector_confidence));
    o.insert(QLatin1String("verifier_confidence"), number(r.verifier_confidence));
    o.insert(QLatin1String("final_confidence"), number(r.final_confidence));
    o.insert(QLatin1String("consistency_score"), number(r.consistency_score));
    o.insert(QLatin1String("signals"), signals_to_json(r.signals_));
    o.insert(QLatin1String("validation"), validation_to_json(r.validation));
    o.insert(QLatin1String("paragraph_boundary"), paragraph_boundary_to_json(r.paragraph_boundary));
    o.insert(QLatin1String("indent_class"), indent_class_to_json(r.indent_class));
    o.insert(QLatin1String("line_stats"), line_stats_to_json(r.line_stats));
    if (!r.lines.isEmpty()) {
        QJsonArray lines;
        for (const LineMetrics& line : r.lines) lines.append(line_metrics_to_json(line));
        o.insert(QLatin1String("lines"), lines);
    }
    write_text_if_set(o, "comment", r.comment);
    write_text_if_set(o, "author", r.author);
    o.insert(QLatin1String("user_locked"), r.user_locked);
    o.insert(QLatin1String("user_edited"), r.user_edited);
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
    if (form != kFormVersion) {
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
    for (const QJsonValue& box : read_array(o, "char_boxes"))
        r.char_boxes.append(rect_from_array(box.toArray()));
    r.text = read_text(o, "text");
    r.text_normalized = read_text(o, "text_normalized");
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
