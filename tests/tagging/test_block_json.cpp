/*
 * Checks how a block record is written to JSON and read back, down to which keys appear, how
 * numbers are rounded and how odd input is read. The cases build a record or a JSON literal, pass
 * it through S::to_json or S::from_json, and compare single values. Where whole records must
 * agree, both are written again and their compact text is compared through text_of. A slot ending
 * in _data fills the rows that Qt Test feeds to the slot of the same name. The text writer is held
 * against Qt's own JSON output, one value at a time.
 */
#include <QJsonDocument>
#include <QTest>

#include "brain/tagging/block_record_serializer.h"
#include "brain/tagging/json_text_writer.h"
#include "record_fixtures.h"
#include "tests/support/log_capture.h"

#include <limits>

using namespace pelmar::brain::tagging;
using S = BlockRecordSerializer;

namespace {

// Text that does not parse, or whose top level is an array, gives an empty object here and so
// reads on as a default record. A typo in a literal therefore shows up only in the values compared
// later.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Every field of every sub-record set away from its default, so a round trip shows each key is read back.
BlockRecord full_record() {
    // A field added to the record needs a value away from its default here as well. The writer
    // leaves defaults out, so a field left at its default would pass the round trip even if its
    // key were never read.
    BlockRecord r = pelmar::test::plain_block(QStringLiteral("Figure 2: the plan"), 4);
    r.id = 7;
    r.page = 3;
    r.created_ms = 1700000000123;
    r.updated_ms = 1700000000456;
    r.version = 4;
    r.bbox_padded = r.bbox.adjusted(-1, -1, 1, 1);
    // The null box in second place checks that an empty box keeps its position in the list instead
    // of being dropped.
    r.char_boxes = {QRectF(72, 600, 5, 10), QRectF()};
    // Must differ from the text: an equal copy is not written, and the count of top-level keys in
    // the round trip would fall by one.
    r.text_normalized = QStringLiteral("figure 2 the plan");
    r.char_count = 15;
    r.line_count = 2;
    r.candidate_type = BlockType::caption;
    r.verified_type = BlockType::caption;
    r.final_type = BlockType::caption;
    r.heading_level = 2;
    r.decision_reason = QStringLiteral("high_confidence (0.91)");
    r.detector_confidence = 0.8;
    r.verifier_confidence = 0.65;
    r.final_confidence = 0.91;
    r.consistency_score = 0.7;
    // A reference, like those to the other sub-records below, so the assignments land in the
    // record itself. The trailing underscore keeps the name clear of Qt's signals macro.
    BlockSignals& s = r.signals_;
    s.font_size = 10.5;
    s.font_size_ratio = 0.9;
    s.is_bold = s.is_italic = s.font_is_serif = s.font_is_mono = true;
    s.font_family = QStringLiteral("Times");
    s.alignment = QStringLiteral("left");
    s.left_margin = 72;
    s.right_margin = 40;
    s.line_spacing = 12.5;
    s.is_isolated = s.starts_with_bullet = s.starts_with_number = s.starts_with_caps = true;
    s.ends_with_colon = s.ends_with_period = s.has_math_symbols = s.has_citation_marker = true;
    s.in_color_box = s.has_border = true;
    // The two colours cover both written forms: one with alpha 128 becomes "255,0,0,128", while
    // the opaque blue below takes the "#rrggbb" form.
    s.background_color = QColor(255, 0, 0, 128);
    s.border_color = QColor(0, 0, 255);
    s.box_kind = QStringLiteral("callout");
    s.is_page_top = s.is_page_bottom = s.is_near_image = s.is_near_table = true;
    s.same_text_occurrences = 3;
    s.appears_in_toc = s.appears_in_header = s.appears_in_footer = true;
    Validation& v = r.validation;
    v.verdict = Validation::Verdict::Review;
    v.font_check = 0.1;
    v.layout_check = 0.2;
    v.content_check = 0.3;
    v.color_check = 0.4;
    v.neighbor_check = 0.5;
    v.history_check = 0.6;
    v.contradiction_check = 0.7;
    v.sanity_factor = 1;
    v.failed_checks = {QStringLiteral("empty_text")};
    v.warnings = {QStringLiteral("a"), QStringLiteral("b")};
    ParagraphBoundary& p = r.paragraph_boundary;
    p.merged_from_previous = p.merged_into_next = true;
    p.merge_count = 2;
    p.source_block_ids = {1, 2};
    p.merge_reason = QStringLiteral("mid_sentence_continuation");
    p.split_offsets = {4};
    p.split_points = {1};
    p.split_reason = QStringLiteral("marker_mid_block");
    p.boundary_confidence = 0.9;
    IndentClassification& c = r.indent_class;
    c.type = IndentKind::hanging;
    c.indent_amount = 12;
    c.indent_ratio = 0.02;
    c.confidence = 0.3;
    c.is_blockquote = c.has_vertical_bar = c.has_color_box = c.font_smaller = c.is_italic = true;
    c.no_first_line_indent = c.all_lines_same_indent = true;
    c.indent_consistency = 5;
    c.blockquote_reason = QStringLiteral("italic");
    c.blockquote_confidence = 0.55;
    LineMetrics line = pelmar::test::line_at(72, 600, 200, 10, QStringLiteral("Figure 2:"));
    line.baseline_y = 602;
    line.top_y = 600;
    line.bottom_y = 610;
    line.line_height = 10;
    line.leading = 12;
    line.first_char_x = 72.5;
    line.last_char_x = 270;
    line.indent_pt = 3;
    line.hanging_pt = 4;
    line.char_count = 9;
    line.word_count = 2;
    line.char_indices = {0, 1, 2};
    line.dominant_font_size = 10.5;
    line.dominant_font_family = QStringLiteral("Times");
    line.all_bold = line.all_italic = true;
    line.dominant_color = QColor(10, 20, 30);
    line.alignment = LineAlignment::justified;
    line.starts_p = line.ends_p = line.ends_sent = line.ends_hyphen = true;
    line.starts_lower = line.starts_bullet = line.starts_num = line.starts_quote = true;
    // The second line is all defaults and is written as an empty object, so the list has to come
    // back with two entries.
    r.lines = {line, LineMetrics()};
    LineStats& ls = r.line_stats;
    ls.median_line_height = 10;
    ls.min_line_height = 9;
    ls.max_line_height = 11;
    ls.line_height_variance = 0.5;
    ls.median_leading = 12;
    ls.leading_variance = 0.25;
    ls.leading_em_ratio = 1.14;
    ls.first_line_indent = 14;
    ls.subsequent_indent = 1;
    ls.hanging_amount = 2;
    ls.has_first_line_indent = ls.has_hanging_indent = true;
    // False is the value away from the default here, unlike the other flags.
    ls.uniform_leading = false;
    r.comment = QStringLiteral("check this");
    r.author = QStringLiteral("ana");
    r.user_locked = r.user_edited = true;
    r.audit = {AuditEntry{1700000000999, QStringLiteral("verify:complete"), QStringLiteral("ok"),
                          QStringLiteral("Verifier")}};
    return r;
}

// Byte-exact comparison through the writer: equal records write equal JSON.
QByteArray text_of(const BlockRecord& r) {
    // QJsonObject keeps its keys sorted, so the order in which fields were inserted cannot make
    // two texts differ. A field that the writer omits is missing on both sides, which is why the
    // callers also compare single fields directly.
    return QJsonDocument(S::to_json(r)).toJson(QJsonDocument::Compact);
}

}  // namespace

