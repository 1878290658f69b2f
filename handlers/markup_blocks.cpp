// Marked blocks, paragraph auto-highlighting and marked-text extraction of the markup handler.
#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/marked_text.h"
#include "handlers/markup_handler.h"
#include "handlers/paragraph_extractor.h"
#include "handlers/paragraph_highlight_job.h"
#include "handlers/tab_document.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace pelmar {
namespace {

const QString kHighlight = QStringLiteral("Highlight");
// What a block highlight carries as its contents.
const QString kBlockContents = QStringLiteral("{}");
constexpr int kBlockOpacity = 100;
// Time budget of one writing slice in milliseconds. It is checked between paragraphs, not between
// the lines of one, so a long paragraph can overrun it.
constexpr int kSliceMs = 25;

}  // namespace

// Needs no check of its own: without an open document extract_marked_paragraphs answers an empty
// list.
QList<brain::tagging::FormattedNode> MarkupHandler::extract_marked_text(int page, QRectF block_rect) {
    return extract_marked_paragraphs(active_document().bridge(), page, block_rect);
}

// Writes one rectangle and announces it only after the document has accepted it; on false nothing
// was emitted. Marking the document as modified is left to the caller.
bool MarkupHandler::write_block_highlight(const TabDocument& doc, int page, const QRectF& rect,
                                          const QColor& color, const QString& semantic) {
    const int id = next_global_id();
    const std::optional<int> written =
        persist_markup_to_pdf(doc, id, page, kHighlight, rect, color, kBlockOpacity, kBlockContents);
    if (!written) {
        return false;
    }
    // Both signals describe the same highlight under the same id. This one carries the id the
    // document assigned, the typed one the semantic label and the value 1.0.
    emit multiline_markup_added(id, page, kHighlight, {rect}, color.name(), kBlockOpacity, doc.tab(),
                                {*written});
    emit multiline_markup_added_typed(id, page, kHighlight, semantic, 1.0, {rect}, color.name(),
                                      kBlockOpacity, doc.tab());
    return true;
}

// The rectangle is highlighted as one block, not line by line. The paragraph count is only
// reported back: a block with no text under it is still highlighted and answers 0.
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

// True from the start of the search until the last highlight is written, because pass_ spans both
// phases; job_ covers only the search.
bool MarkupHandler::is_highlighting_paragraphs() const {
    return pass_ != nullptr;
}

// Starts a pass over the whole document; the page argument is ignored. The job looks for
// paragraphs first, on_paragraphs_found queues them, and write_paragraph_slice writes them in
// portions. The tab and path are stored now, so switching tabs meanwhile does not redirect the
// pass.
void MarkupHandler::auto_detect_paragraphs(int /*page*/) {
    const TabDocument doc = active_document();
    if (!doc.has_document()) return;
    // One pass at a time for the whole handler, whichever tab it belongs to. The refusal goes to
    // the tab that asked, and the running pass continues.
    if (pass_) {
        emit paragraph_highlight_finished(false, tr("Paragraph highlighting is already running"), doc.tab());
        return;
    }
    pass_ = std::make_unique<ParagraphPass>();
    pass_->tab = doc.tab();
    pass_->path = doc.bridge()->current_path();
    job_ = new ParagraphHighlightJob(pass_->path, this);
    // Progress that arrives after the pass has ended is dropped, since pass_ is null by then.
    connect(job_, &ParagraphHighlightJob::progress, this, [this](int done, int total) {
        if (pass_)
            emit paragraph_highlight_progress(done, total, tr("Finding paragraphs: page %1 of %2").arg(done).arg(total),
                                              pass_->tab);
    });
    connect(job_, &ParagraphHighlightJob::finished, this, &MarkupHandler::on_paragraphs_found);
    // Started after both connections so that no report is missed. pass_ is read again on the next
    // line, so `finished` must not be delivered from inside start().
    job_->start();
    emit paragraph_highlight_started(pass_->tab);
}

// Which phase is running decides how to stop: with a job the search is still on, without one the
// queue is being written. Highlights already written stay in the document.
void MarkupHandler::cancel_paragraph_highlighting() {
    if (!pass_) return;
    pass_->cancelled = true;
    if (job_) {
        job_->cancel();  // reports finished, which ends the pass
        return;
    }
    pass_->queue.clear();  // the next slice ends the pass
}

