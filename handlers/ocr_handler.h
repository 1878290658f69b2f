#pragma once

#include <QList>
#include <QRectF>

#include <memory>

#include "handlers/bridge_lease.h"
#include "handlers/tool_handler_base.h"
#include "handlers/tool_job.h"

namespace pelmar {

// One recognised block of text (a word), its page and its box in points, y down from the page's top.
struct OcrBlock {
    QString text;
    int page = 0;
    QRectF rect;
    double confidence = 0.0;
    QString language;
};

// Handler "ocr": text recognition. OCR_PAGE and OCR_DOCUMENT draw the tab's pages, recognise them and lay the
// words over each page as invisible text at their positions, so find, select and copy work on scans; a page
// that already has text is left alone unless the payload says "force". OCR_IMAGE reads an image file ("path")
// and reports its text. All recognition runs off the GUI thread with progress, and OCR_CANCEL stops it. The
// language commands choose among the installed languages; the mode commands choose the resolution. Commands
// without a recogniser behind them (pre-processing, tables, bar codes, export, batches) answer ok false.
class OcrHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit OcrHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                        QObject* parent = nullptr);
    ~OcrHandler() override;

    // "OcrHandler".
    QString name() const override;
    // The recognition language in use ("eng").
    QString language() const;
    QString mode() const { return mode_; }
    int dpi() const;
    bool running() const { return job_.running(); }
    // Blocks until a running pass has delivered its outcome; for tests.
    void wait() { job_.wait(); }

signals:
    // The user is to choose an image file to read.
    void image_wanted(int tab);
    // Page `page` of tab `tab` already has text; recognising it needs the user's word ("force").
    void page_has_text(int tab, int page);
    void ocr_started(const QString& scope);
    void ocr_progress(int percent);
    // The pass ended: the number of words recognised.
    void ocr_finished(int word_count);
    void ocr_error(const QString& msg);
    void ocr_result_ready(const QList<pelmar::OcrBlock>& blocks);
    // The text of a recognised image.
    void ocr_text_ready(const QString& text);
    // These pages of tab `tab` received a text layer; `skipped` pages already had text.
    void pages_recognised(int tab, const QList<int>& pages, int skipped);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_image(const Signal& s);
    HandlerResult handle_pages(const Signal& s, bool whole_document);
    HandlerResult handle_language(const QString& code);
    HandlerResult handle_mode(const QString& mode);
    HandlerResult handle_cancel();
    HandlerResult fail(const QString& message);
    void on_finished(bool ok, const QString& error, const QVariantMap& data);

    mutable QString language_;  // empty until first asked for
    QString mode_ = QStringLiteral("auto");
    QString scope_;
    int job_tab_ = 0;
    std::unique_ptr<BridgeLease> lease_;
    ToolJob job_;  // after lease_: destroyed (and waited for) first
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::OcrBlock)
