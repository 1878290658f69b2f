/*
 * Checks the pipeline that judges a block record, both through Verifier::run and by calling its
 * first and last layers directly. A run starts with the sanity checks, which can block the record
 * at once; otherwise the later layers write scores and warnings into record.validation, and the
 * final decision weighs them into a confidence, a verdict, a final type and a reason. Each run
 * also appends an audit entry. The context carries switches, thresholds and optional lookups, and
 * the tests change one or a few of these at a time to isolate a layer. The record is changed in
 * place, so tests that run it twice check what is reset and what accumulates.
 */
#include <QTest>

#include "brain/tagging/layer01_sanity.h"
#include "brain/tagging/layer06_final_decision.h"
#include "brain/tagging/verifier.h"
#include "record_fixtures.h"
#include "tests/support/log_capture.h"

using namespace pelmar::brain::tagging;
using pelmar::test::plain_block;
using Verdict = Validation::Verdict;

class TestVerifier : public QObject {
    Q_OBJECT

private slots:
    void blocksRecordWithEmptyText();
    void judgesFailedRecordWhenBlockingIsOff();
    void runWithoutContextNeedsReview();
    void switchesOffLeaveOnlyLayersOneTwoSix();
    void contextWarningIsNotAddedTwice();
    void callerWarningListStaysUntouched();
    void auditDetailsHoldThreeDecimals();
    void emptyBatchLogsNothing();
    void batchLogsOneLine();
    void blockedRecordIsJudgedAgainOnceRepaired();
    void repeatedRunsDoNotGrowLists();

    void sanityChecks_data();
    void sanityChecks();
    void sanityWarnings_data();
    void sanityWarnings();
    void charBoxWarnings();

    void verdictThresholds_data();
    void verdictThresholds();
    void finalDecisionWeighsAllScores();
    void finalDecisionLimitsTerms();
    void reasonQuotesFailuresOrFirstWarning();
    void reviewWithoutKindsBecomesParagraph();
    void defaultContextHasDefaultOptions();
};

// A blocked record leaves the run after layer 1 with type unknown and confidence 0, yet it still
// gets its audit entry.
void TestVerifier::blocksRecordWithEmptyText() {
    BlockRecord r = plain_block(QString());
    Verifier::run(r, Verifier::Context());
    QCOMPARE(r.validation.verdict, Verdict::Blocked);
    QCOMPARE(r.decision_reason, QStringLiteral("sanity_failed"));
    QCOMPARE(r.final_type, BlockType::unknown);
    QCOMPARE(r.final_confidence, 0.0);
    QCOMPARE(r.validation.failed_checks, QStringList{QStringLiteral("empty_text")});
    QCOMPARE(r.audit.size(), 1);
    QCOMPARE(r.audit[0].action, QStringLiteral("verify:blocked"));
    QCOMPARE(r.audit[0].details, QStringLiteral("sanity_failed"));
    QCOMPARE(r.audit[0].source, QStringLiteral("Verifier"));
    // No later layer wrote anything.
    QCOMPARE(r.validation.font_check, 0.0);
    // A neighbour layer that runs without context writes 0.5, so 0.0 shows that it never ran.
    QCOMPARE(r.validation.neighbor_check, 0.0);
    QVERIFY(r.validation.warnings.isEmpty());
    QCOMPARE(r.verified_type, BlockType::unknown);
}

void TestVerifier::judgesFailedRecordWhenBlockingIsOff() {
    BlockRecord r = plain_block(QString());
    Verifier::Context ctx;
    // The failure is still recorded, but now it costs only the sanity share of the confidence and
    // the remaining layers run.
    ctx.options.block_on_sanity_failure = false;
    Verifier::run(r, ctx);
    QCOMPARE(r.validation.sanity_factor, 0.0);
    QVERIFY(r.validation.verdict != Verdict::Blocked);
    QCOMPARE(r.validation.neighbor_check, 0.5);
    // The reason is still built from the verdict, with the failed check appended.
    QVERIFY(r.decision_reason.endsWith(QStringLiteral(" | failed: empty_text")));
    QCOMPARE(r.audit.last().action, QStringLiteral("verify:complete"));
}

