/*
 * Carries out page and file commands for the tab a signal names. on_signal picks a method by
 * command id, and that method gets its target from document(). A change to the page list is made
 * at once through the tab's bridge, followed by pages_remapped, then the modified or page-list
 * update, then the finished signal; cropping moves no page and sends no remap. Merge and split
 * hand their callbacks to start_writing, which lends the bridge to job_ and returns;
 * on_writing_finished later ends the lease and runs the stored Finish. That state has room for one
 * job, so on_signal refuses a second file-writing command while job_ runs.
 */
#include "handlers/document_ops_handler.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <utility>

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium_bridge.h"
#include "handlers/annotation_commands.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/tab_document.h"
#include "support/logging/log_categories.h"

namespace pelmar {

namespace {


// Integers of a payload list, in order, duplicates kept.
QList<int> int_list(const QVariant& value) {
    QList<int> out;
    // A missing key arrives here as an invalid QVariant and gives an empty list, which delete and
    // duplicate take as the cue to fall back on the single-page key. An item that does not convert
    // to a number becomes 0, which is the index of the first page.
    const QVariantList items = value.toList();
    for (const QVariant& item : items) {
        out << item.toInt();
    }
    return out;
}

// The payload's int under `key`, or `fallback` when the key is absent.
int int_or(const QVariantMap& payload, const QString& key, int fallback) {
    // Presence decides, not validity: a key that holds something unconvertible gives 0 and not the
    // fallback.
    return payload.contains(key) ? payload.value(key).toInt() : fallback;
}

// A crop rectangle must be at least 1 x 1 point.
bool usable_crop_rect(const QRectF& r) {
    // A rectangle with negative width or height fails too, so callers must pass it normalized. A
    // box of 0.5 x 200 is refused, one of 1 x 1 is accepted.
    return r.width() > 0 && r.height() > 0 && r.width() >= 1 && r.height() >= 1;
}

// The crop box for the bridge from a box measured on the page as shown (turned by its rotation, y up, from
// the lower-left corner of what is shown): unturned, relative to the same corner, and cut to the page.
// Empty when the page's size is unknown or nothing of the box lies on the page.
QRectF unturned_crop_box(IPdfBridge& bridge, int page, const QRectF& shown_box) {
    const QSizeF shown = bridge.page_size(page);
    // Written as a negated comparison so that a NaN size is refused as well as a zero or negative
    // one.
    if (!(shown.width() > 0) || !(shown.height() > 0)) return {};
    // A negative answer from the bridge counts as no rotation, and so does a value that is not one
    // of the three cases below.
    const int rotation = std::max(bridge.page_rotation(page), 0);
    const bool turned = rotation == 90 || rotation == 270;
    // w and h are the size of the unturned page. At 90 or 270 degrees the shown page has its sides
    // swapped: shown as 792 x 612, it is 612 x 792 unturned.
    const double w = turned ? shown.height() : shown.width(), h = turned ? shown.width() : shown.height();
    // Where a point of the turned page lies on the unturned one.
    auto unturn = [&](const QPointF& p) -> QPointF {
        switch (rotation) {
            case 90:
                return {w - p.y(), p.x()};
            case 180:
                return {w - p.x(), h - p.y()};
            case 270:
                return {p.y(), h - p.x()};
            default:
                return p;
        }
    };
    // Turning two opposite corners is enough for steps of 90 degrees, but they can change places,
    // hence normalized(). With rotation 90 and an unturned page of 612 x 792, a shown box from
    // (100, 50) to (300, 150) gives the corners (562, 100) and (462, 300), which normalize to x
    // 462 to 562 and y 100 to 300: the 200 x 100 box has become 100 x 200.
    const QRectF box = QRectF(unturn(shown_box.topLeft()), unturn(shown_box.bottomRight())).normalized();
    return box.intersected(QRectF(0, 0, w, h));
}

// The page count of a PDF file, read with a bridge of its own; 0 when it cannot be opened.
int file_page_count(const QString& path) {
    // Because the reader is local, counting the pages of a merged file leaves the document in the
    // tab's bridge alone, and the file is let go when the function returns.
    PdfiumBridge reader;
    return reader.open(path) ? reader.page_count() : 0;
}

}  // namespace

DocumentOpsHandler::DocumentOpsHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    // With `this` as the context object, the lambda runs on the handler's thread although the work
    // reports from a worker. It calls writing_progress_ unchecked, so that callback must be set
    // before the job starts, as start_writing does.
    connect(&job_, &ToolJob::progress, this, [this](int done, int total) {
        emit operation_progress(writing_op_, writing_progress_(done, total), done, total);
    });
    connect(&job_, &ToolJob::finished, this, &DocumentOpsHandler::on_writing_finished);
    // A tab letting go of its bridge (it closes, or opens another document) waits for the work that uses it:
    // the work is given up at its next file, so the window does not wait for the rest. Listeners are told in
    // the order they came, so this one is told before the lease of any work starts waiting.
    withdrawal_listener_ =
        BridgeManager::instance().add_withdrawal_listener([this](int, IPdfBridge* withdrawn) {
            // Only the withdrawal of the bridge lent to the running work cancels it; other tabs
            // can close without disturbing a merge or split. cancel() merely asks: the work ends
            // when it next looks at its JobControl.
            if (lease_ && lease_->lent() == withdrawn) job_.cancel();
        });
}

