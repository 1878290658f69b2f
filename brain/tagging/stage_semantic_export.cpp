// The semantic stage (front matter, body and back matter by heading titles; a table of contents) and the
// export stage (typed blocks into the exportable tag list).
#include "brain/tagging/detection_pipeline.h"

#include "brain/tagging/block_queries.h"
#include "brain/tagging/list_grouping.h"

#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr int kRepeatWindow = 3;
constexpr double kRepeatOverlap = 0.7;

bool contains_any(const QString& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return text.contains(QLatin1String(w)); });
}

// b repeats a: same page, both with area, and their overlap covers more than 70 % of the smaller.
bool repeats(const DetectedBlock& a, const DetectedBlock& b) {
    if (a.page != b.page || !has_area(a.rect) || !has_area(b.rect)) return false;
    const QRectF overlap = a.rect.intersected(b.rect);
    return area_of(overlap) / std::min(area_of(a.rect), area_of(b.rect)) > kRepeatOverlap;
}

QString tag_type(const DetectedBlock& block) {
    switch (block.type) {
        case BlockType::heading:
            return QStringLiteral("H%1").arg(block.level > 0 ? block.level : 2);
        case BlockType::list:
            return QStringLiteral("List");
        case BlockType::caption:
            return QStringLiteral("Caption");
        case BlockType::callout:
            return QStringLiteral("Callout");
        case BlockType::table:
            return QStringLiteral("Table");
        case BlockType::figure:
            return QStringLiteral("Figure");
        case BlockType::header_footer:
            return QStringLiteral("Artifact");
        default:
            return QStringLiteral("P");
    }
}

// The page's table that overlaps the block most (the first on a tie); null when none overlaps with area.
const DetectedTable* table_for(const TableResult& result, const QRectF& rect) {
    const DetectedTable* best = nullptr;
    double best_area = 0.0;
    for (const DetectedTable& t : result.tables) {
        if (!has_area(t.bbox) || !t.bbox.intersects(rect)) continue;
        const double a = area_of(t.bbox.intersected(rect));
        if (a > best_area) {
            best = &t;
            best_area = a;
        }
    }
    return best;
}

void copy_grid(TagNode& tag, const DetectedTable& table) {
    if (table.page < 0 || !has_area(table.bbox) || table.row_count <= 0 || table.column_count <= 0) return;
    tag.table_row_count = table.row_count;
    tag.table_col_count = table.column_count;
    for (const TableRow& row : table.rows) {
        TagNode::TableRow out;
        out.is_header = row.is_header;
        for (const TableCell& c : row.cells) {
            out.cells.append({c.text, c.row, c.column, c.row_span, c.column_span, c.is_header, c.rect});
        }
        tag.table_rows.append(out);
    }
    if (!tag.table_rows.isEmpty()) tag.table_has_header = tag.table_rows.first().is_header;
}

// The table's cell texts, row by row (cells split by tabs, rows by line feeds); `fallback` without cells.
QString table_text(const DetectedTable& table, const QString& fallback) {
    QStringList rows;
    for (const TableRow& row : table.rows) {
        QStringList cells;
        for (const TableCell& c : row.cells) cells.append(c.text.trimmed());
        rows.append(cells.join(QLatin1Char('\t')));
    }
    const QString text = rows.join(QLatin1Char('\n'));
    return text.trimmed().isEmpty() ? fallback : text;
}

// The list tag a list item on `page` continues: the last tag written, passing over running heads and page
// numbers, when it is a list on the same page (a tag's box never spans pages).
TagNode* open_list(QList<TagNode>& tags, int page) {
    for (qsizetype i = tags.size() - 1; i >= 0; --i) {
        if (tags[i].is_header_footer) continue;
        const bool list = tags[i].is_list && !tags[i].list_items.isEmpty() && tags[i].page == page;
        return list ? &tags[i] : nullptr;
    }
    return nullptr;
}

}  // namespace

SectionKind section_from_title(const QString& title) {
    const QString t = title.toLower();
    if (contains_any(t, {"preface", "foreword", "introduction", "acknowledg", "dedication",
                         "table of contents", "contents"})) {
        return SectionKind::FrontMatter;
    }
    if (contains_any(t,
                     {"index", "bibliography", "references", "appendix", "glossary", "about the authors"})) {
        return SectionKind::BackMatter;
    }
    return SectionKind::Body;
}

