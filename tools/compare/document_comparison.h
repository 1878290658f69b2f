#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

namespace pelmar {

// How a page pair differs. A page only one document has (deleted or inserted) is paired with -1 on the other
// side; a page with the same text that was only turned is Turned, not a change of its text.
enum class PageDifferenceKind { Text, Pixels, OnlyInFirst, OnlyInSecond, Turned };

// One difference: the 0-based page in each document (-1 where that document has no such page).
struct PageDifference {
    int page_a = -1;
    int page_b = -1;
    PageDifferenceKind kind = PageDifferenceKind::Text;

    bool operator==(const PageDifference&) const = default;
};

// What to compare: the text of each page pair, its pixels where the text is the same, or both.
struct ComparisonOptions {
    bool text = true;
    bool pixels = true;
    // Pixels per point of the page images compared; 1.0 is 72 dpi.
    float scale = 1.0f;
};

struct ComparisonOutcome {
    bool ok = false;
    QString error;  // why the comparison could not run (a file missing or unreadable), when !ok
    bool cancelled = false;
    int pages_a = 0;
    int pages_b = 0;
    QList<PageDifference> differences;
};

// Compares the PDF files `path_a` and `path_b` page by page, pairing the pages by their text (the longest
// run of pages with the same words in both), so a deleted or inserted page shows as such and the pages after
// it pair with their own. Each file is opened in a bridge of its own, so the call may run on any thread.
// `progress` (may be empty) hears after each page pair and answers false to stop early (the outcome is then
// ok with `cancelled` set and the differences so far).
ComparisonOutcome compare_documents(const QString& path_a, const QString& path_b,
                                    const ComparisonOptions& options,
                                    const std::function<bool(int done, int total)>& progress = {});

// A short user text for a difference: "Text differs", "Only in the first document", ...
QString describe(PageDifferenceKind kind);

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::PageDifference)