DocumentOpsHandler::~DocumentOpsHandler() {
    // The listener captures `this`, so it has to be gone before the members are destroyed;
    // otherwise a later withdrawal would call into a dead handler.
    BridgeManager::instance().remove_withdrawal_listener(withdrawal_listener_);
}

QString DocumentOpsHandler::name() const {
    return QStringLiteral("document_ops");
}

// Resolved anew for each command from the signal, the store and the fallback bridge. Handlers keep
// the result in a local and do not carry it over to the next command.
TabDocument DocumentOpsHandler::document(const Signal& s) const {
    return TabDocument::resolve(s, state_, bridge_);
}

bool DocumentOpsHandler::is_pdf_clean(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 1024 || bytes.contains("PieceInfo")) {
        return false;
    }
    // This counts occurrences of the text in the raw bytes, not distinct masks, so two references
    // to one mask count as two. Five occurrences without either program name still give true, six
    // give false, and a single one next to "Illustrator" gives false.
    const qsizetype masks = bytes.count("SMask");
    if (masks > 0 && (bytes.contains("InDesign") || bytes.contains("Illustrator"))) {
        return false;
    }
    return masks < 6;
}

// Must not be called while job_ runs: it replaces the lease and the callbacks the running work
// depends on. The busy test in on_signal keeps this rule. The call returns once the job is
// started, so whatever the callbacks need must be captured by value.
void DocumentOpsHandler::start_writing(IPdfBridge* bridge, const QString& op, ProgressText progress_text,
                                       FileWork work, Finish finish) {
    writing_op_ = op;
    writing_progress_ = std::move(progress_text);
    writing_finish_ = std::move(finish);
    // The job works with a reference to this lease, so lease_ has to stay in place until
    // on_writing_finished. The op name and both callbacks are stored before the start because the
    // job's signals read them.
    lease_ = std::make_unique<BridgeLease>(bridge);
    job_.start_on(*lease_, std::move(work));
}

void DocumentOpsHandler::on_writing_finished(bool ok, const QString& error, const QVariantMap& data) {
    // The lease ends before the outcome is announced, so that slots reacting to the finished
    // signal find the bridge no longer lent to this work.
    lease_.reset();
    // The callback is moved to a local and the member emptied before the call. Were the member
    // cleared afterwards, a writing command started by a slot during finish would lose its newly
    // stored callback; were it called in place, that command would replace the closure while it
    // runs.
    const Finish finish = std::exchange(writing_finish_, {});
    if (finish) finish(ok, error, data);
}

// Answers the refused command with its own finished signal, so a caller waiting for that signal is
// released, while the running work and its stored callbacks stay untouched. on_signal calls this
// for four ids only, so the default branch stands for the two extraction commands.
HandlerResult DocumentOpsHandler::refuse_while_writing(CommandId id) {
    const QString busy = tr("Another merge, split or extraction is still writing its files");
    // The reason comes last, so that it is what stays on screen.
    switch (id) {
        case cmd::DOC_MERGE_FILES:
            emit merge_finished(false, QString(), 0);
            emit_error(QStringLiteral("merge"), busy);
            break;
        case cmd::DOC_SPLIT_PAGES:
            emit split_finished(false, QString(), 0);
            emit_error(QStringLiteral("split"), busy);
            break;
        default:
            emit operation_finished(QStringLiteral("extract"), false);
            emit extract_finished(false, QString(), 0);
            emit_error(QStringLiteral("extract"), busy);
            break;
    }
    return error_result(QStringLiteral("busy"));
}

