#pragma once

#include <QObject>

#include "ui/tool_flows/flow_context.h"

class QMenu;

namespace pelmar {
class PrintHandler;
}

namespace pelmar::ui::tool_flows {

// File › Print, Print Preview and Export: the print dialog (printer or PDF file, page range, copies), the
// preview (PrintPreview), and the export dialog (current page or a range as PNG, JPEG or text, at a chosen
// resolution); each completes the bare menu command and sends it again, then reports progress and the outcome
// in the status line.
class PrintFlow : public QObject {
    Q_OBJECT
public:
    // Adds the export entries to `export_menu` (may be null) and enables it.
    PrintFlow(PrintHandler* handler, FlowContext context, QMenu* export_menu, QObject* parent = nullptr);

private:
    void ask_print(int tab, int page_count, int current_page);
    void ask_export(int tab, const QString& format);

    PrintHandler* handler_;
    FlowContext context_;
};

}  // namespace pelmar::ui::tool_flows