// The class has no members besides its slots, and each case makes its own records, so a case can
// be run alone or moved without affecting the others.
class TestBlockJson : public QObject {
    Q_OBJECT

private slots:
    void defaultRecordWritesOnlyWhatIdentifiesIt();
    void emptyObjectReadsAsDefault();
    void unknownVersionOnlyWarns();
    void fullRecordRoundTrips();
    void defaultValuesAreLeftOut();
    void normalizedTextOnlyWhenItDiffers_data();
    void normalizedTextOnlyWhenItDiffers();
    void positionsAreWrittenToAHundredthOfAPoint();
    void characterBoxesAreOneFlatArray();
    void textWriterWritesWhatQtWrites_data();
    void textWriterWritesWhatQtWrites();
    void lineFlagsWrittenOnlyWhenTrue();
    void degenerateRectanglesBecomeEmptyArrays();
    void readingRules_data();
    void readingRules();
    void nonFiniteNumbersWriteNull();
    void colours_data();
    void colours();
    void arraysAndValidity();
};

void TestBlockJson::defaultRecordWritesOnlyWhatIdentifiesIt() {
    const QJsonObject o = S::to_json(BlockRecord());
    // These four keys are written even when they hold defaults. keys() returns them sorted, so the
    // expected list must be in name order too.
    QCOMPARE(o.keys(), (QStringList{"bbox", "id", "page", "v"}));
    // This is the version of the JSON form. The record's own version field is separate, has the
    // default 1 and is therefore absent here.
    QCOMPARE(o.value(QLatin1String("v")).toInt(), 2);
    QCOMPARE(o.value(QLatin1String("id")).toInt(), -1);
    QCOMPARE(o.value(QLatin1String("bbox")).toArray().size(), 0);
    QVERIFY(S::is_valid_json(o));
    // A whole-numbered double is written without a fraction; keys stand in name order.
    BlockRecord r;
    // The ratio's default is 1, so 2 is enough to make the signals object appear, with this as its
    // only key.
    r.signals_.font_size_ratio = 2;
    r.bbox_padded = QRectF(1, 2, 3, 4);
    const QByteArray text = QJsonDocument(S::to_json(r)).toJson(QJsonDocument::Compact);
    QVERIFY2(text.contains("\"signals\":{\"font_size_ratio\":2}"), text.constData());
    // The closing quote is part of the search text, so looking for "bbox" cannot match the start
    // of "bbox_padded".
    QVERIFY(text.indexOf("\"bbox\"") < text.indexOf("\"bbox_padded\""));
}