void DocumentOpsHandler::emit_error(const QString& op, const QString& message) {
    qCWarning(handler_log()) << "[DocumentOps]" << op << message;
    // The two-argument arg() fills both places in one pass, so a "%1" inside the message is left
    // as text. Example: "[merge] Merge failed".
    emit doc_op_error(QStringLiteral("[%1] %2").arg(op, message));
}

HandlerResult DocumentOpsHandler::on_signal(const Signal& s) {
    // Annotation commands are recognized by range, so their ids must stay contiguous between these
    // two constants. They are handled before the busy test and are therefore not held up by a
    // running merge, split or extraction.
    if (s.id >= cmd::PDF_ANNOT_CREATE && s.id <= cmd::PDF_ANNOT_GET_INFO) {
        return AnnotationCommands::run(s, document(s));
    }
    // A new command that calls start_writing must be added to this list, or it could overwrite the
    // state of work still running.
    const bool writes_files = s.id == cmd::DOC_EXTRACT_PAGES || s.id == cmd::PAGE_EXTRACT ||
                              s.id == cmd::DOC_MERGE_FILES || s.id == cmd::DOC_SPLIT_PAGES;
    if (writes_files && job_.running()) {
        return refuse_while_writing(s.id);
    }
    switch (s.id) {
        case cmd::DOC_EXTRACT_PAGES:
        case cmd::PAGE_EXTRACT:
            return handle_extract_pages(s);
        case cmd::DOC_DELETE_PAGES:
            return handle_delete_pages(s);
        case cmd::DOC_MERGE_FILES:
            return handle_merge_files(s);
        case cmd::DOC_SPLIT_PAGES:
            return handle_split_pages(s);
        case cmd::DOC_INSERT_PDF:
            return handle_insert_pdf(s);
        case cmd::DOC_REORDER_UNLISTED:
            return handle_reorder_pages(s);
        case cmd::DOC_CROP_PAGES:
            return handle_crop_pages(s);
        case cmd::DOC_INSERT_BEFORE:
            return handle_insert_before(s);
        case cmd::DOC_INSERT_AFTER:
            return handle_insert_after(s);
        case cmd::DOC_INSERT_BLANK:
            return handle_insert_blank(s);
        case cmd::DOC_DUPLICATE_PAGE:
            return handle_duplicate_page(s);
        case cmd::DOC_MOVE_PAGE_UP:
            return handle_move_page_up(s);
        case cmd::DOC_MOVE_PAGE_DOWN:
            return handle_move_page_down(s);
        case cmd::CROP_CURRENT_UNLISTED:
            return handle_crop_current(s);
        default:
            return HandlerResult{};
    }
}

// Deletes the pages in "pages", or else the one in "page", or else the current one, and refuses to
// empty the document. The finished signal is sent on every path, with a count of 0 on failure.
HandlerResult DocumentOpsHandler::handle_delete_pages(const Signal& s) {
    const QString op = QStringLiteral("delete");
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit delete_pages_finished(false, 0);
        return error_result(kNoDocumentError);
    }
    QList<int> pages = int_list(s.payload.value(payload_keys::kPages));
    if (pages.isEmpty()) {
        pages << int_or(s.payload, payload_keys::kPage, doc.current_page());
    }
    const int before = doc.page_count();
    // A set of the valid indices, because duplicates and unknown pages would distort the test
    // below. In a document of 3 pages, the list 0, 0, 7 names one existing page and passes, while
    // 0, 1, 2, 2 names all three and is refused.
    QSet<int> existing;
    for (int p : pages) {
        if (p >= 0 && p < before) {
            existing.insert(p);
        }
    }
    // A document without pages cannot be shown or saved usefully; keep at least one.
    if (existing.size() >= before) {
        emit_error(op, QStringLiteral("Cannot delete every page"));
        emit delete_pages_finished(false, 0);
        return error_result(QStringLiteral("Cannot delete every page"));
    }
    // A list with no existing page fails here without reaching the bridge. Otherwise the bridge
    // gets the list as it came, duplicates and unknown indices included.
    if (existing.isEmpty() || !doc.bridge()->delete_pages(pages)) {
        emit_error(op, QStringLiteral("Delete failed"));
        emit delete_pages_finished(false, 0);
        return error_result(QStringLiteral("Delete failed"));
    }
    // Measured from the page counts, since the length of the list can be larger than the number of
    // pages removed.
    const int deleted = before - doc.page_count();
    // The remap needs the count from before the deletion, because it describes where each of the
    // old indices went.
    emit pages_remapped(doc.tab(), PageRemap::removed(before, pages));
    doc.publish_page_list();
    emit delete_pages_finished(true, deleted);
    return ok_result({{payload_keys::kCount, qint64(deleted)}});
}