void TestVerifier::runWithoutContextNeedsReview() {
    BlockRecord r = plain_block();
    r.detector_confidence = 0.5;
    Verifier::run(r, Verifier::Context());
    QCOMPARE(r.validation.sanity_factor, 1.0);
    // Factor scores give 0.05625, the detector 0.2 * 0.5 = 0.1 and sanity 0.1; neighbour, history
    // and contradiction together supply the other 0.3. The sum lies between the thresholds 0.40
    // and 0.65, so the verdict is review.
    QVERIFY(qFuzzyCompare(r.final_confidence, 0.55625));
    QCOMPARE(int(r.validation.verdict), 3);
    QCOMPARE(r.final_type, r.verified_type);
    QCOMPARE(r.decision_reason, QStringLiteral("needs_review (0.56) | warn: no_line_metrics_available"));
    const QString details = r.audit.last().details;
    // The reason rounds the confidence to two decimals, the audit entry to three. The elapsed time
    // after "in" varies, so only the text before it is compared.
    QVERIFY(details.startsWith(
        QStringLiteral("verdict=3 type=%1 conf=0.556 in ").arg(block_type_word(r.final_type))));
}

void TestVerifier::switchesOffLeaveOnlyLayersOneTwoSix() {
    BlockRecord r = plain_block();
    Verifier::Context ctx;
    auto& o = ctx.options;
    o.enable_neighbor = o.enable_history = o.enable_contradiction = false;
    o.enable_line_metrics = o.enable_paragraph_boundary = o.enable_blockquote = false;
    Verifier::run(r, ctx);
    // A layer that is switched off leaves its score at 0.0, not at the neutral 0.5 the neighbour
    // layer gives without context. Switching layers off therefore lowers the confidence.
    QCOMPARE(r.validation.neighbor_check, 0.0);
    QCOMPARE(r.validation.history_check, 0.0);
    QCOMPARE(r.validation.contradiction_check, 0.0);
    QCOMPARE(r.indent_class.type, IndentKind::unclassified);
    QVERIFY(r.validation.warnings.isEmpty());
    // 0.25 * mean(0.3, 0.3, 0.3, 0) + 0.1 * sanity
    QVERIFY(qFuzzyCompare(r.final_confidence, 0.25 * 0.225 + 0.1));
    QCOMPARE(r.validation.verdict, Verdict::Low);
}

void TestVerifier::contextWarningIsNotAddedTwice() {
    // A one-word heading between two headings sends its warning through the context; the line-metrics
    // warning goes straight into the record.
    QHash<int, BlockRecord> table;
    BlockRecord above = plain_block(QStringLiteral("Part"), 1);
    above.id = 2;
    above.bbox.moveTop(700);
    above.verified_type = BlockType::heading;
    BlockRecord below = above;
    below.id = 3;
    below.bbox.moveTop(500);
    table.insert(2, above);
    table.insert(3, below);
    // Size ratio, bold, isolation and capitals together make the block count as a heading. Without
    // that verified type the one-word heading warning could not arise, which is why the type is
    // checked before the count.
    BlockRecord r = plain_block(QStringLiteral("Intro"), 1);
    r.signals_.font_size_ratio = 1.6;
    r.signals_.is_bold = true;
    r.signals_.is_isolated = true;
    r.signals_.starts_with_caps = true;
    Verifier::Context ctx;
    ctx.neighbors = &table;
    ctx.options.enable_line_metrics = false;
    Verifier::run(r, ctx);
    // The second run over the same record must not add the warning again.
    Verifier::run(r, ctx);
    QCOMPARE(r.verified_type, BlockType::heading);
    QCOMPARE(r.validation.warnings.count(QStringLiteral("single_word_heading_isolated")), 1);
}

// The context may point at a list owned by the caller. A run leaves its contents as they were, so
// warnings must be read from the record.
void TestVerifier::callerWarningListStaysUntouched() {
    QStringList mine{QStringLiteral("kept")};
    BlockRecord r = plain_block();
    r.verified_type = BlockType::heading;
    Verifier::Context ctx;
    ctx.warnings = &mine;
    Verifier::run(r, ctx);
    QCOMPARE(mine, QStringList{QStringLiteral("kept")});
}