bool DetectionPipeline::run_semantic_stage(PipelineContext& ctx) {
    ctx.semantic_timing.start();
    emit_progress(ctx, PipelineStage::Semantic, 0, 1, QStringLiteral("Splitting sections"));
    SectionKind kind = SectionKind::Body;
    int start = 0;
    for (const DetectedBlock& block : ctx.blocks) {
        if (block.type != BlockType::heading) continue;
        const SectionKind k = section_from_title(block.text);
        if (k == kind) continue;
        const int end = std::max(block.page - 1, 0);
        // A section that would end before it starts is dropped without a record.
        if (end >= start) ctx.sections.append({kind, start, end});
        start = block.page;
        kind = k;
    }
    if (ctx.page_count - 1 >= start) ctx.sections.append({kind, start, ctx.page_count - 1});

    emit_progress(ctx, PipelineStage::Semantic, 0, 1, QStringLiteral("Building TOC"));
    for (const DetectedBlock& block : ctx.blocks) {
        if (block.type != BlockType::heading || block.level <= 0) continue;
        ctx.toc.append({block.text.trimmed(), block.level, block.page,
                        QStringLiteral("heading-%1-%2").arg(block.page).arg(block.index)});
    }
    ctx.semantic_timing.finish();
    emit_progress(ctx, PipelineStage::Semantic, 1, 1, QStringLiteral("Semantic done"));
    return true;
}

bool DetectionPipeline::run_export_stage(PipelineContext& ctx) {
    ctx.export_timing.start();
    emit_progress(ctx, PipelineStage::Export, 0, 1, QStringLiteral("Converting to tags"));
    QList<const DetectedBlock*> kept;
    for (const DetectedBlock& block : ctx.blocks) {
        const qsizetype from = std::max<qsizetype>(0, kept.size() - kRepeatWindow);
        const bool repeat = std::any_of(kept.cbegin() + from, kept.cend(),
                                        [&](const DetectedBlock* k) { return repeats(*k, block); });
        if (!repeat) kept.append(&block);
    }
    int n = 0;
    // A table is one Table tag with its rows and cells, however many of the page's blocks it covers.
    QList<const DetectedTable*> emitted_tables;
    for (const DetectedBlock* block : kept) {
        const DetectedTable* table =
            block->type == BlockType::table ? table_for(ctx.tables_for(block->page), block->rect) : nullptr;
        if (table && emitted_tables.contains(table)) continue;
        // Items that follow one another are one list, however many blocks they were read as.
        if (block->type == BlockType::list) {
            if (TagNode* list = open_list(ctx.tags, block->page)) {
                add_list_item(*list, block->text, block->rect, block->font_size);
                continue;
            }
        }
        TagNode tag;
        tag.id = ++n;
        tag.page = block->page;
        tag.bbox = block->rect;
        tag.type = tag_type(*block);
        tag.text = block->text;
        tag.alt_text = block->text.left(kAltTextLength);
        // The face the block is set in, so the tree and the exports keep bold and italic text.
        tag.has_font = block->font_size > 0 || !block->font_family.isEmpty();
        tag.font_family = block->font_family;
        tag.font_size = int(std::lround(block->font_size));
        tag.bold = block->is_bold;
        tag.italic = block->is_italic;
        tag.is_header_footer = block->type == BlockType::header_footer;
        if (block->color.isValid()) tag.color = block->color;
        if (block->type == BlockType::table) {
            tag.is_table = true;
            if (table) {
                emitted_tables.append(table);
                tag.bbox = table->bbox;
                tag.text = table_text(*table, block->text);
                tag.alt_text = tag.text.left(kAltTextLength);
                copy_grid(tag, *table);
            }
        } else if (block->type == BlockType::figure) {
            tag.image_rects = {block->rect};
        } else if (block->type == BlockType::list) {
            start_list(tag, block->text, block->rect, block->font_size);
        }
        ctx.tags.append(tag);
    }
    ctx.tag_count = int(ctx.tags.size());
    ctx.export_timing.finish();
    emit_progress(ctx, PipelineStage::Export, 1, 1, QStringLiteral("Export done"));
    return true;
}

}  // namespace pelmar::brain::tagging
