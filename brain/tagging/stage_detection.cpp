// The detection stage: formatted nodes of the run's pages into typed blocks, call-outs from the colour boxes,
// and heading levels from the document's font histogram.
#include "brain/tagging/detection_pipeline.h"

#include "brain/tagging/block_queries.h"
#include "brain/tagging/format_detector.h"
#include "brain/tagging/heading_detector.h"
#include "brain/tagging/heading_ranker.h"
#include "brain/tagging/page_furniture.h"
#include "brain/tagging/slide_titles.h"
#include "bridge/ipdf_bridge.h"

#include <QHash>
#include <QMap>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

// A block lying more than 60 % inside a call-out-like box becomes a call-out. Only the first box covering it
// that much decides, whatever its kind.
void mark_callouts(QList<DetectedBlock>& blocks, const QList<ColorBox>& boxes) {
    if (boxes.isEmpty()) return;
    for (DetectedBlock& block : blocks) {
        const double area = area_of(block.rect);
        for (const ColorBox& box : boxes) {
            if (!box.rect.intersects(block.rect) || !(area > 0)) continue;
            const QRectF overlap = box.rect.intersected(block.rect);
            if (area_of(overlap) / area > 0.6) {
                if (is_callout_like(box.kind)) block.type = BlockType::callout;
                break;
            }
        }
    }
}

constexpr int kMaxHeadingLevel = 6;
constexpr double kNumberedHeadingConfidence = 0.7;
constexpr double kLargerThanBody = 1.05;

// A numbered section title set larger than the body text, in bold or in small capitals.
bool numbered_section_heading(const DetectedBlock& block, double body_size) {
    if (!block.starts_with_number || !FormatDetector::is_numbered_section(block.text.trimmed())) return false;
    return block.is_bold || FormatDetector::is_small_caps_family(block.font_family) ||
           (body_size > 0 && block.font_size >= body_size * kLargerThanBody);
}

}  // namespace

bool DetectionPipeline::run_detection_stage(PipelineContext& ctx) {
    ctx.detection_timing.start();
    if (ctx.doc.nodes.isEmpty()) {
        ctx.detection_timing.finish();
        return true;
    }
    const PageRange range = ctx.page_range();
    emit_progress(ctx, PipelineStage::Detection, 0, range.total(), QStringLiteral("Detecting blocks"));
    ctx.histogram = FontHistogram::scan(ctx.doc);
    QMap<int, QList<FormattedNode>> by_page;
    for (const FormattedNode& node : ctx.doc.nodes) {
        if (node.page >= range.first && node.page <= range.last) by_page[node.page].append(node);
    }
    FormatDetector detector(ctx.options.detection);
    // Paragraph ends are judged against the usual pitch of the run's lines, not of one page's few.
    for (const QList<FormattedNode>& nodes : std::as_const(by_page)) detector.measure_line_pitch(nodes);
    QHash<int, QSizeF> page_sizes;
    for (int p = range.first; p <= range.last; ++p) {
        if (check_cancelled(ctx)) return false;
        if (ctx.bridge) {
            const QSizeF size = ctx.bridge->page_size(p);
            if (size.width() >= 0 && size.height() >= 0) {
                detector.set_page_size(p, size);
                page_sizes.insert(p, size);
            }
        }
        const auto nodes = by_page.constFind(p);
        if (nodes == by_page.cend()) continue;
        QList<DetectedBlock> page_blocks = detector.detect_page(nodes.value(), p);
        mark_callouts(page_blocks, ctx.color_boxes_for(p).boxes);
        ctx.blocks.append(page_blocks);
        ++ctx.pages_processed;
    }
    PageFurniture::mark(ctx.blocks, page_sizes, ctx.histogram.body_size());
    const HeadingDetector headings(ctx.histogram);
    HeadingContext hc;
    hc.position_score = 0.5;
    for (DetectedBlock& block : ctx.blocks) {
        if (block.type != BlockType::heading) continue;
        hc.page = block.page;
        const HeadingCandidate c = headings.detect_level(block, hc);
        if (numbered_section_heading(block, ctx.histogram.body_size())) {
            // Its number says its level, whatever the size score: "2.2.2 ..." heads a third-level section.
            block.level = std::clamp(FormatDetector::section_depth(block.text), 1, kMaxHeadingLevel);
            block.confidence = std::max(c.confidence, kNumberedHeadingConfidence);
        } else if (c.level >= 1) {
            block.level = c.level;
            block.confidence = c.confidence;
        } else {
            block.type = BlockType::paragraph;
            block.level = 0;
        }
    }
    SlideTitles::mark(ctx.blocks, page_sizes, ctx.histogram.body_size());
    HeadingRanker(ctx.histogram.body_size()).run(ctx.blocks);
    ctx.block_count = int(ctx.blocks.size());
    ctx.detection_timing.finish();
    emit_progress(ctx, PipelineStage::Detection, range.total(), range.total(),
                  QStringLiteral("Detection done"));
    return true;
}

}  // namespace pelmar::brain::tagging
