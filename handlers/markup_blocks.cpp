// Marked blocks, paragraph auto-highlighting and marked-text extraction of the markup handler.
#include "app/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/marked_text.h"
#include "handlers/markup_handler.h"
#include "handlers/paragraph_extractor.h"
#include "handlers/tab_document.h"

namespace pelmar {
namespace {

const QString kHighlight = QStringLiteral("Highlight");
// What a block highlight carries as its contents.
const QString kBlockContents = QStringLiteral("{}");
constexpr int kBlockOpacity = 100;

}  // namespace

QList<brain::tagging::FormattedNode> MarkupHandler::extract_marked_text(int page, QRectF block_rect) {
    return extract_marked_paragraphs(active_document().bridge(), page, block_rect);
}

bool MarkupHandler::write_block_highlight(const TabDocument& doc, int page, const QRectF& rect,
                                          const QColor& color, const QString& semantic) {
    const int id = next_global_id();
    if (!persist_markup_to_pdf(doc, id, page, kHighlight, rect, color, kBlockOpacity,
                               kBlockContents)) {
        return false;
    }
    emit multiline_markup_added(id, page, kHighlight, {rect}, color.name(), kBlockOpacity, doc.tab());
    emit multiline_markup_added_typed(id, page, kHighlight, semantic, 1.0, {rect}, color.name(),
                                      kBlockOpacity, doc.tab());
    return true;
}

HandlerResult MarkupHandler::handle_marked_block(const Signal& s, const TabDocument& doc) {
    if (!doc.has_document()) return error_result(QStringLiteral("No document"));
    const int page = s.payload.contains(QStringLiteral("page"))
                         ? s.payload.value(QStringLiteral("page")).toInt()
                         : doc.current_page();
    const QRectF rect = s.payload.value(QStringLiteral("rect")).toRectF();
    if (!has_area(rect)) return error_result(QStringLiteral("No valid rect"));
    const qint64 paragraphs = extract_marked_paragraphs(doc.bridge(), page, rect).size();
    if (!write_block_highlight(doc, page, rect, QColor(255, 48, 48), QStringLiteral("MarkedBlock"))) {
        return error_result(QStringLiteral("Annotation not written"));
    }
    doc.mark_modified();
    return ok_result({{QStringLiteral("paragraphs"), paragraphs}});
}

void MarkupHandler::auto_detect_paragraphs(int /*page*/) {
    const TabDocument doc = active_document();
    if (!doc.has_document()) return;
    const QColor colour(255, 215, 0);
    int written = 0;
    for (int p = 0; p < doc.page_count(); ++p) {
        for (const LayoutBlock& block : ParagraphExtractor::analyze_layout(doc.bridge(), p)) {
            if (!has_area(block.rect)) continue;
            for (const brain::tagging::FormattedNode& node :
                 extract_marked_paragraphs(doc.bridge(), p, block.rect)) {
                if (has_area(node.bbox) &&
                    write_block_highlight(doc, p, node.bbox, colour, QStringLiteral("Paragraph"))) {
                    ++written;
                }
            }
        }
    }
    if (written > 0) doc.mark_modified();
    qCInfo(ui_log()) << "[MarkupHandler] auto_detect_paragraphs:" << written << "paragraphs highlighted";
}

}  // namespace pelmar
