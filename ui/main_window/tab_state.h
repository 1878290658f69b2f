#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "bridge/pdfium_bridge.h"

namespace pelmar {

namespace ui::viewer {
class ViewerWidget;
}

// One document tab as the tab manager keeps it. The manager owns the record and the bridge; the viewer is the
// tab widget's page (owned through Qt) and is always destroyed before the bridge it reads from.
struct TabState {
    int tab_id = 0;              // 1, 2, 3 ... in creation order, never reused
    QString file_path;           // empty for an empty tab
    QString file_name;           // QFileInfo::fileName of file_path; empty when the path is
    bool document_open = false;  // true once the document handler reported a document opened here
    std::unique_ptr<PdfiumBridge>
        bridge;  // registered in the BridgeManager under tab_id while the tab exists
    QPointer<ui::viewer::ViewerWidget> viewer;
};

}  // namespace pelmar