HandlerResult DocumentOpsHandler::handle_reorder_pages(const Signal& s) {
    const QString op = QStringLiteral("reorder");
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit move_finished(false, -1, -1);
        return error_result(kNoDocumentError);
    }
    // The fallback of -1 sends a missing key into the refusal below. An index past the end is not
    // tested here; the bridge has to refuse it.
    const int from = int_or(s.payload, QStringLiteral("from"), -1);
    const int to = int_or(s.payload, QStringLiteral("to"), -1);
    if (from < 0 || to < 0) {
        emit_error(op, QStringLiteral("Invalid from/to"));
        emit move_finished(false, from, to);
        return error_result(QStringLiteral("Invalid from/to"));
    }
    if (!doc.bridge()->move_page(from, to)) {
        emit_error(op, QStringLiteral("Reorder failed"));
        emit move_finished(false, from, to);
        return error_result(QStringLiteral("Reorder failed"));
    }
    // A move keeps the number of pages, so the count read after it is still right for the remap,
    // and mark_modified is used here where inserting and deleting call publish_page_list.
    emit pages_remapped(doc.tab(), PageRemap::moved(doc.page_count(), from, to));
    doc.mark_modified();
    emit move_finished(true, from, to);
    return ok_result();
}

HandlerResult DocumentOpsHandler::handle_move_page_up(const Signal& s) {
    return move_page_by(s, -1, QStringLiteral("move_up"), QStringLiteral("Move up failed"));
}

HandlerResult DocumentOpsHandler::handle_move_page_down(const Signal& s) {
    return move_page_by(s, +1, QStringLiteral("move_down"), QStringLiteral("Move down failed"));
}

HandlerResult DocumentOpsHandler::move_page_by(const Signal& s, int step, const QString& op,
                                               const QString& failure) {
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit move_finished(false, -1, -1);
        return error_result(kNoDocumentError);
    }
    // Only an absent key means the current page; an index given in the payload is used as it is.
    const int page = int_or(s.payload, payload_keys::kPage, doc.current_page());
    const int target = page + step;
    // A page already at the edge it moves towards stays where it is; that is not a failure. Any other bad index
    // is left to the bridge to refuse.
    const bool at_edge = step < 0 ? page < 1 : (page < 0 || page >= doc.page_count() - 1);
    // In a document of 5 pages, page 4 moved down (4 >= 4) and page 0 moved up (0 < 1) end here:
    // success with the same index twice, "skipped" in the result, no remap, and the document is
    // not marked modified. Page 9 moved up does not count as being at the edge and goes on to the
    // bridge with target 8.
    if (at_edge) {
        emit move_finished(true, page, page);
        return ok_result({{QStringLiteral("skipped"), true}});
    }
    if (!doc.bridge()->move_page(page, target)) {
        emit_error(op, failure);
        emit move_finished(false, page, target);
        return error_result(failure);
    }
    emit pages_remapped(doc.tab(), PageRemap::moved(doc.page_count(), page, target));
    doc.mark_modified();
    emit move_finished(true, page, target);
    return ok_result();
}

