#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "tools/compare/document_comparison.h"
#include "ui/tool_flows/flow_context.h"

namespace pelmar {
class CompareHandler;
}

namespace pelmar::ui::tool_flows {

class CompareResultsDialog;

// Tools › Compare PDF…: asks for the second document, shows the progress, says when the documents are
// identical, and otherwise lists the pages that differ in a window that shows both pages of the selected
// difference side by side and takes the tab to its page.
class CompareFlow : public QObject {
    Q_OBJECT
public:
    CompareFlow(CompareHandler* handler, FlowContext context, QObject* parent = nullptr);

private:
    void ask_second_document(int tab);
    void show_result(const QList<PageDifference>& differences, int pages_a, int pages_b);

    CompareHandler* handler_;
    FlowContext context_;
    int tab_ = 0;
    QPointer<CompareResultsDialog> dialog_;
};

}  // namespace pelmar::ui::tool_flows
