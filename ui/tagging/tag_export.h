#pragma once

#include <QList>
#include <QString>

#include "brain/tagging/tag_node.h"

namespace pelmar::ui::panels {

// `path` unchanged when it already ends in "." and `suffix` (case ignored), else with ".suffix" appended:
// "tags.XML" stays, "tags.html" becomes "tags.html.xml" for the suffix "xml".
QString with_export_suffix(const QString& path, const QString& suffix);

// Exports the tag list in `format` ("xml", "html" or "pdf") after asking for the file, and tells the user the
// outcome; every question and message goes through the prompts seam (ui/base/prompts.h). An empty list shows
// "No Tags" and an unknown format "Unknown format", both before any file dialog; a cancelled dialog ends
// silently. `source_pdf` is the open document, the source of the tagged-PDF choice. GUI thread only.
void export_tags(const QList<brain::tagging::TagNode>& tags, const QString& format,
                 const QString& source_pdf);

}  // namespace pelmar::ui::panels
