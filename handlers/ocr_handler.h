#pragma once

#include <QList>
#include <QRectF>

#include "handlers/tool_handler_base.h"

namespace pelmar {

// One recognised block of text. No recognition engine is present, so every list of them is empty.
struct OcrBlock {
    QString text;
    int page = 0;
    QRectF rect;
    double confidence = 0.0;
    QString language;
};

// Handler "ocr": the text recognition commands. Remembers a language and a mode (for all tabs), keeps pause
// and cancel flags that a pass clears, and runs each pass as a fixed sequence of signals that reports no
// blocks. Nothing is recognised and no file is written.
class OcrHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit OcrHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                        QObject* parent = nullptr);

    // "OcrHandler".
    QString name() const override;
    QString language() const { return language_; }
    QString mode() const { return mode_; }
    bool paused() const { return paused_; }
    bool cancelled() const { return cancelled_; }

signals:
    void ocr_started(const QString& scope);
    void ocr_progress(int percent);
    void ocr_finished(int block_count);
    void ocr_error(const QString& msg);
    void ocr_result_ready(const QList<pelmar::OcrBlock>& blocks);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_image(const Signal& s);
    HandlerResult handle_page(const Signal& s);
    HandlerResult handle_document(const Signal& s);
    HandlerResult handle_batch(const Signal& s);
    HandlerResult handle_export(const Signal& s, const QString& format);
    HandlerResult handle_language(const Signal& s, const QString& code);
    HandlerResult handle_mode(const Signal& s, const QString& mode);
    HandlerResult handle_preprocess(const Signal& s, const QString& step);
    HandlerResult handle_detect(const Signal& s, const QString& kind);
    // A pass that cannot run leaves the flags alone; one that runs clears both.
    void begin_pass();
    // started, progress 0 and 100, finished, result: the full sequence of a page or image pass.
    void emit_full_pass(const QString& scope);

    QString language_ = QStringLiteral("auto");
    QString mode_ = QStringLiteral("auto");
    bool paused_ = false;
    bool cancelled_ = false;
};

}  // namespace pelmar
