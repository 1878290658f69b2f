/*
 * Drives one run over a caller's PipelineContext: it resets the outcome fields, rejects a context
 * without a path or bridge, then calls the switched-on stages in a fixed order. The stages share
 * data through the context alone, so the table's order is the order of their dependencies. A stage
 * that returns false, or a cancel flag seen between stages, ends the run with `ok` still false.
 * Finish time, elapsed time and the completed-run counters are set only on the path to success.
 */
#include "brain/tagging/detection_pipeline.h"

#include "support/logging/log_categories.h"

#include <QDateTime>

namespace pelmar::brain::tagging {

bool DetectionPipeline::run(PipelineContext& ctx) {
    ++runs;
    ctx.stage = PipelineStage::None;
    ctx.started_ms = QDateTime::currentMSecsSinceEpoch();
    ctx.ok = false;
    ctx.error.clear();
    if (ctx.pdf_path.isEmpty() || !ctx.bridge) {
        ctx.error = ctx.pdf_path.isEmpty() ? QStringLiteral("empty pdf_path") : QStringLiteral("null bridge");
        ctx.stage = PipelineStage::Failed;
        return false;
    }
    using Stage = bool (DetectionPipeline::*)(PipelineContext&);
    const std::pair<bool, Stage> stages[] = {
        {run_provider, &DetectionPipeline::run_provider_stage},
        {run_color, &DetectionPipeline::run_color_stage},
        {run_detection, &DetectionPipeline::run_detection_stage},
        {run_table, &DetectionPipeline::run_table_stage},
        {run_structure, &DetectionPipeline::run_structure_stage},
        {run_semantic, &DetectionPipeline::run_semantic_stage},
    };
    for (const auto& [enabled, stage] : stages) {
        if (!enabled) continue;
        if (!(this->*stage)(ctx)) return false;
        if (check_cancelled(ctx)) return false;
    }
    // Export stands outside the loop, so no check_cancelled follows it here: a flag raised once
    // the tags are built leaves the run a success.
    if (run_export && !run_export_stage(ctx)) return false;
    ctx.ok = true;
    ctx.stage = PipelineStage::Done;
    ctx.finished_ms = QDateTime::currentMSecsSinceEpoch();
    ctx.elapsed_ms = ctx.finished_ms - ctx.started_ms;
    ++completed_runs;
    total_ms += ctx.elapsed_ms;
    qCInfo(ui_log()) << "[Pipeline] Complete:" << ctx.tags.size() << "tags," << ctx.elapsed_ms << "ms,"
                     << ctx.table_count << "tables";
    return true;
}

void DetectionPipeline::emit_progress(PipelineContext& ctx, PipelineStage stage, int current, int total,
                                      const QString& message) const {
    // Set even when neither callback is installed, because DetectionJob reads the stage after the
    // run.
    ctx.stage = stage;
    if (on_progress) on_progress(stage, current, total, message);
    if (ctx.on_progress) ctx.on_progress(stage, current, total, message);
}

bool DetectionPipeline::check_cancelled(PipelineContext& ctx) const {
    // A null flag means the run cannot be cancelled.
    if (ctx.cancel && ctx.cancel->load() != 0) {
        ctx.stage = PipelineStage::Cancelled;
        return true;
    }
    return false;
}

void DetectionPipeline::reset_stats() {
    runs = 0;
    completed_runs = 0;
    total_ms = 0;
}

}  // namespace pelmar::brain::tagging
