/*
 * Turns block records and their sub-records into JSON and back. Each write_* function lists the
 * members of one record type for a JsonTextWriter; write() feeds a caller's writer with them,
 * while the *_to_json functions go through object_of(), which parses the written text into a
 * QJsonObject. The *_from_json functions look members up by key and fill a default-constructed
 * record. The writers leave out members that hold their default, so the fallback in a reader must
 * match the default its writer tests against. A changed default in block_record.h therefore also
 * changes what already stored records read back as. The functions keep no state between calls.
 */
#include "brain/tagging/block_record_serializer.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/json_fields.h"
#include "brain/tagging/json_text_writer.h"

#include <QJsonDocument>

namespace pelmar::brain::tagging {

using namespace json_fields;

namespace {

// The first form wrote every member; the second leaves out what equals the reader's default, writes positions
// to 1/100 pt and character boxes as one flat array. The reader takes both.
constexpr int kFirstFormVersion = 1;
// from_json() accepts this number and kFirstFormVersion without a warning. Raising it to 3 alone
// would make records stored as 2 log a mismatch, and would also move the "text_normalized" rule
// there, which compares against this constant.
constexpr int kFormVersion = 2;

// Verdict, IndentKind and LineAlignment have std::uint8_t as their underlying type, so any 8-bit
// number can be held in them without undefined behaviour. The inner cast wraps modulo 256: 258
// becomes 2 and -1 becomes 255.
template <typename Code>
Code code_from(int value) {
    // Codes outside the enumeration are kept as read (truncated to 8 bits); every reader of a kind or verdict
    // treats an unknown number as "unknown".
    return static_cast<Code>(static_cast<std::uint8_t>(value));
}

// Members are left out when they hold what the reader takes for a missing one.
void number_unless(JsonTextWriter& w, const char* key, double value, double fallback) {
    // A negative zero compares equal to 0.0, so it is left out too and loses its sign.
    if (!(value == fallback)) w.member(key, value);  // a NaN is written (as null)
}

// The 64-bit parameters let millisecond times, 32-bit counters and enumeration codes cast to int
// share this one function without narrowing.
void integer_unless(JsonTextWriter& w, const char* key, qint64 value, qint64 fallback) {
    if (value != fallback) w.member(key, value);
}

// Called directly for a field whose default is true (uniform_leading); fields that default to
// false go through flag().
void bool_unless(JsonTextWriter& w, const char* key, bool value, bool fallback) {
    if (value != fallback) w.member(key, value);
}

// Fits fields whose default is false. For a field that defaults to true it would drop the false,
// and the reader would bring back true.
void flag(JsonTextWriter& w, const char* key, bool value) {
    bool_unless(w, key, value, false);
}

// A null and an empty QString are both left out, so the difference between them does not survive a
// round trip.
void text_unless_empty(JsonTextWriter& w, const char* key, const QString& value) {
    if (!value.isEmpty()) w.member(key, QStringView(value));
}

// Rounding comes before the comparison, so a length that rounds to zero is left out instead of
// being written as 0: 0.004 pt disappears, 0.006 pt is written as 0.01. Suits lengths in points;
// ratios, confidences and variances go through number_unless() and keep their full precision.
void points_unless_zero(JsonTextWriter& w, const char* key, double value) {
    number_unless(w, key, rounded_points(value), 0.0);
}

// The view points into the string made by color_to_string(), which lives until the end of the full
// expression and so outlasts the call to member().
void color_unless_invalid(JsonTextWriter& w, const char* key, const QColor& color) {
    if (color.isValid()) w.member(key, QStringView(color_to_string(color)));
}

// Order and duplicates are kept. An empty list writes no key at all, which reads back as an empty
// list.
void ints_unless_empty(JsonTextWriter& w, const char* key, const QList<int>& values) {
    if (values.isEmpty()) return;
    w.begin_array_member(key);
    for (int v : values) w.integer(v);
    w.end_array();
}

// The emptiness test is on the list, not on its elements: an empty string inside a list is still
// written, so the positions of the others do not shift.
void texts_unless_empty(JsonTextWriter& w, const char* key, const QStringList& values) {
    if (values.isEmpty()) return;
    w.begin_array_member(key);
    for (const QString& v : values) w.text(v);
    w.end_array();
}

// x, y, width, height to 1/100 pt, or nothing for a rectangle without area.
void rect_values(JsonTextWriter& w, const QRectF& rect) {
    // Writes bare values without brackets, so that the same four numbers can stand in an array of
    // their own (rect_member) or in the middle of a longer one (boxes_member).
    if (!has_area(rect)) return;
    for (double v : {rect.x(), rect.y(), rect.width(), rect.height()}) w.number(rounded_points(v));
}

// A rectangle without area gives the key with an empty array. Callers that want the key gone test
// has_area() first, as for "bbox_padded" and a line's "bbox".
void rect_member(JsonTextWriter& w, const char* key, const QRectF& rect) {
    w.begin_array_member(key);
    rect_values(w, rect);
    w.end_array();
}

// Each box's four values in turn; a box without area as four zeros, which read back as the null rectangle
// that the first form's [] gave.
void boxes_member(JsonTextWriter& w, const char* key, const QList<QRectF>& boxes) {
    // Box i takes the values 4i to 4i+3 of the flat array. Two boxes, the second without area,
    // become [x, y, w, h, 0, 0, 0, 0].
    w.begin_array_member(key);
    for (const QRectF& box : boxes) {
        // The test is needed here because rect_values() writes nothing for such a box. Without the
        // zeros each later box would move up four values, and the boxes would no longer match
        // their list positions.
        if (has_area(box)) {
            rect_values(w, box);
        } else {
            for (int i = 0; i < 4; ++i) w.integer(0);
        }
    }
    w.end_array();
}

// A sub-record as an object member, left out when it holds only defaults.
template <typename Value>
void object_member(JsonTextWriter& w, const char* key, const Value& value,
                   void (*write)(JsonTextWriter&, const Value&)) {
    // Nothing is tested here; leaving the object out rests on the begin_object_member() and
    // end_object_member() pair and on `write` producing no member for a default value. A
    // sub-record writer that wrote one member unconditionally would make its object appear in each
    // record.
    w.begin_object_member(key);
    write(w, value);
    w.end_object_member();
}

// A list of sub-records as an array of objects, left out when empty.
template <typename Value>
void objects_member(JsonTextWriter& w, const char* key, const QList<Value>& values,
                    void (*write)(JsonTextWriter&, const Value&)) {
    // Elements are opened with begin_object(), not begin_object_member(), so one that holds only
    // defaults still takes its place in the array and the number of elements is kept.
    if (values.isEmpty()) return;
    w.begin_array_member(key);
    for (const Value& value : values) {
        w.begin_object();
        write(w, value);
        w.end_object();
    }
    w.end_array();
}

// The object that `write` writes, through the parser: the form has one writer, the text one.
template <typename Write>
QJsonObject object_of(Write write) {
    // The writer holds a pointer to `text`, so the buffer is declared first and outlives it. The
    // braces are written here because the write_* functions write members only. Should the text
    // not parse, fromJson() returns a null document and the result is an empty object.
    QByteArray text;
    JsonTextWriter w(&text);
    w.begin_object();
    write(w);
    w.end_object();
    return QJsonDocument::fromJson(text).object();
}

// The first form's array of [x, y, width, height] arrays, or the flat form (an incomplete last box is
// dropped).
QList<QRectF> boxes_from_array(const QJsonArray& array) {
    // The first element decides which form the whole array is read as. In the older one each
    // element gives one box, and an element that is not an array counts as an empty one.
    QList<QRectF> boxes;
    if (array.isEmpty()) return boxes;
    if (array.first().isArray()) {
        boxes.reserve(array.size());
        for (const QJsonValue& box : array) boxes.append(rect_from_array(box.toArray()));
        return boxes;
    }
    // An element that is not a number, such as a null, reads as 0.0 and still takes up its place,
    // so the values after it stay in step.
    const auto at = [&array](qsizetype i) { return array.at(i).isDouble() ? array.at(i).toDouble() : 0.0; };
    boxes.reserve(array.size() / 4);
    // The bound i + 3 < size admits complete groups of four only: with 9 values the loop runs for
    // i = 0 and 4, stops at 8 because 11 is not below 9, and gives two boxes.
    for (qsizetype i = 0; i + 3 < array.size(); i += 4)
        boxes.append(QRectF(at(i), at(i + 1), at(i + 2), at(i + 3)));
    return boxes;
}

// The numbers are compared with a default-constructed BlockSignals because not all of them start
// at zero: a font_size_ratio of 1.0 is left out, while 0.0 is written. Font size is a length too
// but is written unrounded. "alignment" is a word here, unlike the numeric code of the same key in
// a line's metrics.
void write_signals(JsonTextWriter& w, const BlockSignals& s) {
    const BlockSignals d;
    number_unless(w, "font_size", s.font_size, d.font_size);
    number_unless(w, "font_size_ratio", s.font_size_ratio, d.font_size_ratio);
    flag(w, "is_bold", s.is_bold);
    flag(w, "is_italic", s.is_italic);
    text_unless_empty(w, "font_family", s.font_family);
    flag(w, "font_is_serif", s.font_is_serif);
    flag(w, "font_is_mono", s.font_is_mono);
    text_unless_empty(w, "alignment", s.alignment);
    points_unless_zero(w, "left_margin", s.left_margin);
    points_unless_zero(w, "right_margin", s.right_margin);
    points_unless_zero(w, "line_spacing", s.line_spacing);
    flag(w, "is_isolated", s.is_isolated);
    flag(w, "starts_with_bullet", s.starts_with_bullet);
    flag(w, "starts_with_number", s.starts_with_number);
    flag(w, "starts_with_caps", s.starts_with_caps);
    flag(w, "ends_with_colon", s.ends_with_colon);
    flag(w, "ends_with_period", s.ends_with_period);
    flag(w, "has_math_symbols", s.has_math_symbols);
    flag(w, "has_citation_marker", s.has_citation_marker);
    flag(w, "in_color_box", s.in_color_box);
    color_unless_invalid(w, "background_color", s.background_color);
    color_unless_invalid(w, "border_color", s.border_color);
    flag(w, "has_border", s.has_border);
    text_unless_empty(w, "box_kind", s.box_kind);
    flag(w, "is_page_top", s.is_page_top);
    flag(w, "is_page_bottom", s.is_page_bottom);
    flag(w, "is_near_image", s.is_near_image);
    flag(w, "is_near_table", s.is_near_table);
    integer_unless(w, "same_text_occurrences", s.same_text_occurrences, d.same_text_occurrences);
    flag(w, "appears_in_toc", s.appears_in_toc);
    flag(w, "appears_in_header", s.appears_in_header);
    flag(w, "appears_in_footer", s.appears_in_footer);
}

// The default verdict is Low, so Low (2) is the one left out and High (0) is written as 0.
// Treating zero as the missing value here would turn each stored High into Low on reading.
void write_validation(JsonTextWriter& w, const Validation& v) {
    integer_unless(w, "verdict", int(v.verdict), int(Validation().verdict));
    number_unless(w, "font_check", v.font_check, 0.0);
    number_unless(w, "layout_check", v.layout_check, 0.0);
    number_unless(w, "content_check", v.content_check, 0.0);
    number_unless(w, "color_check", v.color_check, 0.0);
    number_unless(w, "neighbor_check", v.neighbor_check, 0.0);
    number_unless(w, "history_check", v.history_check, 0.0);
    number_unless(w, "contradiction_check", v.contradiction_check, 0.0);
    number_unless(w, "sanity_factor", v.sanity_factor, 0.0);
    texts_unless_empty(w, "failed_checks", v.failed_checks);
    texts_unless_empty(w, "warnings", v.warnings);
}

// Members are found by key when read, so their order here is free and need not follow the struct,
// which has the lists before the reasons.
void write_paragraph_boundary(JsonTextWriter& w, const ParagraphBoundary& p) {
    flag(w, "merged_from_previous", p.merged_from_previous);
    flag(w, "merged_into_next", p.merged_into_next);
    integer_unless(w, "merge_count", p.merge_count, 0);
    text_unless_empty(w, "merge_reason", p.merge_reason);
    text_unless_empty(w, "split_reason", p.split_reason);
    number_unless(w, "boundary_confidence", p.boundary_confidence, 0.0);
    ints_unless_empty(w, "source_block_ids", p.source_block_ids);
    ints_unless_empty(w, "split_offsets", p.split_offsets);
    ints_unless_empty(w, "split_points", p.split_points);
}

// The kind left out is unclassified (7), the struct's default; none (0) is a real result and is
// written. Only indent_amount is a length and rounded, the ratio and confidences are not.
void write_indent_class(JsonTextWriter& w, const IndentClassification& c) {
    integer_unless(w, "type", int(c.type), int(IndentClassification().type));
    points_unless_zero(w, "indent_amount", c.indent_amount);
    number_unless(w, "indent_ratio", c.indent_ratio, 0.0);
    number_unless(w, "confidence", c.confidence, 0.0);
    flag(w, "is_blockquote", c.is_blockquote);
    flag(w, "has_vertical_bar", c.has_vertical_bar);
    flag(w, "has_color_box", c.has_color_box);
    flag(w, "font_smaller", c.font_smaller);
    flag(w, "is_italic", c.is_italic);
    flag(w, "no_first_line_indent", c.no_first_line_indent);
    flag(w, "all_lines_same_indent", c.all_lines_same_indent);
    integer_unless(w, "indent_consistency", c.indent_consistency, 0);
    text_unless_empty(w, "blockquote_reason", c.blockquote_reason);
    number_unless(w, "blockquote_confidence", c.blockquote_confidence, 0.0);
}

// Heights, leadings and indents are rounded as lengths. The variances and the em ratio are not,
// since small values carry meaning there: a variance of 0.004 would round away to nothing.
void write_line_stats(JsonTextWriter& w, const LineStats& s) {
    points_unless_zero(w, "median_line_height", s.median_line_height);
    points_unless_zero(w, "min_line_height", s.min_line_height);
    points_unless_zero(w, "max_line_height", s.max_line_height);
    number_unless(w, "line_height_variance", s.line_height_variance, 0.0);
    points_unless_zero(w, "median_leading", s.median_leading);
    number_unless(w, "leading_variance", s.leading_variance, 0.0);
    number_unless(w, "leading_em_ratio", s.leading_em_ratio, 0.0);
    points_unless_zero(w, "first_line_indent", s.first_line_indent);
    points_unless_zero(w, "subsequent_indent", s.subsequent_indent);
    points_unless_zero(w, "hanging_amount", s.hanging_amount);
    flag(w, "has_first_line_indent", s.has_first_line_indent);
    flag(w, "has_hanging_indent", s.has_hanging_indent);
    // The one flag here that starts out true, so it is false that gets written. The default is
    // taken from LineStats itself, while line_stats_from_json() repeats it as a literal; the two
    // have to change together.
    bool_unless(w, "uniform_leading", s.uniform_leading, LineStats().uniform_leading);
}

// Runs once for each line of a block, so left-out members save the most here. Coordinates and
// lengths are rounded, the font size is not.
void write_line_metrics(JsonTextWriter& w, const LineMetrics& l) {
    if (has_area(l.bbox)) rect_member(w, "bbox", l.bbox);
    points_unless_zero(w, "baseline_y", l.baseline_y);
    points_unless_zero(w, "top_y", l.top_y);
    points_unless_zero(w, "bottom_y", l.bottom_y);
    points_unless_zero(w, "left_x", l.left_x);
    points_unless_zero(w, "right_x", l.right_x);
    points_unless_zero(w, "line_height", l.line_height);
    points_unless_zero(w, "leading", l.leading);
    points_unless_zero(w, "first_char_x", l.first_char_x);
    points_unless_zero(w, "last_char_x", l.last_char_x);
    points_unless_zero(w, "indent_pt", l.indent_pt);
    points_unless_zero(w, "hanging_pt", l.hanging_pt);
    text_unless_empty(w, "text", l.text);
    integer_unless(w, "char_count", l.char_count, 0);
    integer_unless(w, "word_count", l.word_count, 0);
    ints_unless_empty(w, "char_indices", l.char_indices);
    number_unless(w, "dominant_font_size", l.dominant_font_size, 0.0);
    text_unless_empty(w, "dominant_font_family", l.dominant_font_family);
    flag(w, "all_bold", l.all_bold);
    flag(w, "all_italic", l.all_italic);
    color_unless_invalid(w, "dominant_color", l.dominant_color);
    // The 0 stands for LineAlignment::unmeasured, so an alignment that was measured is written,
    // left (1) included.
    integer_unless(w, "alignment", int(l.alignment), 0);
    flag(w, "starts_p", l.starts_p);
    flag(w, "ends_p", l.ends_p);
    flag(w, "ends_sent", l.ends_sent);
    flag(w, "ends_hyphen", l.ends_hyphen);
    flag(w, "starts_lower", l.starts_lower);
    flag(w, "starts_bullet", l.starts_bullet);
    flag(w, "starts_num", l.starts_num);
    flag(w, "starts_quote", l.starts_quote);
}

// An entry with no time and no texts becomes an empty object, which keeps its place in the trail.
void write_audit(JsonTextWriter& w, const AuditEntry& a) {
    integer_unless(w, "ts", a.ts, 0);
    text_unless_empty(w, "action", a.action);
    text_unless_empty(w, "details", a.details);
    text_unless_empty(w, "source", a.source);
}

// Writes members without the surrounding braces; write() and object_of() each supply them. A new
// field needs a line here and one in from_json() with the same key and the same default, or it is
// lost on the round trip.
void write_record(JsonTextWriter& w, const BlockRecord& r) {
    const BlockRecord d;
    // The number of the JSON form, which from_json() checks. "version" further down is the
    // record's own field and has nothing to do with the form.
    w.member("v", kFormVersion);
    // Written without a default test, even when -1, because is_valid_json() looks for the key; the
    // same goes for "page".
    w.member("id", r.id);
    w.member("page", r.page);
    integer_unless(w, "created_ms", r.created_ms, d.created_ms);
    integer_unless(w, "updated_ms", r.updated_ms, d.updated_ms);
    integer_unless(w, "version", r.version, d.version);
    rect_member(w, "bbox", r.bbox);  // always there, even empty: a record is known by "id", "page" and "bbox"
    if (has_area(r.bbox_padded)) rect_member(w, "bbox_padded", r.bbox_padded);
    if (!r.char_boxes.isEmpty()) boxes_member(w, "char_boxes", r.char_boxes);
    // "text_normalized" after it is compared with "text", not with the empty string. A record with
    // text "Ab" and an empty normalized text must write the empty one; passing it through
    // text_unless_empty() would drop it and the reader would fill in "Ab".
    text_unless_empty(w, "text", r.text);
    // Almost always the same text; the reader takes a missing one as a copy of "text".
    if (r.text_normalized != r.text) w.member("text_normalized", QStringView(r.text_normalized));
    integer_unless(w, "char_count", r.char_count, d.char_count);
    integer_unless(w, "word_count", r.word_count, d.word_count);
    integer_unless(w, "line_count", r.line_count, d.line_count);
    // Left out when equal to BlockType::unknown, whereas from_json() falls back to a literal 0.
    // The two must stay the same number, or undecided kinds would come back as another kind.
    integer_unless(w, "candidate_type", int(r.candidate_type), int(d.candidate_type));
    integer_unless(w, "verified_type", int(r.verified_type), int(d.verified_type));
    integer_unless(w, "final_type", int(r.final_type), int(d.final_type));
    integer_unless(w, "heading_level", r.heading_level, d.heading_level);
    text_unless_empty(w, "decision_reason", r.decision_reason);
    number_unless(w, "detector_confidence", r.detector_confidence, 0.0);
    number_unless(w, "verifier_confidence", r.verifier_confidence, 0.0);
    number_unless(w, "final_confidence", r.final_confidence, 0.0);
    number_unless(w, "consistency_score", r.consistency_score, 0.0);
    // The write_* function goes in as a plain function pointer, whose parameter type has to match
    // the sub-record, so pairing a record with the wrong writer does not compile. A wrong key
    // does.
    object_member(w, "signals", r.signals_, write_signals);
    object_member(w, "validation", r.validation, write_validation);
    object_member(w, "paragraph_boundary", r.paragraph_boundary, write_paragraph_boundary);
    object_member(w, "indent_class", r.indent_class, write_indent_class);
    object_member(w, "line_stats", r.line_stats, write_line_stats);
    objects_member(w, "lines", r.lines, write_line_metrics);
    text_unless_empty(w, "comment", r.comment);
    text_unless_empty(w, "author", r.author);
    flag(w, "user_locked", r.user_locked);
    flag(w, "user_edited", r.user_edited);
    objects_member(w, "audit", r.audit, write_audit);
}

}  // namespace

QJsonObject BlockRecordSerializer::signals_to_json(const BlockSignals& value) {
    return object_of([&value](JsonTextWriter& w) { write_signals(w, value); });
}

// Fallbacks come from the fresh `s` itself, so a numeric default changed in the struct is followed
// here and in write_signals() alike. The writer's flag() calls are the exception, as they assume
// false.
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

QJsonObject BlockRecordSerializer::validation_to_json(const Validation& value) {
    return object_of([&value](JsonTextWriter& w) { write_validation(w, value); });
}

// A missing verdict gives Low, the struct's default and the value the writer leaves out. The
// checks fall back to 0.0, so an empty object gives a default Validation.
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

QJsonObject BlockRecordSerializer::paragraph_boundary_to_json(const ParagraphBoundary& value) {
    return object_of([&value](JsonTextWriter& w) { write_paragraph_boundary(w, value); });
}

// The literal fallbacks repeat the defaults of ParagraphBoundary, which write_paragraph_boundary()
// also has as literals; a changed default needs all three places.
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

QJsonObject BlockRecordSerializer::indent_class_to_json(const IndentClassification& value) {
    return object_of([&value](JsonTextWriter& w) { write_indent_class(w, value); });
}

IndentClassification BlockRecordSerializer::indent_class_from_json(const QJsonObject& o) {
    IndentClassification c;
    // The fallback is unclassified (7) and not 0: a missing "type" reads as unclassified, a stored
    // 0 as none.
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

QJsonObject BlockRecordSerializer::line_stats_to_json(const LineStats& value) {
    return object_of([&value](JsonTextWriter& w) { write_line_stats(w, value); });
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
    // True is the fallback because the writer leaves out true. With false here, each block with
    // uniform leading would come back as uneven.
    s.uniform_leading = read_bool(o, "uniform_leading", true);
    return s;
}

QJsonObject BlockRecordSerializer::line_metrics_to_json(const LineMetrics& value) {
    return object_of([&value](JsonTextWriter& w) { write_line_metrics(w, value); });
}

// Lengths are taken as stored, with no rounding on the way in, so values of the first form keep
// their precision until the record is written again.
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
    // A missing code reads as LineAlignment::unmeasured (0); a number beyond justified (4) is kept
    // as it is by code_from().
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

QJsonObject BlockRecordSerializer::audit_to_json(const AuditEntry& value) {
    return object_of([&value](JsonTextWriter& w) { write_audit(w, value); });
}

AuditEntry BlockRecordSerializer::audit_from_json(const QJsonObject& o) {
    // Aggregate initialisation goes by position: time, action, details, source, in the order
    // AuditEntry declares them. Three of these are strings, so a reordering of the struct would
    // compile and silently swap them.
    return AuditEntry{read_int64(o, "ts"), read_text(o, "action"), read_text(o, "details"),
                      read_text(o, "source")};
}

// Builds the text and parses it again, so it costs more than write(). Use it where a QJsonObject
// is needed, and write() where the text itself is the goal.
QJsonObject BlockRecordSerializer::to_json(const BlockRecord& record) {
    return object_of([&record](JsonTextWriter& w) { write_record(w, record); });
}

// Appends one complete object straight to the caller's writer, which must be at a place where a
// value may stand, such as inside an array. Both ways out share write_record(), so they cannot
// drift apart.
void BlockRecordSerializer::write(JsonTextWriter& writer, const BlockRecord& record) {
    writer.begin_object();
    write_record(writer, record);
    writer.end_object();
}

// Does not fail: missing members take their defaults, and the input is not checked with
// is_valid_json(), so an empty object gives a default record plus a logged warning.
BlockRecord BlockRecordSerializer::from_json(const QJsonObject& o) {
    BlockRecord r;
    const int form = read_int(o, "v", 0);
    // A mismatch is logged and reading goes on with the same keys. An object without "v" counts as
    // form 0, so it warns too and then follows the first form's rule for "text_normalized".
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
    // Has to be read before "text_normalized", which may be copied from it.
    r.text = read_text(o, "text");
    // The first form wrote "text_normalized" always, so a missing one there is an empty one.
    const bool same_text = form >= kFormVersion && !o.contains(QLatin1String("text_normalized"));
    // With "text" set to "Ab" and no "text_normalized", form 2 gives "Ab" and form 1 gives an
    // empty string. A form above 2 follows the newer rule.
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
    // The sub-record readers apply their own defaults member by member, so a sub-record that was
    // left out because it held only defaults comes back as exactly that.
    r.signals_ = signals_from_json(read_object(o, "signals"));
    r.validation = validation_from_json(read_object(o, "validation"));
    r.paragraph_boundary = paragraph_boundary_from_json(read_object(o, "paragraph_boundary"));
    r.indent_class = indent_class_from_json(read_object(o, "indent_class"));
    r.line_stats = line_stats_from_json(read_object(o, "line_stats"));
    // Stored order is line order. An element that is not an object turns into an empty one and
    // gives a default LineMetrics, so the lines after it keep their index.
    for (const QJsonValue& line : read_array(o, "lines"))
        r.lines.append(line_metrics_from_json(line.toObject()));
    r.comment = read_text(o, "comment");
    r.author = read_text(o, "author");
    r.user_locked = read_bool(o, "user_locked", false);
    r.user_edited = read_bool(o, "user_edited", false);
    // Entries are appended in stored order, which keeps the trail in the order it was recorded;
    // nothing is sorted by time.
    for (const QJsonValue& entry : read_array(o, "audit")) r.audit.append(audit_from_json(entry.toObject()));
    return r;
}

// Element i is record i; from_json_array() relies on the same correspondence.
QJsonArray BlockRecordSerializer::to_json_array(const QList<BlockRecord>& records) {
    QJsonArray array;
    for (const BlockRecord& record : records) array.append(to_json(record));
    return array;
}

QList<BlockRecord> BlockRecordSerializer::from_json_array(const QJsonArray& array) {
    QList<BlockRecord> records;
    records.reserve(array.size());
    for (const QJsonValue& element : array) {
        // An element that is not an object becomes a default record (id and page -1) instead of
        // being skipped, so the result has as many records as the array has elements and the
        // indices still agree. It also avoids the version warning that from_json() would log for
        // an empty object.
        records.append(element.isObject() ? from_json(element.toObject()) : BlockRecord());
    }
    return records;
}

bool BlockRecordSerializer::is_valid_json(const QJsonObject& o) {
    // Tests for the presence of the keys, not their types or values: a null "page" or an empty
    // "bbox" array passes. What write_record() writes has all three keys, since it writes them
    // without a condition.
    return o.contains(QLatin1String("id")) && o.contains(QLatin1String("page")) &&
           o.contains(QLatin1String("bbox"));
}

QJsonArray BlockRecordSerializer::rect_to_array(const QRectF& rect) {
    // The qualification is needed: inside the member function the unqualified name finds the
    // member first, which would call itself without end. The same holds for the other forwarding
    // functions below.
    return json_fields::rect_to_array(rect);
}

QRectF BlockRecordSerializer::rect_from_array(const QJsonArray& array) {
    return json_fields::rect_from_array(array);
}

QJsonArray BlockRecordSerializer::point_to_array(const QPointF& point) {
    // Two elements, x before y, the exact size that point_from_array() asks for.
    return QJsonArray{number(point.x()), number(point.y())};
}

QPointF BlockRecordSerializer::point_from_array(const QJsonArray& array) {
    // Any other length gives the point (0, 0), which a caller cannot tell from a stored origin.
    // Within a pair, a value that is not a number reads as 0.0 and the other one is kept: [null,
    // 5] gives (0, 5).
    if (array.size() != 2) return QPointF();
    const auto at = [&array](int i) { return array.at(i).isDouble() ? array.at(i).toDouble() : 0.0; };
    return QPointF(at(0), at(1));
}

QString BlockRecordSerializer::color_to_string(const QColor& color) {
    return json_fields::color_to_string(color);
}

QColor BlockRecordSerializer::color_from_string(const QString& text) {
    // Kept apart from read_color(), which looks a colour up by key in an object; this one takes
    // the bare text.
    return json_fields::color_from_string(text);
}

}  // namespace pelmar::brain::tagging
