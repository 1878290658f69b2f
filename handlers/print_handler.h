#pragma once

#include <QImage>
#include <QObject>

#include "bus/handler.h"

namespace pelmar {

class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// Handler "print": print, print preview, whole-document export (PDF, text, HTML), page-image export and a
// family of page export, merge, split and imposition commands. None of them is backed by a printer or a
// writer yet: each checks that its tab has a document, reads its options, emits print_error or export_error
// "Not implemented" (never the finished signals, which stand for a printed job or a written file) and answers
// ok false with "Not implemented" (its data still repeats what was asked), so no caller takes a file as
// written or a job as printed. FORM_PRINT and every other routed id answer ok with no effect.
// GUI thread only; signals are emitted synchronously from on_signal.
class PrintHandler : public QObject, public IHandler {
    Q_OBJECT
public:
    // Neither pointer is owned; a null bridge is replaced by the default bridge "pdfium". Without a store the
    // page count comes from the bridge and the current page reads as 0.
    PrintHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent = nullptr);

    // "PrintHandler".
    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

signals:
    void print_started(const QString& printer_name);
    void print_progress(int current, int total);
    void print_finished();
    void print_error(const QString& msg);
    void preview_ready(const QImage& preview);
    void export_started(const QString& path);
    void export_progress(int percent);
    void export_finished(const QString& path);
    void export_error(const QString& msg);

private:
    HandlerResult handle_print(const Signal& s);
    HandlerResult handle_preview(const Signal& s);
    HandlerResult handle_export_pdf(const Signal& s);
    HandlerResult handle_export_raster(const Signal& s, const QString& format);
    HandlerResult handle_page_export(const Signal& s);
    HandlerResult handle_page_merge(const Signal& s);
    HandlerResult handle_page_split(const Signal& s);
    HandlerResult handle_impose(const Signal& s, const QString& layout);

    // The tab's page count: its UI state with a store, else the bridge's.
    int total_pages(const TabDocument& doc) const;
    void report_nothing_written();

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
};

}  // namespace pelmar
