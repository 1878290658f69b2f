#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include "ui/tool_flows/flow_context.h"

class QProgressDialog;

namespace pelmar {
class PrintHandler;
}

namespace pelmar::ui::tool_flows {

// File › Print Preview: asks the print handler to draw the first pages on its worker (the window stays free
// while the file's annotation styles are awaited and the pages drawn), shows that drawing's progress with a
// Cancel button, then lays the drawn pages out in the preview dialog, which only scales them. A cancelled
// preview opens no dialog and says so in the status line. GUI thread only.
class PrintPreview : public QObject {
    Q_OBJECT
public:
    PrintPreview(PrintHandler* handler, FlowContext context, QObject* parent = nullptr);

private:
    void ask(int tab);
    void started(int tab, int total);
    void show(int tab, const QList<QImage>& pages);
    void cancel();
    void close_progress();

    PrintHandler* handler_;
    FlowContext context_;
    QPointer<QProgressDialog> progress_;
    bool cancelled_ = false;
};

}  // namespace pelmar::ui::tool_flows
