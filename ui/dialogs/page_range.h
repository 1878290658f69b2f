#pragma once

#include <QList>
#include <QString>

// The page choice shared by the extract and crop dialogs: which pages a scope selects and how the user's
// range text reads. Widget-free, so the grammar can be checked alone. Pages are 0-based in every list.
namespace pelmar::ui::dialogs {

// The scope radios of both dialogs, in their order (the crop command carries the value as "scope").
enum CropScope : int {
    CurrentPage = 0,
    AllPages = 1,
    OddPages = 2,
    EvenPages = 3,
    CustomRange = 4,
};

// Reads range text typed with 1-based pages ("1-5, 7, 9-11") into 0-based pages, ascending, each once.
// Parts are split at commas; a part with a hyphen is a range of exactly two pieces (an empty or unreadable
// piece reads 0, so "-3" is 1 to 3 and "5-" is nothing); pages outside 1..page_count are dropped. Bad parts
// are ignored without a message: only the returned list says what was understood.
QList<int> parse_page_range(const QString& text, int page_count);

// The pages a scope selects. CurrentPage gives `current_page` as it is (no range check); CustomRange reads
// `range_text` with parse_page_range.
QList<int> pages_for_scope(int scope, int page_count, int current_page, const QString& range_text);

// The scope line under the radios: "→ N page(s): 1, 2, ..." listing at most eight 1-based pages and
// ", ... (+K more)" for the rest, or "⚠️ No pages selected" for an empty list.
QString scope_summary(const QList<int>& pages);

// The style sheet of the scope line: italic, green with pages, red without.
QString scope_summary_style(bool has_pages);

}  // namespace pelmar::ui::dialogs