HandlerResult DocumentOpsHandler::handle_insert_blank(const Signal& s) {
    const QString op = QStringLiteral("insert_blank");
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit insert_finished(false, 0, 0);
        return error_result(kNoDocumentError);
    }
    // The count from before the insertion serves three times: as the default position, which
    // appends, as the upper limit of the clamp, and as the old size in the remap. With 5 pages, an
    // "at" of 99 becomes 5 and one of -3 becomes 0.
    const int count = doc.page_count();
    // The page lands at the clamped index; report that one, not an index the document does not have.
    const int at = std::clamp(int_or(s.payload, QStringLiteral("at"), count), 0, count);
    const int width = int_or(s.payload, QStringLiteral("width"), 612);
    const int height = int_or(s.payload, QStringLiteral("height"), 792);
    if (!doc.bridge()->insert_page(at, width, height)) {
        emit_error(op, QStringLiteral("Insert blank failed"));
        emit insert_finished(false, at, 0);
        return error_result(QStringLiteral("Insert failed"));
    }
    emit pages_remapped(doc.tab(), PageRemap::inserted(count, at, 1));
    doc.publish_page_list();
    emit insert_finished(true, at, 1);
    return ok_result();
}

// The document is resolved here only for the default position. insert_file resolves it again and
// makes the check for an open document, so none is needed here.
HandlerResult DocumentOpsHandler::handle_insert_before(const Signal& s) {
    const TabDocument doc = document(s);
    const int at = int_or(s.payload, QStringLiteral("at"), doc.current_page());
    return insert_file(s, at, "insert_before", QStringLiteral("Insert before failed"), false);
}

HandlerResult DocumentOpsHandler::handle_insert_after(const Signal& s) {
    const TabDocument doc = document(s);
    const int at = int_or(s.payload, QStringLiteral("at"), doc.current_page());
    // The step of one applies to a given "at" as well as to the current page: "at" 2 inserts at
    // index 3, directly behind the page named.
    return insert_file(s, at + 1, "insert_after", QStringLiteral("Insert after failed"), false);
}

HandlerResult DocumentOpsHandler::handle_insert_pdf(const Signal& s) {
    const TabDocument doc = document(s);
    // This command reads "at_index", not the "at" of its two siblings, and without it appends the
    // file after the last page.
    const int at = int_or(s.payload, QStringLiteral("at_index"), doc.page_count());
    return insert_file(s, at, "insert", QStringLiteral("Insert failed"), true);
}

// Shared path of the three insert commands, which differ only in how they find the index, in their
// wording and in whether the result carries data.
HandlerResult DocumentOpsHandler::insert_file(const Signal& s, int index, const char* op_name,
                                              const QString& failure, bool report_data) {
    const QString op = QString::fromLatin1(op_name);
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit insert_finished(false, 0, 0);
        return error_result(kNoDocumentError);
    }
    const QString src = s.payload.value(QStringLiteral("src_path")).toString();
    if (src.isEmpty()) {
        emit_error(op, QStringLiteral("src_path missing"));
        emit insert_finished(false, index, 0);
        return error_result(QStringLiteral("src_path missing"));
    }
    const int before = doc.page_count();
    if (!doc.bridge()->insert_pdf_at(src, index)) {
        emit_error(op, failure);
        emit insert_finished(false, index, 0);
        return error_result(QStringLiteral("Insert failed"));
    }
    // The source file's length is not known here, so the change in the page count tells it:
    // growing from 5 to 8 pages means 3 were added, and the remap is told 5 old pages with 3 new
    // ones at `index`.
    const int added = doc.page_count() - before;
    emit pages_remapped(doc.tab(), PageRemap::inserted(before, index, added));
    doc.publish_page_list();
    emit insert_finished(true, index, added);
    if (!report_data) {
        return ok_result();
    }
    return ok_result({{QStringLiteral("at"), index}, {payload_keys::kCount, added}});
}

