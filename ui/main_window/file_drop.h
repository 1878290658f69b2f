#pragma once

#include <QString>
#include <QStringList>

class QMimeData;
class QUrl;

namespace pelmar::ui::main_window {

// The absolute path of a dropped URL that names an existing regular local file whose suffix is "pdf" in any
// letter case; empty for anything else (folders, missing files, other suffixes, remote URLs).
QString dropped_pdf_path(const QUrl& url);
// The qualifying PDF paths of a drop, in the drop's order (a path dropped twice is listed twice).
QStringList dropped_pdf_paths(const QMimeData* mime);

}  // namespace pelmar::ui::main_window