void TestVerifier::auditDetailsHoldThreeDecimals() {
    BlockRecord r = plain_block();
    Verifier::Context ctx;
    ctx.options.enable_neighbor = ctx.options.enable_history = false;
    // With these layers off their scores stay 0, which leaves only the three terms added up below.
    ctx.options.enable_contradiction = ctx.options.enable_line_metrics = false;
    // sum of factors 0.9 -> 0.05625, + 0.2 * 1.0 detector, + 0.1 sanity -> 0.35625
    r.detector_confidence = 1.0;
    Verifier::run(r, ctx);
    QVERIFY(r.audit.last().details.contains(QStringLiteral("conf=0.356 in ")));
    // Verdict 2 is low, as 0.356 is under 0.40, and a low verdict turns the type into paragraph.
    QVERIFY(r.audit.last().details.startsWith(QStringLiteral("verdict=2 type=paragraph ")));
}

void TestVerifier::emptyBatchLogsNothing() {
    pelmar::test::LogCapture log;
    QList<BlockRecord> none;
    Verifier::run_batch(none, Verifier::Context());
    QCOMPARE(log.count(QStringLiteral("[Verifier] batch:")), 0);
}

// The log line is per batch, not per block, and a blocked record is still counted in it. Each
// record gets its own verdict, so the empty second one does not affect the first.
void TestVerifier::batchLogsOneLine() {
    pelmar::test::LogCapture log;
    QList<BlockRecord> two{plain_block(), plain_block(QString())};
    Verifier::run_batch(two, Verifier::Context());
    QCOMPARE(log.count(QStringLiteral("[Verifier] batch: 2 blocks in ")), 1);
    QCOMPARE(two[1].validation.verdict, Verdict::Blocked);
    QVERIFY(two[0].validation.verdict != Verdict::Blocked);
}

void TestVerifier::blockedRecordIsJudgedAgainOnceRepaired() {
    BlockRecord r = plain_block(QString());
    Verifier::run(r, Verifier::Context());
    QCOMPARE(r.validation.verdict, Verdict::Blocked);
    // Both texts are set because the sanity check prefers the normalised one when it is present.
    r.text = r.text_normalized = QStringLiteral("Hello world");
    Verifier::run(r, Verifier::Context());
    QVERIFY(r.validation.verdict != Verdict::Blocked);
    // The old failure and the blocked verdict must be cleared when a run starts; otherwise the
    // repaired record would stay blocked for good.
    QVERIFY(r.validation.failed_checks.isEmpty());
    QVERIFY(r.final_type != BlockType::unknown);
    QVERIFY(r.final_confidence > 0.0);
    // The audit trail is a history: it keeps the blocked run and adds the new one.
    QCOMPARE(r.audit.size(), 2);
}

// Failed checks and warnings describe the latest run and are rebuilt, while the audit list grows
// by one entry per run.
void TestVerifier::repeatedRunsDoNotGrowLists() {
    BlockRecord failing = plain_block(QString());
    Verifier::run(failing, Verifier::Context());
    Verifier::run(failing, Verifier::Context());
    QCOMPARE(failing.validation.failed_checks, QStringList{QStringLiteral("empty_text")});

    BlockRecord r = plain_block();
    Verifier::run(r, Verifier::Context());
    const QStringList first = r.validation.warnings;
    Verifier::run(r, Verifier::Context());
    QCOMPARE(r.validation.warnings, first);
    QCOMPARE(r.audit.size(), 2);
}

