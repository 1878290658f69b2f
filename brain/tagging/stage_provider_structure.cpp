// The provider stage (positioned text through the provider builder) and the structure stage (detected blocks
// into verified block records of a structure store).
#include "brain/tagging/detection_pipeline.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/heading_hierarchy_fixer.h"
#include "brain/tagging/paragraph_cleaner.h"
#include "brain/tagging/provider_builder.h"
#include "brain/tagging/structure_records.h"
#include "brain/tagging/structure_store.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace pelmar::brain::tagging {

bool DetectionPipeline::run_provider_stage(PipelineContext& ctx) {
    ctx.provider_timing.start();
    const PageRange range = ctx.page_range();
    emit_progress(ctx, PipelineStage::Provider, 0, range.total(), QStringLiteral("Reading text"));
    InspectorReadOptions read;
    read.first_page = range.first;
    read.last_page = range.last;
    read.page_count_hint = ctx.page_count;
    read.page_time_limit_ms = ctx.page_time_limit_ms;
    read.cancelled = [cancel = ctx.cancel] { return cancel && cancel->load() != 0; };
    read.on_page = [this, &ctx](int done, int total) {
        emit_progress(ctx, PipelineStage::Provider, done, total,
                      QStringLiteral("Reading text: page %1 of %2").arg(done).arg(total));
    };
    ProviderResult result;
    {
        ProviderBuilder builder(ctx.bridge);
        builder.set_options(ctx.options);
        result = builder.build(ctx.pdf_path, ctx.cache_key, read);
    }
    if (check_cancelled(ctx)) {
        ctx.provider_timing.finish();
        return false;
    }
    ctx.slow_pages = result.slow_pages;
    if (!result.success || result.document.nodes.isEmpty()) {
        ctx.error = QStringLiteral("provider failed: ") + result.error;
        ctx.stage = PipelineStage::Failed;
        ctx.ok = false;
        ctx.provider_timing.finish();
        return false;
    }
    ctx.doc = std::move(result.document);
    if (result.page_count > 0) ctx.page_count = result.page_count;
    ctx.doc_hash = result.doc_hash;
    ctx.pages_processed = 0;
    ctx.inspector_ms = result.inspector_ms;
    ctx.merge_ms = result.merge_structure_ms;
    ctx.from_cache = result.from_cache;
    ctx.provider_timing.finish();
    emit_progress(ctx, PipelineStage::Provider, range.total(), range.total(), QStringLiteral("Provider done"));
    return true;
}

namespace {

// The stored blocks of the run's pages give way to the run's fresh blocks, so a run repeated with a cache key
// stores each block once. Blocks a user commented on or locked stay, and the fresh block in their place is
// dropped.
void replace_run_pages(StructureStore& store, const PageRange& range, QList<BlockRecord>& fresh) {
    QList<BlockRecord> kept;
    for (const BlockRecord& record : store.all()) {
        if (record.page < range.first || record.page > range.last) continue;
        if (record.user_locked || !record.comment.isEmpty()) {
            kept.append(record);
            continue;
        }
        store.remove(record.id);
    }
    if (kept.isEmpty()) return;
    fresh.removeIf([&kept](const BlockRecord& r) {
        return std::any_of(kept.cbegin(), kept.cend(), [&r](const BlockRecord& k) {
            return k.page == r.page && k.bbox.toRect() == r.bbox.toRect();
        });
    });
}

}  // namespace

bool DetectionPipeline::run_structure_stage(PipelineContext& ctx) {
    ctx.structure_timing.start();
    if (ctx.blocks.isEmpty()) {
        ctx.structure_timing.finish();
        return true;
    }
    emit_progress(ctx, PipelineStage::Structure, 0, 3, QStringLiteral("Building structure"));
    QElapsedTimer timer;
    timer.start();
    QList<BlockRecord> records;
    records.reserve(ctx.blocks.size());
    for (const DetectedBlock& block : ctx.blocks) records.append(record_from_block(block));

    // A store of the stage's own lives only for this stage; a caller's store stays with the caller.
    std::shared_ptr<StructureStore> own_store;
    StructureStore* store = ctx.store;
    if (!store) {
        own_store = std::make_shared<StructureStore>(nullptr);
        store = own_store.get();
        ctx.store_created = true;
    }
    const BrainOptions& o = ctx.options;
    if (!ctx.cache_key.isEmpty()) {
        store->load(ctx.doc_hash, ctx.cache_key);
        replace_run_pages(*store, ctx.page_range(), records);
    }
    const QList<StructureStore::InsertResult> results = store->insert_batch(records);
    ctx.inserted_count = int(results.size());
    for (const StructureStore::InsertResult& r : results) {
        ctx.accepted_count += r.accepted ? 1 : 0;
        ctx.escalated_count += r.escalated ? 1 : 0;
        ctx.rejected_count += r.rejected ? 1 : 0;
    }
    if (o.cleanup_enabled || o.cleanup_alt_enabled) {
        // The clean-up and heading repair run on a copy for their counts; the store keeps the records as
        // verified, so `records` shows what the verifier decided.
        QList<BlockRecord> copy = store->all();
        const ParagraphCleaner::Stats stats = ParagraphCleaner::cleanup_with_stats(copy);
        ctx.cleanup_stats[0] = stats.merged;
        ctx.cleanup_stats[1] = stats.split;
        if (o.fix_headings_enabled) HeadingHierarchyFixer::fix(copy);
        store->rebuild_context();
    }
    if (o.save_enabled && !ctx.cache_key.isEmpty()) {
        if (ctx.defer_store_save && own_store)
            ctx.store_to_save = own_store;
        else
            store->save();
    }
    ctx.records = store->all();
    ctx.book_context = store->book_context();
    ctx.structure_elapsed_ms = timer.elapsed();
    ctx.structure_timing.finish();
    emit_progress(ctx, PipelineStage::Structure, 3, 3, QStringLiteral("Structure done"));
    return true;
}

}  // namespace pelmar::brain::tagging
