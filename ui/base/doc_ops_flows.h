#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "ui/base/prompts.h"

class QWidget;

namespace pelmar {
class IPdfBridge;
}

// The page-list questions that the File menu and the document operations toolbar both ask: merge, split,
// extract and the delete-pages input. Each flow asks through the prompts seam and hands its command to
// `send`, so the caller's own source name goes with it. A cancelled question issues nothing. GUI thread only.
namespace pelmar::ui::base::doc_ops {

using Send = std::function<void(unsigned id, const QVariantMap& payload)>;

// The bridge of `tab` when it holds an open document, else null.
IPdfBridge* open_bridge(int tab);
// The page's size in points, or 595 x 842 when the bridge cannot tell or either side is not positive.
QSizeF page_size_or_default(IPdfBridge* bridge, int page);

// Files to merge, then the output file; DOC_MERGE_FILES with "in_paths"/"in" and "out_path"/"out".
void run_merge(QWidget* parent, const Send& send);
// Output folder, then the file name prefix; DOC_SPLIT_PAGES with "out_dir"/"dir" and "prefix". A prefix that
// is not one plain file-name component (empty, a separator, "." or "..", NUL) is refused with a warning.
void run_split(QWidget* parent, const Send& send);
// Runs the installed extract dialog on `request` and issues DOC_EXTRACT_PAGES with the user's choice. A base
// name that is not one plain file-name component is refused with a warning (an empty one is left to the
// handler, which names the files "page").
void run_extract(QWidget* parent, const ExtractRequest& request, const Send& send);

// The delete-pages input read against a document of `page_count` pages.
struct DeletePages {
    QList<int> pages;  // 0-based, each once, in the order first typed
    QString error;     // why the input is refused; empty when it is not
};
// Splits at ",", reads each trimmed part as a whole number n >= 1 and keeps page index n - 1 once. Parts that
// are not whole numbers, 0 and negative numbers are skipped; a page beyond `page_count` refuses the whole
// input.
DeletePages parse_delete_pages(const QString& text, int page_count);

// Asks for the pages to delete, checks them against the document of `tab`, asks for confirmation and issues
// DOC_DELETE_PAGES. Nothing is issued for a cancelled or refused input.
void run_delete_pages(QWidget* parent, int tab, const Send& send);

// The user's documents folder, where every chooser starts.
QString documents_folder();

}  // namespace pelmar::ui::base::doc_ops