void TestBlockJson::emptyObjectReadsAsDefault() {
    // Has to be in place before the read, whose warning is counted at the end.
    pelmar::test::LogCapture log;
    const BlockRecord r = S::from_json(QJsonObject());
    QCOMPARE(text_of(r), text_of(BlockRecord()));
    // Absent keys give each field its own default, which is not always zero: -1 for id and page, 1
    // for the version, the line count and the font size ratio, and true for uniform leading.
    QCOMPARE(r.id, -1);
    QCOMPARE(r.page, -1);
    QCOMPARE(r.version, 1);
    QCOMPARE(r.line_count, 1);
    QCOMPARE(r.validation.verdict, Validation::Verdict::Low);
    QCOMPARE(r.indent_class.type, IndentKind::unclassified);
    QCOMPARE(r.signals_.font_size_ratio, 1.0);
    QVERIFY(r.line_stats.uniform_leading);
    QVERIFY(!r.signals_.background_color.isValid() && !r.signals_.border_color.isValid());
    // A missing "v" counts as version 0, so even an empty object warns, and it does so once.
    QCOMPARE(log.count(QStringLiteral("[BlockRecordSerializer] version mismatch: 0 != 2")), 1);
}

void TestBlockJson::unknownVersionOnlyWarns() {
    pelmar::test::LogCapture log;
    // Version 3 is newer than the form written here. The reader warns but still takes the fields
    // it knows, so the id and the text survive.
    const BlockRecord r = S::from_json(parse(R"({"v":3,"id":5,"text":"kept"})"));
    QCOMPARE(log.count(QStringLiteral("version mismatch: 3 != 2")), 1);
    QCOMPARE(r.id, 5);
    QCOMPARE(r.text, QStringLiteral("kept"));
    // Drops the warning from the first read, so the count below covers only the two reads that
    // must stay silent, versions 2 and 1.
    log.clear();
    S::from_json(S::to_json(BlockRecord()));
    S::from_json(parse(R"({"v":1,"id":5})"));  // the first form is read as it is
    QCOMPARE(log.count(QStringLiteral("version mismatch")), 0);
}

