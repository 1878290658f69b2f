#pragma once

class QWidget;

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::main_window {

// File › Properties: a box with the open document's file name, folder, size on disk, page count, first page
// size, and the title and author its metadata holds, run through the prompts seam. Without an open document
// the box says so. The bridge is not owned. GUI thread only.
void show_document_properties(QWidget* parent, IPdfBridge* bridge);

}  // namespace pelmar::ui::main_window