// Ends the search phase, and either ends the pass or fills the queue and writes the first slice at
// once.
void MarkupHandler::on_paragraphs_found(bool ok, bool cancelled, const QString& error,
                                        const QHash<int, QList<QList<QRectF>>>& pages) {
    // The job is the sender of the signal being handled, so it is deleted later and not here.
    // Clearing job_ also tells cancel_paragraph_highlighting that the writing phase has begun.
    if (job_) job_->deleteLater();
    job_ = nullptr;
    if (!pass_) return;
    // A Cancel that came after the pages were read, while their answer waited to be delivered, still stops
    // the pass before anything is written.
    if (!ok || pass_->cancelled) {
        end_paragraph_pass(false, cancelled || pass_->cancelled
                                      ? tr("Paragraph highlighting cancelled")
                                      : tr("Paragraph highlighting failed: %1").arg(error));
        return;
    }
    // A QHash has no useful order; sorting the keys makes the highlights appear from the lowest
    // page number upwards. The id 0 is a placeholder until the group is written.
    QList<int> order = pages.keys();
    std::sort(order.begin(), order.end());
    for (int page : order) {
        for (const QList<QRectF>& lines : pages.value(page))
            pass_->queue.append(MarkupGroup{0, page, lines, {}});
    }
    pass_->total = int(pass_->queue.size());
    write_paragraph_slice();
}

void MarkupHandler::write_paragraph_slice() {
    if (!pass_) return;
    Signal target;
    target.payload.insert(QStringLiteral("tab_id"), pass_->tab);
    // Resolved anew in every slice, because the event loop runs in between and the tab may have
    // been closed or may hold another file, which the path comparison detects.
    const TabDocument doc = TabDocument::resolve(target, state_, nullptr);
    if (!doc.has_document() || doc.bridge()->current_path() != pass_->path) {
        end_paragraph_pass(false, tr("Paragraph highlighting stopped: the document was closed"));
        return;
    }
    const QColor colour(255, 215, 0);
    QElapsedTimer slice;
    slice.start();
    // Short slices keep the window answering; the rest follows on the next turn of the event loop.
    while (!pass_->queue.isEmpty() && slice.elapsed() < kSliceMs) {
        MarkupGroup group = pass_->queue.takeFirst();
        group.id = next_global_id();
        QList<QRectF> written;
        for (const QRectF& line : std::as_const(group.rects)) {
            if (const std::optional<int> document_id = persist_markup_to_pdf(
                    doc, group.id, group.page, kHighlight, line, colour, kBlockOpacity, kBlockContents)) {
                written.append(line);
                group.document_ids.append(*document_id);
            }
        }
        // A paragraph of which no line was accepted leaves no record and does not count in the
        // final message.
        if (written.isEmpty()) continue;
        // Keeping only the accepted lines leaves rects and document_ids parallel: entry i of one
        // belongs to entry i of the other.
        group.rects = written;
        PersistedAnnot& entry = persisted_[group.id];
        entry.rect = union_of(written);
        entry.multi = true;
        pass_->written.append(group);
    }
    const int done = pass_->total - int(pass_->queue.size());
    emit paragraph_highlight_progress(done, pass_->total,
                                      tr("Highlighting paragraphs: %1 of %2").arg(done).arg(pass_->total), pass_->tab);
    if (!pass_->queue.isEmpty()) {
        // At most one slice is pending at a time, because the next is scheduled only here. With
        // `this` as context the timer is dropped if the handler is destroyed first.
        QTimer::singleShot(0, this, &MarkupHandler::write_paragraph_slice);
        return;
    }
    // Counts lines, not paragraphs: two paragraphs of 3 and 4 lines report 7 lines in 2
    // paragraphs.
    int lines = 0;
    for (const MarkupGroup& g : std::as_const(pass_->written)) lines += int(g.rects.size());
    const QString message = pass_->cancelled
                                ? tr("Paragraph highlighting cancelled after %1 highlights").arg(lines)
                                : tr("Highlighted %1 lines in %2 paragraphs").arg(lines).arg(pass_->written.size());
    end_paragraph_pass(!pass_->cancelled, message);
}

// The common exit of a pass, whether it succeeded, failed or was cancelled. Needs pass_ to be set.
void MarkupHandler::end_paragraph_pass(bool ok, const QString& message) {
    // Moved out before anything is emitted, so a slot connected to the finished signal already
    // sees no running pass and can start a new one.
    const std::unique_ptr<ParagraphPass> pass = std::move(pass_);
    if (!pass->written.isEmpty()) {
        Signal target;
        target.payload.insert(QStringLiteral("tab_id"), pass->tab);
        TabDocument::resolve(target, state_, nullptr).mark_modified();
        // One signal and one modified mark for the whole pass instead of one per paragraph. It is
        // sent after a cancel too, as the highlights written until then remain.
        emit markup_batch_added(pass->written, kHighlight, QColor(255, 215, 0).name(), kBlockOpacity, pass->tab);
    }
    qCInfo(ui_log()) << "[MarkupHandler] paragraph pass:" << message;
    emit paragraph_highlight_finished(ok, message, pass->tab);
}

}  // namespace pelmar