void TestBlockJson::fullRecordRoundTrips() {
    const BlockRecord r = full_record();
    const QJsonObject written = S::to_json(r);
    // Goes through real JSON text and a fresh parse, so number formatting and string escaping are
    // part of the trip, not just the object in memory.
    const QByteArray text = QJsonDocument(written).toJson();
    const BlockRecord back = S::from_json(QJsonDocument::fromJson(text).object());
    QCOMPARE(text_of(back), text_of(r));
    // The checks from here on look at the fields themselves, because the text comparison above
    // cannot notice a field that the writer leaves out on both sides.
    QCOMPARE(back.char_boxes.size(), 2);
    QVERIFY(back.char_boxes[1].isNull());
    QCOMPARE(back.signals_.background_color, QColor(255, 0, 0, 128));
    QCOMPARE(back.lines[0].alignment, LineAlignment::justified);
    QCOMPARE(back.audit[0].ts, 1700000000999);
    QCOMPARE(back.created_ms, 1700000000123);
    QCOMPARE(back.text_normalized, QStringLiteral("figure 2 the plan"));
    // Flags away from their defaults, one of each sub-record, come back set.
    QVERIFY(back.signals_.appears_in_footer && back.signals_.is_near_table && back.signals_.font_is_mono);
    QVERIFY(back.indent_class.all_lines_same_indent && back.indent_class.has_vertical_bar);
    QVERIFY(back.lines[0].starts_quote && back.lines[0].ends_hyphen && back.lines[0].all_italic);
    QVERIFY(!back.line_stats.uniform_leading && back.line_stats.has_hanging_indent);
    QVERIFY(back.paragraph_boundary.merged_into_next);
    QCOMPARE(back.paragraph_boundary.split_points, QList<int>{1});
    QVERIFY(back.user_locked && back.user_edited);
    QCOMPARE(back.validation.verdict, Validation::Verdict::Review);
    QCOMPARE(back.indent_class.type, IndentKind::hanging);
    // Counts top-level keys only. Adding or removing a key in the writer means changing this
    // number; keys inside the sub-records do not affect it.
    QCOMPARE(written.size(), 34);
}

void TestBlockJson::defaultValuesAreLeftOut() {
    BlockRecord r;
    r.lines = {LineMetrics()};
    r.audit = {AuditEntry()};
    const QJsonObject o = S::to_json(r);
    for (const char* key : {"text", "text_normalized", "signals", "validation", "paragraph_boundary",
                            "indent_class", "line_stats", "user_locked", "created_ms", "line_count"}) {
        // The key is passed as the message, so a failure names the one that was written.
        QVERIFY2(!o.contains(QLatin1String(key)), key);
    }
    // An entry of a list stays, empty, so the list keeps its length.
    QCOMPARE(o.value(QLatin1String("lines")).toArray(), QJsonArray{QJsonObject()});
    // Both lists hold one default entry, written as {}. Dropping it would shorten the list and
    // shift the index of whatever followed.
    QCOMPARE(o.value(QLatin1String("audit")).toArray(), QJsonArray{QJsonObject()});
    const BlockRecord back = S::from_json(o);
    QCOMPARE(back.lines.size(), 1);
    QCOMPARE(back.audit.size(), 1);
    QCOMPARE(text_of(back), text_of(r));
    // A default that is not zero is left out too, and a value away from it is written.
    r.line_stats.uniform_leading = false;
    // None is not the default kind, unclassified is. If none were left out, it would come back as
    // unclassified; likewise the verdict High would come back as Low.
    r.indent_class.type = IndentKind::none;
    r.validation.verdict = Validation::Verdict::High;
    const BlockRecord changed = S::from_json(S::to_json(r));
    QVERIFY(!changed.line_stats.uniform_leading);
    QCOMPARE(changed.indent_class.type, IndentKind::none);
    QCOMPARE(changed.validation.verdict, Validation::Verdict::High);
}

