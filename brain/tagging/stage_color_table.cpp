// The colour stage (tinted boxes of each page image) and the table stage (ruled and aligned tables of each
// page's nodes, and the blocks they cover).
#include "brain/tagging/detection_pipeline.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/color_box_detector.h"
#include "brain/tagging/table_detector.h"
#include "bridge/ipdf_bridge.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// Scales are pixels per point. This is the usual lower bound, but color_render_scale goes below it
// for a page of more than 1,000,000 square points.
constexpr float kMinColorScale = 0.5f;
constexpr float kMaxColorScale = 1.0f;
// The most pixels a page is rendered with for the colour stage (a letter page at half scale has 0.12 MP), so
// its cost does not grow with the page's size in points: a large page is rendered smaller instead.
constexpr double kColorPixelBudget = 250000.0;

// Blocks of the page lying more than 30 % inside the table become table blocks.
void retype_covered_blocks(QList<DetectedBlock>& blocks, const DetectedTable& table, int page) {
    // The overlap is measured against the block's own area, so a small block inside a large table
    // qualifies however little of the table it fills. A block of 200 x 10 points (area 2000) is
    // retyped at an overlap of 800, since that exceeds 600, and keeps its type at 500.
    if (!has_area(table.bbox)) return;
    for (DetectedBlock& block : blocks) {
        if (block.page != page || !has_area(block.rect)) continue;
        const QRectF overlap = block.rect.intersected(table.bbox);
        if (!has_area(overlap)) continue;
        if (area_of(overlap) > 0.3 * area_of(block.rect)) {
            block.type = BlockType::table;
            // A heading swallowed by a table loses its level along with its type, so the semantic
            // stage neither splits a section at it nor lists it in the table of contents.
            block.level = 0;
            // The table's confidence replaces the block's own even when it is lower. When two
            // tables cover the same block, the later one's value stays.
            block.confidence = table.confidence;
        }
    }
}

}  // namespace

float color_render_scale(const QSizeF& page_size, const ColorBoxOptions& options) {
    // Written as a negated test so that NaN sizes also end here, before the divisions below.
    if (!(page_size.width() > 0 && page_size.height() > 0)) return kMinColorScale;
    const float scale =
        float(std::max(options.max_width / page_size.width(), options.max_height / page_size.height()));
    // A 612 x 792 page gives a root of about 0.72, so the floor stays 0.5; a 2000 x 2000 page
    // gives 0.25, which becomes the floor. As the floor is at most 0.5, it cannot exceed the upper
    // limit, which std::clamp requires.
    const float floor = std::min(
        kMinColorScale, float(std::sqrt(kColorPixelBudget / (page_size.width() * page_size.height()))));
    return std::clamp(scale, floor, kMaxColorScale);
}

// Returns false only on cancellation, and pages finished by then keep their results in the
// context. The detection stage turns blocks into call-outs from a page's colour boxes, so this
// stage has to come before it.
bool DetectionPipeline::run_color_stage(PipelineContext& ctx) {
    ctx.color_timing.start();
    if (!ctx.options.color_enabled || !ctx.bridge) {
        ctx.color_timing.finish();
        return true;
    }
    const PageRange range = ctx.page_range();
    emit_progress(ctx, PipelineStage::Color, 0, range.total(), QStringLiteral("Detecting colors"));
    ColorBoxDetector detector(ctx.options.color_boxes);
    for (int p = range.first; p <= range.last; ++p) {
        if (check_cancelled(ctx)) return false;
        const QSizeF size = ctx.bridge->page_size(p);
        const QImage image = ctx.bridge->render_page(p, color_render_scale(size, ctx.options.color_boxes));
        // A page that cannot be rendered is passed over without failing the stage.
        if (image.isNull()) continue;
        const ColorBoxResult result = detector.detect(image, size, p);
        if (!result.ok || result.boxes.isEmpty()) continue;
        ctx.color_results.insert(p, result);
        ctx.color_box_count += int(result.boxes.size());
        for (const ColorBox& box : result.boxes) {
            // Boxes of other kinds count only in color_box_count, so the two counters here need
            // not add up to it.
            ctx.color_callout_count += box.kind == ColorBoxKind::Callout ? 1 : 0;
            ctx.color_sidebar_count += box.kind == ColorBoxKind::Sidebar ? 1 : 0;
        }
    }
    ctx.color_timing.finish();
    emit_progress(ctx, PipelineStage::Color, range.total(), range.total(), QStringLiteral("Color done"));
    return true;
}

// Tables are found in the document's nodes, but their effect falls on ctx.blocks. The stage
// therefore needs the detection stage's blocks, and must run before the semantic and export
// stages, which act on the block types it changes.
bool DetectionPipeline::run_table_stage(PipelineContext& ctx) {
    ctx.table_timing.start();
    if (!ctx.options.tables_enabled || !ctx.bridge || ctx.doc.nodes.isEmpty()) {
        ctx.table_timing.finish();
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    const PageRange range = ctx.page_range();
    const int n = range.total();
    emit_progress(ctx, PipelineStage::Table, 0, n, QStringLiteral("Detecting tables"));
    QHash<int, QList<FormattedNode>> by_page;
    for (const FormattedNode& node : ctx.doc.nodes) {
        if (node.page >= range.first && node.page <= range.last) by_page[node.page].append(node);
    }
    TableDetector detector(ctx.options.tables);
    for (int p = range.first; p <= range.last; ++p) {
        // The detector gets the size of each page in the run before any page is examined. A
        // negative width or height is not passed on.
        const QSizeF size = ctx.bridge->page_size(p);
        if (size.width() >= 0 && size.height() >= 0) detector.set_page_size(p, size);
    }
    // p is the page's number in the document, while j counts pages from 1 for the progress
    // reports.
    for (int p = range.first, j = 1; p <= range.last; ++p, ++j) {
        if (check_cancelled(ctx)) return false;
        const QList<FormattedNode> nodes = by_page.value(p);
        // This also skips the progress report below, so a tenth page without nodes reports
        // nothing; the closing report after the loop still brings progress to the total.
        if (nodes.isEmpty()) continue;
        const TableResult result = detector.detect_page(nodes, p);
        if (!result.tables.isEmpty()) {
            ctx.table_results.insert(p, result);
            ctx.table_count += int(result.tables.size());
            ++ctx.table_page_count;
            for (const DetectedTable& table : result.tables) {
                ctx.table_cell_count += cell_count(table);
                (table.from_grid ? ctx.grid_table_count : ctx.alignment_table_count) += 1;
                retype_covered_blocks(ctx.blocks, table, p);
            }
        }
        // A run of 23 pages reports at 10, 20 and 23.
        if (j % 10 == 0 || j == n) {
            emit_progress(ctx, PipelineStage::Table, j, n, QStringLiteral("Tables: %1 pages").arg(j));
        }
    }
    ctx.table_elapsed_ms = timer.elapsed();
    ctx.table_timing.finish();
    emit_progress(ctx, PipelineStage::Table, n, n, QStringLiteral("Table done"));
    qCInfo(ui_log()) << "[Pipeline] Tables:" << ctx.table_count << "tables," << ctx.table_cell_count
                     << "cells,"
                     << "grid:" << ctx.grid_table_count << "align:" << ctx.alignment_table_count << "("
                     << ctx.table_elapsed_ms << "ms)";
    return true;
}

}  // namespace pelmar::brain::tagging
