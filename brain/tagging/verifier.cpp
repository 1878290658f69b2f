#include "brain/tagging/verifier.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/layer01_sanity.h"
#include "brain/tagging/layer02_cross_validate.h"
#include "brain/tagging/layer03_neighbor.h"
#include "brain/tagging/layer04_history.h"
#include "brain/tagging/layer05_contradiction.h"
#include "brain/tagging/layer06_final_decision.h"
#include "brain/tagging/layer07_line_metrics.h"
#include "brain/tagging/layer08_paragraph_boundary.h"
#include "brain/tagging/layer09_blockquote_indent.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace pelmar::brain::tagging {

namespace {

void append_verifier_entry(BlockRecord& record, const char* action, const QString& details) {
    record.audit.append(AuditEntry{QDateTime::currentMSecsSinceEpoch(), QString::fromLatin1(action), details,
                                   QStringLiteral("Verifier")});
}

}  // namespace

void Verifier::run(BlockRecord& record, const Context& context) {
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // Each run judges the record afresh: an earlier Blocked verdict or earlier findings would otherwise stick
    // for ever (the final decision keeps a Blocked verdict) and the lists would grow with every run.
    record.validation.verdict = Validation::Verdict::Low;
    record.validation.failed_checks.clear();
    record.validation.warnings.clear();

    QStringList run_warnings;
    Context work = context;
    work.warnings = &run_warnings;
    const Context::Options& options = context.options;

    if (Layer01Sanity::check(record, work)) {
        record.validation.sanity_factor = 1.0;
    } else if (!options.block_on_sanity_failure) {
        record.validation.sanity_factor = 0.0;
    } else {
        record.validation.verdict = Validation::Verdict::Blocked;
        record.decision_reason = QStringLiteral("sanity_failed");
        record.final_type = BlockType::unknown;
        record.final_confidence = 0.0;
        record.validation.sanity_factor = 0.0;
        append_verifier_entry(record, "verify:blocked", record.decision_reason);
        return;
    }

    if (options.enable_line_metrics) Layer07LineMetrics::analyze(record);
    if (options.enable_paragraph_boundary) Layer08ParagraphBoundary::analyze(record, work);
    if (options.enable_blockquote) Layer09BlockquoteIndent::analyze(record, work.book_context);
    Layer02CrossValidate::evaluate(record, work);
    if (options.enable_neighbor) Layer03Neighbor::evaluate(record, work);
    if (options.enable_history) Layer04History::evaluate(record, work);
    if (options.enable_contradiction) Layer05Contradiction::evaluate(record, work);
    Layer06FinalDecision::decide(record, options);

    for (const QString& warning : std::as_const(run_warnings)) {
        if (!record.validation.warnings.contains(warning)) record.validation.warnings.append(warning);
    }

    const qint64 duration = QDateTime::currentMSecsSinceEpoch() - start;
    append_verifier_entry(record, "verify:complete",
                          QStringLiteral("verdict=%1 type=%2 conf=%3 in %4ms")
                              .arg(int(record.validation.verdict))
                              .arg(block_type_word(record.final_type))
                              .arg(record.final_confidence, 0, 'f', 3)
                              .arg(duration));
}

void Verifier::run_batch(QList<BlockRecord>& records, const Context& context) {
    if (records.isEmpty()) return;
    QElapsedTimer timer;
    timer.start();
    for (BlockRecord& record : records) run(record, context);
    qCInfo(ui_log).noquote() << "[Verifier] batch:" << records.size() << "blocks in" << timer.elapsed()
                             << "ms";
}

}  // namespace pelmar::brain::tagging