void TestBlockJson::normalizedTextOnlyWhenItDiffers_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    // In the second form a missing normalized text means it equals the text, so it is filled from
    // there on reading.
    QTest::newRow("second form, same text")
        << QByteArray(R"({"v":2,"text":"Hello, world."})") << "Hello, world."
        << "Hello, world.";
    QTest::newRow("second form, other text")
        << QByteArray(R"({"v":2,"text":"Hello, world.","text_normalized":"hello world"})") << "Hello, world."
        << "hello world";
    // An empty normalized text has to be written out in the second form, since leaving the key out
    // would make it read back as "Hello, world.".
    QTest::newRow("second form, empty normalized")
        << QByteArray(R"({"v":2,"text":"Hello, world.","text_normalized":""})") << "Hello, world."
        << "";
    // In the first form a missing key means empty, not equal to the text. The same JSON thus reads
    // differently under version 1 and version 2.
    QTest::newRow("first form without it")
        << QByteArray(R"({"v":1,"text":"Hello, world."})") << "Hello, world."
        << "";
}

void TestBlockJson::normalizedTextOnlyWhenItDiffers() {
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    const BlockRecord r = S::from_json(QJsonDocument::fromJson(json).object());
    QCOMPARE(r.text, text);
    QCOMPARE(r.text_normalized, normalized);
    // Written again, the record reads back the same, and the copy is never stored twice.
    const QJsonObject again = S::to_json(r);
    // Only the first row leaves the key out. The row from the first form is written again in the
    // second, so its empty value now needs an explicit "".
    QCOMPARE(again.contains(QLatin1String("text_normalized")), normalized != text);
    const BlockRecord back = S::from_json(again);
    QCOMPARE(back.text, text);
    QCOMPARE(back.text_normalized, normalized);
}

void TestBlockJson::positionsAreWrittenToAHundredthOfAPoint() {
    BlockRecord r;
    // A height of 0.004 would round to 0.00, and a rectangle without height is written as an empty
    // array, losing its position too. It is kept unrounded instead, while x goes from 92.0395 to
    // 92.04.
    r.bbox = QRectF(92.03949999999995, 574.24684896, 209.25756702323994, 0.004);
    r.lines = {pelmar::test::line_at(92.03949999999995, 574.24684896, 209.25756702323994, 11.951999999999998,
                                     QStringLiteral("Big and small."))};
    // Rounded to hundredths this would be zero and the sign would be lost, so it too is written as
    // it stands.
    r.lines[0].leading = -0.0031;
    r.indent_class.indent_ratio = 0.43983833564201830;
    r.final_confidence = 0.7709999999999999;
    const QJsonObject o = S::to_json(r);
    // The tiny height keeps its area, and a negative tiny value stays negative.
    QCOMPARE(o.value(QLatin1String("bbox")).toArray(), (QJsonArray{92.04, 574.25, 209.26, 0.004}));
    const QJsonObject line = o.value(QLatin1String("lines")).toArray().at(0).toObject();
    QCOMPARE(line.value(QLatin1String("bbox")).toArray(), (QJsonArray{92.04, 574.25, 209.26, 11.95}));
    QCOMPARE(line.value(QLatin1String("leading")).toDouble(), -0.0031);
    // Ratios and confidences are not positions: they keep every digit.
    QCOMPARE(o.value(QLatin1String("final_confidence")).toDouble(), 0.7709999999999999);
    QCOMPARE(
        o.value(QLatin1String("indent_class")).toObject().value(QLatin1String("indent_ratio")).toDouble(),
        0.43983833564201830);
    const BlockRecord back = S::from_json(o);
    // Rounding to a hundredth moves a value by at most half of that, hence the bound of 0.005.
    QVERIFY(std::abs(back.bbox.x() - r.bbox.x()) <= 0.005);
    QVERIFY(back.bbox.height() > 0.0);
}

