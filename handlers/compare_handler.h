#pragma once

#include <QList>

#include "handlers/tool_handler_base.h"
#include "handlers/tool_job.h"
#include "tools/compare/document_comparison.h"

namespace pelmar {

// Handler "compare": compares the tab's document (or "path_a") with a second file ("path_b") page by page, off
// the GUI thread, and steps through the pages that differ. Without "path_b" it asks for the second document
// (second_document_wanted) when someone listens, else it refuses. A missing or unreadable file is an error,
// never an empty result. The comparison modes choose text, pixels, or both (the default).
class CompareHandler : public ToolHandlerBase {
    Q_OBJECT
public:
    explicit CompareHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                            QObject* parent = nullptr);

    // "CompareHandler".
    QString name() const override;
    QString path_a() const { return path_a_; }
    QString path_b() const { return path_b_; }
    int current_diff() const { return current_diff_; }
    const QList<PageDifference>& differences() const { return differences_; }
    // Blocks until a running comparison has delivered its outcome; for tests.
    void wait() { job_.wait(); }

signals:
    // The user is to choose the document to compare the tab `tab` with.
    void second_document_wanted(int tab);
    void compare_started(const QString& path_a, const QString& path_b);
    void compare_progress(int percent);
    // The comparison ran: the pages that differ (empty: the documents are identical).
    void differences_found(const QList<pelmar::PageDifference>& differences, int pages_a, int pages_b);
    void compare_finished(int diff_count);
    void compare_error(const QString& msg);
    // Difference `index` is now the current one: page_a of the first document and page_b of the second (-1
    // where one has no such page).
    void diff_highlighted(int page_a, int page_b, int index);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_compare(const Signal& s);
    HandlerResult handle_step(int delta);
    HandlerResult handle_swap();
    HandlerResult handle_mode(const QString& mode);
    HandlerResult fail(const QString& message);
    void on_finished(bool ok, const QString& error, const QVariantMap& data);

    QString path_a_;
    QString path_b_;
    ComparisonOptions options_;
    QList<PageDifference> differences_;
    int current_diff_ = -1;
    ToolJob job_;
};

}  // namespace pelmar
