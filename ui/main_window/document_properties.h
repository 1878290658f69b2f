#pragma once

#include <QString>

class QWidget;

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::main_window {

// File › Properties: a box with the document's file name and folder (`path`: the file the tab now stands for,
// which Save As changes; empty: the file the engine opened), size on disk, page count, first page size, and
// the title, author, subject, keywords, creator, producer and the creation and change dates its information
// dictionary holds, run through the prompts seam. Without an open document the box says so. The bridge is
// not owned. GUI thread only.
void show_document_properties(QWidget* parent, IPdfBridge* bridge, const QString& path = {});

// A PDF date ("D:20240102153000+01'00'", every part after the year optional) as local date and time text;
// text that is no PDF date is given back as it is.
QString pdf_date_text(const QString& date);

}  // namespace pelmar::ui::main_window