HandlerResult DocumentOpsHandler::handle_duplicate_page(const Signal& s) {
    const QString op = QStringLiteral("duplicate");
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit duplicate_finished(false, -1);
        return error_result(kNoDocumentError);
    }
    // The pages named ("pages", else "page", else the current one), each once; the rest are skipped.
    QList<int> named = int_list(s.payload.value(payload_keys::kPages));
    if (named.isEmpty()) named << int_or(s.payload, payload_keys::kPage, doc.current_page());
    const int count = doc.page_count();
    // Filtered and freed of duplicates, then sorted, because the backward copying below and the
    // remap after it both rely on ascending, distinct indices.
    QList<int> pages;
    for (int p : named)
        if (p >= 0 && p < count && !pages.contains(p)) pages << p;
    std::sort(pages.begin(), pages.end());
    if (pages.isEmpty()) {
        emit_error(op, QStringLiteral("Invalid page index"));
        // Reports the first index the caller named, since no valid page is left to report.
        emit duplicate_finished(false, named.value(0, -1));
        return error_result(QStringLiteral("Invalid page"));
    }
    // Each copy goes right after its page, in the tab's open document (no save on the GUI thread). From the
    // last page back, so a copy never moves a page still to be copied.
    int copied = 0;
    // For pages 1 and 3, page 3 is copied to index 4 first and then page 1 to index 2; the other
    // way round, the first copy would have shifted page 3 to index 4. The loop ends at the first
    // copy the bridge refuses.
    for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
        if (!doc.bridge()->copy_page(*it, *it + 1)) break;
        ++copied;
    }
    // Copies made before a failure stay in the document, so listeners must hear of them even when
    // the command goes on to report failure.
    if (copied > 0) {
        // Since copying runs from the back, the pages done are the last `copied` entries. If pages
        // 1, 3 and 5 were asked for and the copy of 1 failed, copied is 2 and mid(1) yields 3 and
        // 5.
        emit pages_remapped(doc.tab(), PageRemap::duplicated(count, pages.mid(pages.size() - copied)));
        doc.publish_page_list();
    }
    if (copied < pages.size()) {
        emit_error(op, QStringLiteral("Duplicate failed after %1 of %2 pages").arg(copied).arg(pages.size()));
        emit duplicate_finished(false, pages.first());
        return error_result(QStringLiteral("Duplicate failed"));
    }
    emit duplicate_finished(true, pages.first());
    // The first copy lies right behind the lowest page, and no other copy was placed before it, so
    // first() + 1 is its final index.
    return ok_result({{payload_keys::kPage, pages.first() + 1}, {payload_keys::kCount, copied}});
}

HandlerResult DocumentOpsHandler::handle_merge_files(const Signal& s) {
    const QString op = QStringLiteral("merge");
    const TabDocument doc = document(s);
    // Merging needs a bridge but no open document, so has_document() is not asked for.
    if (!doc.bridge()) {
        emit_error(op, QStringLiteral("No bridge"));
        emit merge_finished(false, QString(), 0);
        return error_result(QStringLiteral("No bridge"));
    }
    QString out = s.payload.value(payload_keys::kOutPath).toString();
    if (out.isEmpty()) {
        out = s.payload.value(QStringLiteral("out")).toString();
    }
    // Chosen by presence: an empty "in_paths" is not replaced by "in" and ends in "Missing paths".
    // The output path above differs, as there an empty value does lead to the second key.
    const QString inputs_key =
        s.payload.contains(QStringLiteral("in_paths")) ? QStringLiteral("in_paths") : QStringLiteral("in");
    QStringList inputs;
    for (const QVariant& v : s.payload.value(inputs_key).toList()) {
        inputs << v.toString();
    }
    if (out.isEmpty() || inputs.isEmpty()) {
        emit_error(op, QStringLiteral("Missing paths"));
        emit merge_finished(false, QString(), 0);
        return error_result(QStringLiteral("Missing paths"));
    }
    // Worded once before the start and captured, as the text does not depend on the progress
    // numbers.
    const QString writing = tr("Merging %1 files…").arg(inputs.size());
    // The work callback runs on the worker after this method has returned, so it holds copies of
    // the paths and does not capture `this`. The outcome callback may use `this`, because
    // on_writing_finished runs it on the handler's side.
    start_writing(
        doc.bridge(), op, [writing](int, int) { return writing; },
        [inputs, out](IPdfBridge& bridge, JobControl& control) {
            // The bridge merges in a single call, so progress has only two states, 0 of 1 and 1 of
            // 1.
            control.report(0, 1);
            if (!bridge.merge_files(inputs, out)) return JobOutcome::failure(QStringLiteral("Merge failed"));
            control.report(1, 1);
            // The pages of the file just written, not those of whatever the tab has open.
            return JobOutcome::success({{payload_keys::kTotal, file_page_count(out)}});
        },
        [this, op, out](bool ok, const QString& error, const QVariantMap& data) {
            if (!ok) {
                emit merge_finished(false, out, 0);
                emit_error(op, error);  // last, so that the reason is what stays on screen
                return;
            }
            emit merge_finished(true, out, data.value(payload_keys::kTotal).toInt());
        });
    // Success here means that the work has started. Whether the file was written is told later by
    // merge_finished.
    return ok_result({{payload_keys::kOutPath, out}, {QStringLiteral("running"), true}});
}