// Each failing row breaks a single rule, and the test expects exactly one failure, so a box of
// height 0 must report invalid_bbox without bbox_too_small as well.
void TestVerifier::sanityChecks_data() {
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("page_count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("failure");

    const QRectF ok(72, 600, 200, 20);
    const QString word = QStringLiteral("Word");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("box 0.5 high") << QRectF(0, 0, 100, 0.5) << 0 << 0 << word << word << false
                                  << "bbox_too_small";
    QTest::newRow("box height 0") << QRectF(0, 0, 100, 0) << 0 << 0 << word << word << false
                                  << "invalid_bbox";
    // Comparisons with NaN are false, so a plain "height <= 0" test would let this box through.
    QTest::newRow("box height NaN") << QRectF(0, 0, 100, nan) << 0 << 0 << word << word << false
                                    << "invalid_bbox";
    QTest::newRow("negative page") << ok << -1 << 0 << word << word << false << "negative_page";
    // Pages count from 0, so the last valid page of three is 2.
    QTest::newRow("page 3 of 3") << ok << 3 << 3 << word << word << false << "page_out_of_range: 3 >= 3";
    QTest::newRow("page 2 of 3") << ok << 2 << 3 << word << word << true << "";
    // A page count of 0 means unknown and switches the upper limit off.
    QTest::newRow("any page, count unknown") << ok << 40 << 0 << word << word << true << "";
    QTest::newRow("blank text") << ok << 0 << 0 << " \n\t "
                                << "" << false << "empty_text";
    // The raw text is blank here, but a non-empty normalised text is enough to pass.
    QTest::newRow("normalised text wins") << ok << 0 << 0 << " \n " << word << true << "";
    // With no page size in the context the limit is letter size, 612 x 792, plus 10 percent: 612 *
    // 1.1 = 673.2 wide and 792 * 1.1 = 871.2 high.
    QTest::newRow("wider than page") << QRectF(0, 0, 700, 20) << 0 << 0 << word << word << false
                                     << "bbox_wider_than_page: 700 > 673.2";
    QTest::newRow("taller than page")
        << QRectF(0, 0, 100, 900) << 0 << 0 << word << word << false << "bbox_taller_than_page: 900 > 871.2";
    // 2 of 20 characters is 10 percent and fails the record; the warning table has 1 of 20, 5
    // percent, which only warns.
    QString two_bad = QString(18, QLatin1Char('a')) + QString(2, QChar(0xFFFD));
    QTest::newRow("2 of 20 replacement")
        << ok << 0 << 0 << two_bad << two_bad << false << "too_many_replacement_chars: 2 (10.0%)";
}

void TestVerifier::sanityChecks() {
    QFETCH(QRectF, box);
    QFETCH(int, page);
    QFETCH(int, page_count);
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QFETCH(bool, passes);
    QFETCH(QString, failure);
    BlockRecord r;
    r.bbox = box;
    r.page = page;
    r.text = text;
    r.text_normalized = normalized;
    Verifier::Context ctx;
    ctx.page_count = page_count;
    QCOMPARE(Layer01Sanity::check(r, ctx), passes);
    QCOMPARE(r.validation.failed_checks, passes ? QStringList() : QStringList{failure});
}

void TestVerifier::sanityWarnings_data() {
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chars");
    QTest::addColumn<QSizeF>("page_size");
    QTest::addColumn<QStringList>("warnings");

    // The area of 10000 square points gives 200 expected characters, one per 50. More than three
    // times that (600) or less than a tenth (20) raises a warning, and both limits themselves
    // pass.
    const QRectF square(100, 100, 100, 100);
    const QSizeF none;
    QString one_bad = QString(19, QLatin1Char('a')) + QChar(0xFFFD);
    // A character count of 0 skips the density check, so the replacement warning stands alone.
    QTest::newRow("1 of 20 replacement")
        << square << one_bad << 0 << none << QStringList{"some_replacement_chars: 1"};
    QTest::newRow("density 601") << square << "x" << 601 << none
                                 << QStringList{"text_density_too_high: 601 vs 200 expected"};
    QTest::newRow("density 600") << square << "x" << 600 << none << QStringList{};
    QTest::newRow("density 19") << square << "x" << 19 << none
                                << QStringList{"text_density_too_low: 19 vs 200 expected"};
    // The box is 5000 wide, yet it passes: an unusable page size gives a warning and turns the
    // width check off instead of falling back to letter size.
    QTest::newRow("density 20") << square << "x" << 20 << none << QStringList{};
    QTest::newRow("page size 0 x 792")
        << QRectF(0, 0, 5000, 20) << "x" << 0 << QSizeF(0, 792) << QStringList{"page_size_unknown"};
}

void TestVerifier::sanityWarnings() {
    QFETCH(QRectF, box);
    QFETCH(QString, text);
    QFETCH(int, chars);
    QFETCH(QSizeF, page_size);
    QFETCH(QStringList, warnings);
    BlockRecord r;
    r.page = 0;
    r.bbox = box;
    r.text = text;
    r.char_count = chars;
    Verifier::Context ctx;
    // A default QSizeF is invalid and adds no entry, while 0 x 792 counts as valid in Qt and does
    // reach the context.
    if (page_size.isValid()) ctx.page_sizes.insert(0, page_size);
    // Warnings never fail the check here; each row must still return true.
    QVERIFY(Layer01Sanity::check(r, ctx));
    QCOMPARE(r.validation.warnings, warnings);
}

void TestVerifier::charBoxWarnings() {
    BlockRecord r;
    r.page = 0;
    r.bbox = QRectF(100, 100, 100, 100);
    r.text = QStringLiteral("x");
    // The null box is ignored. The other covers 100 of the block's 10000 square points, a ratio of
    // 0.01.
    r.char_boxes = {QRectF(100, 100, 10, 10), QRectF()};
    QVERIFY(Layer01Sanity::check(r, Verifier::Context()));
    QCOMPARE(r.validation.warnings, QStringList{QStringLiteral("char_bbox_much_smaller: ratio=0.01")});

    // Cleared by hand so that the list holds only what the direct call below adds.
    r.validation.warnings.clear();
    // The union is 300 x 300, nine times the block's area. The large box is centred inside the
    // block but still counts as outside, because it reaches beyond the edges.
    r.char_boxes = {QRectF(0, 0, 300, 300), QRectF(150, 150, 10, 10)};
    Layer01Sanity::check_char_bbox_consistency(r);
    QCOMPARE(r.validation.warnings, (QStringList{QStringLiteral("char_bbox_much_larger: ratio=9.00"),
                                                 QStringLiteral("chars_outside_bbox: 1 of 2")}));
}

// The rows sit on each threshold or just below it: the limits are inclusive, so exactly 0.85 is
// high and 0.8499 is medium.
void TestVerifier::verdictThresholds_data() {
    QTest::addColumn<double>("confidence");
    QTest::addColumn<int>("verdict");
    QTest::newRow("0.85 high") << 0.85 << int(Verdict::High);
    QTest::newRow("0.8499 medium") << 0.8499 << int(Verdict::Medium);
    QTest::newRow("0.65 medium") << 0.65 << int(Verdict::Medium);
    QTest::newRow("0.40 review") << 0.40 << int(Verdict::Review);
    QTest::newRow("0.3999 low") << 0.3999 << int(Verdict::Low);
}

void TestVerifier::verdictThresholds() {
    QFETCH(double, confidence);
    QFETCH(int, verdict);
    const Verdict v = Layer06FinalDecision::verdict_from_confidence(confidence, Verifier::Context::Options());
    QCOMPARE(int(v), verdict);
    BlockRecord r;
    r.candidate_type = BlockType::heading;
    r.verified_type = BlockType::caption;
    const BlockType kind = Layer06FinalDecision::type_from_verdict(r, v);
    // Candidate and verified type differ on purpose. The verified one wins, except that a low
    // verdict gives paragraph whatever the layers found.
    QCOMPARE(kind, v == Verdict::Low ? BlockType::paragraph : BlockType::caption);
}

void TestVerifier::finalDecisionWeighsAllScores() {
    BlockRecord r;
    Validation& v = r.validation;
    v.font_check = v.layout_check = v.content_check = v.color_check = 1.0;
    v.neighbor_check = v.history_check = v.contradiction_check = v.sanity_factor = 1.0;
    // The detector weighs 0.2 and the other terms 0.8 together: 0.8 + 0.2 * 0.8 = 0.96.
    r.detector_confidence = 0.8;
    r.verified_type = BlockType::heading;
    Layer06FinalDecision::decide(r, Verifier::Context::Options());
    QVERIFY(qFuzzyCompare(r.final_confidence, 0.96));
    QCOMPARE(v.verdict, Verdict::High);
    QCOMPARE(r.decision_reason, QStringLiteral("high_confidence (0.96)"));
    QCOMPARE(r.final_type, BlockType::heading);
}

void TestVerifier::finalDecisionLimitsTerms() {
    BlockRecord r;
    // The detector score is cut to 1 and the negative neighbour score to 0, leaving 0.2.
    // Unlimited, they would give 0.34 - 0.45 = -0.11.
    r.detector_confidence = 1.7;
    r.validation.neighbor_check = -3.0;
    QVERIFY(qFuzzyCompare(Layer06FinalDecision::compute_confidence(r), 0.2));
    Validation& v = r.validation;
    // The mean of the four factors is not cut to 1: it adds 0.25 * 2 = 0.5, the detector 0.2,
    // history and contradiction 0.3 and sanity 0.1. That makes 1.1, and the total is then capped
    // at 1.0.
    v.font_check = v.layout_check = v.content_check = v.color_check = 2.0;
    v.history_check = v.contradiction_check = v.sanity_factor = 1.0;
    QCOMPARE(Layer06FinalDecision::compute_confidence(r), 1.0);
}

void TestVerifier::reasonQuotesFailuresOrFirstWarning() {
    BlockRecord failed;
    failed.validation.failed_checks = {QStringLiteral("empty_text")};
    failed.validation.sanity_factor = 0.0;
    failed.detector_confidence = 1.0;
    failed.validation.neighbor_check = failed.validation.history_check = 1.0;
    failed.validation.contradiction_check = 0.0;
    // 0.2 + 0.15 + 0.15 = 0.5
    Layer06FinalDecision::decide(failed, Verifier::Context::Options());
    // Failed checks alone do not block here; decide() works from the scores and quotes the failure
    // in the reason.
    QCOMPARE(failed.validation.verdict, Verdict::Review);
    QCOMPARE(failed.decision_reason, QStringLiteral("needs_review (0.50) | failed: empty_text"));

    BlockRecord warned;
    // Only the first warning is quoted, so the order in which layers add warnings shows in the
    // reason.
    warned.validation.warnings = {QStringLiteral("single_line_paragraph"),
                                  QStringLiteral("widow_line_detected")};
    Layer06FinalDecision::decide(warned, Verifier::Context::Options());
    QCOMPARE(warned.decision_reason, QStringLiteral("low_confidence (0.00) | warn: single_line_paragraph"));
}

void TestVerifier::reviewWithoutKindsBecomesParagraph() {
    BlockRecord r;
    // Neither a candidate nor a verified type is set, so review has nothing to keep and falls back
    // to paragraph. Blocked gives unknown instead.
    QCOMPARE(Layer06FinalDecision::type_from_verdict(r, Verdict::Review), BlockType::paragraph);
    QCOMPARE(Layer06FinalDecision::type_from_verdict(r, Verdict::Blocked), BlockType::unknown);
    // A record that arrives blocked is not weighed again: its verdict and reason stay, and the
    // stale 0.7 is set to 0.
    r.validation.verdict = Verdict::Blocked;
    r.decision_reason = QStringLiteral("sanity_failed");
    r.final_confidence = 0.7;
    Layer06FinalDecision::decide(r, Verifier::Context::Options());
    QCOMPARE(r.validation.verdict, Verdict::Blocked);
    QCOMPARE(r.final_confidence, 0.0);
    QCOMPARE(r.decision_reason, QStringLiteral("sanity_failed"));
}

// Other tests rely on these defaults by changing only the switches they need. Changing a threshold
// also moves the verdicts expected above.
void TestVerifier::defaultContextHasDefaultOptions() {
    const Verifier::Context ctx;
    QCOMPARE(ctx.options.high_threshold, 0.85);
    QCOMPARE(ctx.options.medium_threshold, 0.65);
    QCOMPARE(ctx.options.low_threshold, 0.40);
    QVERIFY(ctx.options.enable_neighbor && ctx.options.enable_history && ctx.options.enable_contradiction);
    QVERIFY(ctx.options.enable_line_metrics && ctx.options.enable_paragraph_boundary);
    QVERIFY(ctx.options.enable_blockquote && ctx.options.block_on_sanity_failure);
    QVERIFY(ctx.book_context == nullptr && ctx.neighbors == nullptr && ctx.warnings == nullptr);
    QCOMPARE(ctx.page_count, 0);
}

QTEST_GUILESS_MAIN(TestVerifier)
#include "test_verifier.moc"
