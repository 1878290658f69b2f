#pragma once

#include "handlers/tool_handler_base.h"

namespace pelmar {

// Handler "compare": the document comparison commands. Remembers the pair of paths of the last comparison
// asked for and a position in the (always empty) list of differences, for all tabs; compares nothing, so
// every comparison reports 0 differences. No command needs a document and no file is opened.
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

signals:
    void compare_started(const QString& path_a, const QString& path_b);
    void compare_progress(int percent);
    void compare_finished(int diff_count);
    void compare_error(const QString& msg);
    void diff_highlighted(int page, int index);

protected:
    HandlerResult dispatch(const Signal& s) override;

private:
    HandlerResult handle_compare(const Signal& s);
    HandlerResult handle_next_diff(const Signal& s);
    HandlerResult handle_prev_diff(const Signal& s);
    HandlerResult handle_export_report(const Signal& s);
    HandlerResult handle_mode(const Signal& s, const QString& mode);

    QString path_a_;
    QString path_b_;
    int current_diff_ = -1;
};

}  // namespace pelmar