void TestBlockJson::characterBoxesAreOneFlatArray() {
    BlockRecord r;
    // The middle box has no width, so it is stored as four zeros and reads back as the null box;
    // its x of 10 and y of 20 are not kept.
    r.char_boxes = {QRectF(72.001, 600, 5.5, 10), QRectF(10, 20, 0, 5), QRectF(77.5, 600, 4.25, 10)};
    const QJsonObject o = S::to_json(r);
    // Three boxes give twelve numbers. Box i starts at index 4 * i, which holds only because an
    // empty box still takes up four places. The 72.001 is rounded to 72 on writing.
    QCOMPARE(o.value(QLatin1String("char_boxes")).toArray(),
             (QJsonArray{72, 600, 5.5, 10, 0, 0, 0, 0, 77.5, 600, 4.25, 10}));
    const BlockRecord back = S::from_json(o);
    QCOMPARE(back.char_boxes,
             (QList<QRectF>{QRectF(72, 600, 5.5, 10), QRectF(), QRectF(77.5, 600, 4.25, 10)}));
    // The first form's array of arrays reads as before, [] as the null box.
    const BlockRecord first = S::from_json(parse(R"({"v":1,"char_boxes":[[72.001,600,5.5,10],[]]})"));
    // Reading does not round: 72.001 stays as stored, and only a later write would make it 72.
    QCOMPARE(first.char_boxes, (QList<QRectF>{QRectF(72.001, 600, 5.5, 10), QRectF()}));
    // A flat array cut short keeps its whole boxes only.
    QCOMPARE(S::from_json(parse(R"({"v":2,"char_boxes":[1,2,3,4,5,6]})")).char_boxes,
             (QList<QRectF>{QRectF(1, 2, 3, 4)}));
}

void TestBlockJson::textWriterWritesWhatQtWrites_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("sentence") << QJsonValue(QStringLiteral("It's \"quoted\", a back\\slash; and jumpy."));
    QTest::newRow("controls") << QJsonValue(QString::fromUtf16(u"tab\tline\nNUL\0bell\aform\fend\x1f"));
    // The last but one character lies outside the 16-bit range and takes two QChars, so the writer
    // has to join the pair into one UTF-8 sequence.
    QTest::newRow("beyond ascii") << QJsonValue(QString::fromUtf16(u"ﬁle naïve – Größe 日本 \U0001F600 é"));
    QTest::newRow("empty") << QJsonValue(QString());
    QTest::newRow("whole") << QJsonValue(600.0);
    QTest::newRow("fraction") << QJsonValue(0.7709999999999999);
    // This value and the next are the ones written with an exponent, where the two writers could
    // easily differ in form.
    QTest::newRow("tiny") << QJsonValue(1e-7);
    QTest::newRow("huge") << QJsonValue(1e21);
    QTest::newRow("negative") << QJsonValue(-12.25);
    // Too large for 32 bits, so it tests that the integer path carries the full 64-bit value.
    QTest::newRow("integer") << QJsonValue(qint64(1700000000123));
    QTest::newRow("true") << QJsonValue(true);
}

