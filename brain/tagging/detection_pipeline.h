#pragma once

#include "brain/tagging/pipeline_context.h"

// Turns one open PDF document into exportable tags in seven stages run one after another on the calling
// thread: provider, colour boxes, detection, tables, structure, semantic, export. Everything a run needs and
// produces lives in the caller's PipelineContext; the pipeline holds only its progress callback, the stage
// switches and run counters. Nothing is locked; the run blocks its thread until it ends.
namespace pelmar::brain::tagging {

class DetectionPipeline {
public:
    // Runs the switched-on stages; returns the context's `ok`. Fails with "empty pdf_path" (tested first) or
    // "null bridge", or with "provider failed: " and the provider's error; a set cancel flag stops the run
    // after the current stage with stage Cancelled.
    bool run(PipelineContext& ctx);
    // Sets the context's stage, then calls this pipeline's callback and the context's, in that order.
    void emit_progress(PipelineContext& ctx, PipelineStage stage, int current, int total,
                       const QString& message) const;
    // True (and stage Cancelled) when the context's cancel flag is set and not 0.
    bool check_cancelled(PipelineContext& ctx) const;
    void reset_stats();

    ProgressFn on_progress;
    bool run_provider = true;
    bool run_detection = true;
    bool run_color = true;
    bool run_table = true;
    bool run_structure = true;
    bool run_semantic = true;
    bool run_export = true;
    qint64 runs = 0;
    qint64 completed_runs = 0;
    qint64 total_ms = 0;

private:
    bool run_provider_stage(PipelineContext& ctx);
    bool run_color_stage(PipelineContext& ctx);
    bool run_detection_stage(PipelineContext& ctx);
    bool run_table_stage(PipelineContext& ctx);
    bool run_structure_stage(PipelineContext& ctx);
    bool run_semantic_stage(PipelineContext& ctx);
    bool run_export_stage(PipelineContext& ctx);
};

// The render scale of the colour stage, in pixels per PDF point: enough for the detector's working size
// (max_width x max_height), at most 1.0, and at least 0.5 unless that would exceed a fixed pixel budget, so a
// page large in points costs no more than a letter page.
float color_render_scale(const QSizeF& page_size, const ColorBoxOptions& options);

// Front matter, back matter or body by words found in the lower-cased title, front matter first.
SectionKind section_from_title(const QString& title);

}  // namespace pelmar::brain::tagging
