#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "bus/handler.h"
#include "handlers/bridge_lease.h"
#include "handlers/page_remap.h"
#include "handlers/tool_job.h"

namespace pelmar {

class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// Handler "document_ops": edits the page list of a tab's open document in memory (delete, reorder, move,
// duplicate, insert blank pages or the pages of another file, crop), writes new files (merge, split, page
// extraction) and serves the annotation command interface (1500-1514, see AnnotationCommands).
//
// Page-list edits mark the tab's document modified and publish its new page count (the current page is pulled
// back onto the last page when it would point past the end); saving is the document handler's. Merge, split
// and extraction never touch the open document. Every outcome is the returned HandlerResult plus the signals
// below; a failure also emits doc_op_error with "[op] message". Output names taken from a payload (split
// prefix, extraction base name) must be single plain file-name components, so nothing is written outside the
// chosen folder.
//
// GUI thread only, inside the router's synchronous dispatch. Page-list edits emit every signal before
// on_signal returns. Merge, split and extraction write their files on a worker, one command at a time, with
// the tab's bridge lent for the time: on_signal answers that the work is running, progress arrives as
// operation_progress and the outcome as the command's finished signal (and doc_op_error on a failure).
// Closing the tab, opening another document in it or destroying the handler gives the work up between files.
class DocumentOpsHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned. A null bridge is replaced by the default bridge "pdfium", used only for a tab
    // without a bridge of its own. Without a store the current page reads as 0 and nothing is published.
    DocumentOpsHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);
    ~DocumentOpsHandler() override;

    // "document_ops" (the registration key).
    QString name() const override;
    // Dispatches 130-142, 1210 and 1500-1514; any other id answers ok false with no error text.
    HandlerResult on_signal(const Signal& s) override;

    // Writes one page cut to "rect" (PDF points, y up) to "out_path"; no command leads here.
    HandlerResult handle_extract_cropped(const Signal& s);

    // A quick test of a PDF file's bytes for content other programs are known to trip over: false for a file
    // of under 1024 bytes, one holding "PieceInfo", one holding "SMask" together with "InDesign" or
    // "Illustrator", or one with six or more "SMask"; true otherwise, and true for a file that cannot be
    // read. No command uses it. Reads the whole file into memory.
    static bool is_pdf_clean(const QString& path);

    // Blocks until a running merge, split or extraction finished and its signals were sent; for tests and
    // shutdown.
    void wait() { job_.wait(); }

signals:
    // The tab's page list changed: where each page went (sent before the command's finished signal), so that
    // everything kept by page index follows its page.
    void pages_remapped(int tab, const pelmar::PageRemap& remap);
    void extract_finished(bool ok, const QString& out_path, int count);
    void delete_pages_finished(bool ok, int count);
    void merge_finished(bool ok, const QString& out_path, int total_pages);
    void split_finished(bool ok, const QString& out_dir, int count);
    void insert_finished(bool ok, int at, int count);
    void move_finished(bool ok, int from_page, int to_page);
    void duplicate_finished(bool ok, int page);
    void crop_finished(bool ok, int count);
    void doc_op_error(const QString& msg);
    void operation_progress(const QString& op, const QString& message, int done, int total);
    void operation_finished(const QString& op, bool success);

private:
    HandlerResult handle_delete_pages(const Signal& s);
    HandlerResult handle_reorder_pages(const Signal& s);
    HandlerResult handle_move_page_up(const Signal& s);
    HandlerResult handle_move_page_down(const Signal& s);
    // Moves the payload's page (else the current one) by `step` places; a page at the edge is left alone.
    HandlerResult move_page_by(const Signal& s, int step, const QString& op, const QString& failure);
    HandlerResult handle_insert_blank(const Signal& s);
    HandlerResult handle_insert_before(const Signal& s);
    HandlerResult handle_insert_after(const Signal& s);
    HandlerResult handle_insert_pdf(const Signal& s);
    HandlerResult handle_duplicate_page(const Signal& s);
    HandlerResult handle_merge_files(const Signal& s);
    HandlerResult handle_split_pages(const Signal& s);
    HandlerResult handle_crop_current(const Signal& s);
    HandlerResult handle_crop_pages(const Signal& s);
    HandlerResult handle_extract_pages(const Signal& s);

    // The insert family: the pages of "src_path" at `index`; `op` and `failure` name the member.
    HandlerResult insert_file(const Signal& s, int index, const char* op, const QString& failure,
                              bool report_data);
    // Whole-page and markup extraction, after the shared checks of handle_extract_pages.
    HandlerResult extract_whole_pages(const TabDocument& doc, const QString& folder, const QString& base,
                                      const QList<int>& pages, const Signal& s);
    HandlerResult extract_markups(const TabDocument& doc, const QString& folder, const QString& base,
                                  const QList<int>& pages, const Signal& s);
    // An early extraction failure: doc_op_error with `message`, operation_finished false, `error` as result.
    HandlerResult extract_refused(const QString& message, const QString& error);
    // The end of an extraction's work of `total` `items` into `folder`: every file written, or why not.
    void finish_extract(bool ok, const QString& error, const QVariantMap& data, const QString& folder,
                        int total, const QString& items);

    // The files of merge, split and extraction are written on a worker: `work` gets `bridge` for as long as
    // its tab lends it, `progress_text` words a progress report for operation_progress, and `finish` sends
    // the command's outcome on the GUI thread.
    using FileWork = std::function<JobOutcome(IPdfBridge&, JobControl&)>;
    using ProgressText = std::function<QString(int done, int total)>;
    using Finish = std::function<void(bool ok, const QString& error, const QVariantMap& data)>;
    void start_writing(IPdfBridge* bridge, const QString& op, ProgressText progress_text, FileWork work,
                       Finish finish);
    void on_writing_finished(bool ok, const QString& error, const QVariantMap& data);
    // A file-writing command that came while another one still runs.
    HandlerResult refuse_while_writing(CommandId id);

    TabDocument document(const Signal& s) const;
    // doc_op_error with "[op] message".
    void emit_error(const QString& op, const QString& message);

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    QString writing_op_;
    ProgressText writing_progress_;
    Finish writing_finish_;
    std::unique_ptr<BridgeLease> lease_;
    int withdrawal_listener_ = 0;
    ToolJob job_;  // after lease_: destroyed (and waited for) first
};

}  // namespace pelmar