HandlerResult DocumentOpsHandler::handle_split_pages(const Signal& s) {
    const QString op = QStringLiteral("split");
    const TabDocument doc = document(s);
    if (!doc.has_document()) {
        emit_error(op, kNoDocumentMessage);
        emit split_finished(false, QString(), 0);
        return error_result(kNoDocumentError);
    }
    QString dir = s.payload.value(QStringLiteral("out_dir")).toString();
    if (dir.isEmpty()) {
        dir = s.payload.value(QStringLiteral("dir")).toString();
    }
    // The default applies only when the key is absent; a prefix that is present has to pass the
    // file-name test below, whatever it holds.
    const QString prefix = s.payload.value(QStringLiteral("prefix"), QStringLiteral("page")).toString();
    if (dir.isEmpty()) {
        emit_error(op, QStringLiteral("out_dir missing"));
        emit split_finished(false, QString(), 0);
        return error_result(QStringLiteral("out_dir missing"));
    }
    if (!is_plain_file_name(prefix)) {
        emit_error(op, QStringLiteral("Invalid prefix"));
        emit split_finished(false, dir, 0);
        return error_result(QStringLiteral("Invalid prefix"));
    }
    // Taken before the worker starts and used for the progress, the reply and the final signal. It
    // can stand as the number of files written because a split that misses a page counts as
    // failed.
    const int n = doc.page_count();
    const QString splitting = tr("Splitting to files…");
    // The bridge is given the job's give-up flag so that it can stop part way through. Stopping
    // also comes back as false, so cancelled() is asked afterwards to tell a cancellation from a
    // real failure and choose the message.
    start_writing(
        doc.bridge(), op, [splitting](int, int) { return splitting; },
        [dir, prefix, n](IPdfBridge& bridge, JobControl& control) {
            control.report(0, n);
            // The bridge answers false as soon as one page could not be written.
            if (!bridge.split_to_files(dir, prefix, control.given_up()))
                return JobOutcome::failure(control.cancelled()
                                               ? tr("Cancelled; the files written so far stay")
                                               : QStringLiteral("Split failed"));
            control.report(n, n);
            return JobOutcome::success();
        },
        [this, op, dir, n](bool ok, const QString& error, const QVariantMap&) {
            // Sent for both outcomes, ahead of split_finished.
            emit operation_finished(op, ok);
            if (!ok) {
                emit split_finished(false, dir, 0);
                emit_error(op, error);  // last, so that the reason is what stays on screen
                return;
            }
            emit split_finished(true, dir, n);
        });
    return ok_result(
        {{QStringLiteral("out_dir"), dir}, {payload_keys::kCount, n}, {QStringLiteral("running"), true}});
}