// The text writer and Qt's JSON writer give the same bytes for one array element.
void TestBlockJson::textWriterWritesWhatQtWrites() {
    QFETCH(QJsonValue, value);
    QByteArray text;
    JsonTextWriter w(&text);
    w.begin_array();
    // Picks the writer call by the kind of value. Only 1700000000123 goes through integer();
    // toInteger(-1) gives -1 for a fraction, so 0.77 falls to number(), and so does 600, which
    // must still come out without a decimal point.
    if (value.isString())
        w.text(value.toString());
    else if (value.isBool())
        w.boolean(value.toBool());
    else if (value.toInteger(-1) == 1700000000123)
        w.integer(value.toInteger());
    else
        w.number(value.toDouble());
    w.end_array();
    // A JSON document in Qt holds an array or an object at its top, so the value is wrapped in a
    // one-element array on both sides.
    QCOMPARE(text, QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

void TestBlockJson::lineFlagsWrittenOnlyWhenTrue() {
    LineMetrics line;
    QJsonObject o = S::line_metrics_to_json(line);
    for (const char* flag : {"starts_p", "ends_p", "ends_sent", "ends_hyphen", "starts_lower",
                             "starts_bullet", "starts_num", "starts_quote"}) {
        QVERIFY2(!o.contains(QLatin1String(flag)), flag);
    }
    // One flag set must bring out its own key and leave its neighbours absent, which would catch a
    // key paired with the wrong field.
    line.ends_hyphen = true;
    o = S::line_metrics_to_json(line);
    QCOMPARE(o.value(QLatin1String("ends_hyphen")), QJsonValue(true));
    QVERIFY(!o.contains(QLatin1String("ends_sent")));
}

void TestBlockJson::degenerateRectanglesBecomeEmptyArrays() {
    BlockRecord r;
    // Without width the rectangle is written as an empty array, so x, y and height are lost and a
    // null rectangle comes back.
    r.bbox = QRectF(10, 20, 0, 5);
    const BlockRecord back = S::from_json(S::to_json(r));
    QVERIFY(back.bbox.isNull());
    QCOMPARE(S::rect_to_array(QRectF(1, 2, 3, 4)), (QJsonArray{1, 2, 3, 4}));
    // A part that is not a number reads as 0 and leaves the others standing, whereas an array of
    // fewer than four parts gives the null rectangle.
    QCOMPARE(S::rect_from_array(QJsonArray{1, "x", 3, 4}), QRectF(1, 0, 3, 4));
    QVERIFY(S::rect_from_array(QJsonArray{1, 2, 3}).isNull());
    QCOMPARE(S::point_from_array(QJsonArray{5, 6}), QPointF(5, 6));
    QCOMPARE(S::point_from_array(QJsonArray{5}), QPointF());
}

void TestBlockJson::readingRules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("id");
    QTest::addColumn<qint64>("created");
    QTest::addColumn<bool>("locked");
    QTest::newRow("id 3.0") << QByteArray(R"({"id":3.0})") << 3 << qint64(0) << false;
    // A number with a fraction is not cut to 3; the id falls back to its default of -1.
    QTest::newRow("id 3.5") << QByteArray(R"({"id":3.5})") << -1 << qint64(0) << false;
    QTest::newRow("id string") << QByteArray(R"({"id":"3"})") << -1 << qint64(0) << false;
    // 4294967296 is 2 to the power 32. Narrowed to 32 bits it would become 0, a plausible id, so
    // the range check has to come before the conversion.
    QTest::newRow("id too large") << QByteArray(R"({"id":4294967296})") << -1 << qint64(0) << false;
    // A flag is set only by a JSON true; the number 1 leaves it false.
    QTest::newRow("locked 1") << QByteArray(R"({"user_locked":1})") << -1 << qint64(0) << false;
    QTest::newRow("locked true") << QByteArray(R"({"user_locked":true})") << -1 << qint64(0) << true;
    // Times are read more leniently than ids: digits in a string are accepted, 12.6 rounds to 13
    // and true counts as 1. What cannot be converted gives 0, including "12a", which is not read
    // as 12.
    QTest::newRow("created string") << QByteArray(R"({"created_ms":"1700000000123"})") << -1
                                    << qint64(1700000000123) << false;
    QTest::newRow("created rounded") << QByteArray(R"({"created_ms":12.6})") << -1 << qint64(13) << false;
    QTest::newRow("created true") << QByteArray(R"({"created_ms":true})") << -1 << qint64(1) << false;
    QTest::newRow("created huge") << QByteArray(R"({"created_ms":1e300})") << -1 << qint64(0) << false;
    QTest::newRow("created junk") << QByteArray(R"({"created_ms":"12a"})") << -1 << qint64(0) << false;
}

void TestBlockJson::readingRules() {
    QFETCH(QByteArray, json);
    QFETCH(int, id);
    QFETCH(qint64, created);
    QFETCH(bool, locked);
    const BlockRecord r = S::from_json(QJsonDocument::fromJson(json).object());
    QCOMPARE(r.id, id);
    QCOMPARE(r.created_ms, created);
    QCOMPARE(r.user_locked, locked);
}

void TestBlockJson::nonFiniteNumbersWriteNull() {
    BlockRecord r;
    // JSON has no way to write NaN or infinity, so both become null.
    r.final_confidence = std::numeric_limits<double>::quiet_NaN();
    r.signals_.font_size_ratio = std::numeric_limits<double>::infinity();
    const QJsonObject o = S::to_json(r);
    QVERIFY(o.value(QLatin1String("final_confidence")).isNull());
    const BlockRecord back = S::from_json(o);
    // Null reads as the default of the field concerned, not as zero throughout: the confidence
    // returns to 0 and the ratio to 1.
    QCOMPARE(back.final_confidence, 0.0);
    QCOMPARE(back.signals_.font_size_ratio, 1.0);
}

void TestBlockJson::colours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("opaque red") << "#ff0000" << QColor(255, 0, 0);
    QTest::newRow("red alpha 128") << "255,0,0,128" << QColor(255, 0, 0, 128);
    // Parts outside 0 to 255 make the whole colour invalid; they are not clamped.
    QTest::newRow("256 part") << "256,0,0,1" << QColor();
    QTest::newRow("negative part") << "1,-1,0,1" << QColor();
    QTest::newRow("three parts") << "1,2,3" << QColor();
    QTest::newRow("five hex digits") << "#abcde" << QColor();
    // Each digit is doubled, so "#abc" is the same colour as "#aabbcc".
    QTest::newRow("three hex digits") << "#abc" << QColor(0xaa, 0xbb, 0xcc);
    // Parts that are not numbers read as 0, so this is a valid colour, fully transparent black,
    // and not an invalid one.
    QTest::newRow("words") << "a,b,c,d" << QColor(0, 0, 0, 0);
    QTest::newRow("empty") << "" << QColor();
    // QColor itself knows this name, but only the "#" and comma forms are accepted here.
    QTest::newRow("colour name") << "red" << QColor();
}

