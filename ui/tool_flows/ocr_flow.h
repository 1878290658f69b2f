#pragma once

#include <QObject>
#include <QPointer>

#include "ui/tool_flows/flow_context.h"

class QProgressDialog;

namespace pelmar {
class OcrHandler;
}

namespace pelmar::ui::tool_flows {

// Tools › OCR: asks for the image to read and shows its text; asks before recognising a page that already has
// text; shows a document pass's progress with a Cancel button; redraws the pages that received text.
class OcrFlow : public QObject {
    Q_OBJECT
public:
    OcrFlow(OcrHandler* handler, FlowContext context, QObject* parent = nullptr);

private:
    void ask_image(int tab);
    void ask_force(int tab, int page);
    void started(const QString& scope);
    void show_text(const QString& text);
    void recognised(int tab, const QList<int>& pages, int skipped);
    void close_progress();

    OcrHandler* handler_;
    FlowContext context_;
    QPointer<QProgressDialog> progress_;
};

}  // namespace pelmar::ui::tool_flows