HandlerResult DocumentOpsHandler::handle_crop_current(const Signal& s) {
    const QString op = QStringLiteral("crop_current");
    const TabDocument doc = document(s);
    // Every refusal goes through here, so doc_op_error, crop_finished and the result stay
    // together. The shown message and the returned error code can differ.
    auto fail = [&](const QString& message, const QString& error) {
        emit_error(op, message);
        emit crop_finished(false, 0);
        return error_result(error);
    };
    if (!doc.has_document()) {
        return fail(kNoDocumentMessage, kNoDocumentError);
    }
    const QRectF rect = s.payload.value(payload_keys::kRect).toRectF();
    // A negative "page" is treated like a missing one and means the current page, whereas an index
    // past the end is refused below.
    int page = int_or(s.payload, payload_keys::kPage, -1);
    if (page < 0) {
        page = doc.current_page();
    }
    if (!usable_crop_rect(rect)) {
        return fail(QStringLiteral("Invalid crop rect"), QStringLiteral("Invalid crop rect"));
    }
    if (page < 0 || page >= doc.page_count()) {
        return fail(QStringLiteral("Invalid page index"), QStringLiteral("Invalid page"));
    }
    // The size of the page as shown is needed to turn the y axis round, so an unknown size has to
    // end the command before that.
    const QSizeF size = doc.bridge()->page_size(page);
    if (!(size.width() > 0) || !(size.height() > 0)) {
        return fail(QStringLiteral("Invalid page size"), QStringLiteral("Invalid page size"));
    }
    // The payload measures from the shown page's top-left corner, y down; the crop box is y up.
    const QRectF flipped(rect.x(), size.height() - (rect.y() + rect.height()), rect.width(), rect.height());
    // Example for the flip: on a page shown 792 high, a rect at (50, 100) of 200 x 300 gets y =
    // 792 - (100 + 300) = 392, so it spans 392 to 692 measured from the bottom. Only then does it
    // suit unturned_crop_box, which expects y up.
    const QRectF box = unturned_crop_box(*doc.bridge(), page, flipped);
    // Tested a second time because cutting to the page can leave nothing, or a strip under one
    // point, of a rect that was large enough by itself.
    if (!usable_crop_rect(box)) {
        return fail(QStringLiteral("Crop rect outside page bounds"), QStringLiteral("Outside bounds"));
    }
    if (!doc.bridge()->crop_page(page, box, CropBoxes::CropOnly)) {
        return fail(QStringLiteral("Crop operation failed"), QStringLiteral("Crop failed"));
    }
    doc.mark_modified();
    emit crop_finished(true, 1);
    // The rect returned is the box given to the bridge, not the one from the payload: y up,
    // unturned and cut to the page. On a page turned by 90 degrees its width and height are
    // swapped against what the user drew.
    return ok_result({{payload_keys::kPage, page},
                      {payload_keys::kRect, box},
                      {QStringLiteral("width"), box.width()},
                      {QStringLiteral("height"), box.height()}});
}

// Applies one rect to several pages. Unlike handle_crop_current, it gets the rect with y up
// already, so there is no flip.
HandlerResult DocumentOpsHandler::handle_crop_pages(const Signal& s) {
    const QString op = QStringLiteral("crop");
    const TabDocument doc = document(s);
    auto fail = [&](const QString& message) {
        emit_error(op, message);
        emit crop_finished(false, 0);
        // One text serves as message and error, except for the missing document, which has an
        // error code of its own.
        return error_result(message == kNoDocumentMessage ? kNoDocumentError : message);
    };
    if (!doc.has_document()) {
        return fail(kNoDocumentMessage);
    }
    const QRectF rect = s.payload.value(payload_keys::kRect).toRectF();
    if (!usable_crop_rect(rect)) {
        return fail(QStringLiteral("Invalid crop rect"));
    }
    QList<int> pages;
    // Presence decides here, unlike in delete and duplicate: an empty "pages" list does not fall
    // back on another page but ends in "No pages cropped".
    if (s.payload.contains(payload_keys::kPages)) {
        pages = int_list(s.payload.value(payload_keys::kPages));
    } else if (s.payload.contains(payload_keys::kPage)) {
        pages << s.payload.value(payload_keys::kPage).toInt();
    } else {
        pages << doc.current_page();
    }
    // The user keeps the cut-away content in the file unless they asked to cut the paper itself.
    const CropBoxes boxes = s.payload.value(payload_keys::kMediaBoxToo).toBool() ? CropBoxes::CropAndMedia
                                                                                 : CropBoxes::CropOnly;
    const int n = doc.page_count();
    int applied = 0;
    // The box is worked out for each page separately, since size and rotation can differ from page
    // to page. A page that does not exist, is missed by the rect or is refused by the bridge is
    // passed over without ending the loop.
    for (int p : pages) {
        if (p < 0 || p >= n) {
            continue;
        }
        // The dialog measures the box on the page as shown, y up, from its lower-left corner.
        const QRectF box = unturned_crop_box(*doc.bridge(), p, rect);
        if (usable_crop_rect(box) && doc.bridge()->crop_page(p, box, boxes)) {
            ++applied;
        }
    }
    // Partial success is success: with three pages named and one of them out of range, the command
    // reports 2. It fails only when not a single page was cropped, and then the document is not
    // marked modified.
    if (applied == 0) {
        return fail(QStringLiteral("No pages cropped"));
    }
    doc.mark_modified();
    emit crop_finished(true, applied);
    return ok_result({{QStringLiteral("applied"), applied}});
}

}  // namespace pelmar