void TestBlockJson::colours() {
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    const QColor read = S::color_from_string(text);
    QCOMPARE(read.isValid(), colour.isValid());
    // For the rows with an invalid colour, validity is all there is to check.
    if (!colour.isValid()) return;
    QCOMPARE(read.rgba(), colour.rgba());
    // Seven characters means "#rrggbb". The short "#abc" is left out because the colour no longer
    // tells which form it was read from.
    if (text.startsWith(QLatin1Char('#')) && text.size() == 7) QCOMPARE(S::color_to_string(read), text);
    // The alpha test leaves out the row of words, whose letters cannot be recovered from a colour
    // of zeros.
    if (text.contains(QLatin1Char(',')) && colour.alpha() > 0) QCOMPARE(S::color_to_string(read), text);
}

void TestBlockJson::arraysAndValidity() {
    // The 5 is not an object, yet it becomes a default record instead of being skipped, so records
    // keep the index they had in the array.
    const QList<BlockRecord> records = S::from_json_array(QJsonArray{5, QJsonObject()});
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].id, -1);
    QCOMPARE(text_of(records[1]), text_of(BlockRecord()));
    QCOMPARE(S::to_json_array({BlockRecord(), full_record()}).size(), 2);
    // Invalid because bbox is missing. The next line shows that the keys need only be present:
    // null will do as a value, and "v" is not required.
    QVERIFY(!S::is_valid_json(parse(R"({"id":1,"page":2})")));
    QVERIFY(S::is_valid_json(parse(R"({"id":null,"page":null,"bbox":null})")));
}

// Runs the cases under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestBlockJson)
#include "test_block_json.moc"
