#pragma once

#include <QList>
#include <QString>

namespace pelmar {

// What the search handler asks of a document's full-text index: whether a tab's index covers its whole
// document, and which pages may hold a query. The encrypted document cache implements it; the search handler
// uses it only where covers() is true, and falls back to scanning every page otherwise or when no page comes
// back. Called on the GUI thread; the implementation is not owned by the handler and must outlive it (or be
// withdrawn with SearchHandler::set_full_text_pages(nullptr)).
class IFullTextPages {
public:
    virtual ~IFullTextPages() = default;

    // True when the tab's cache is open, has a document identity and its index holds every page.
    virtual bool covers(int tab) const = 0;
    // The 0-based pages whose text matches `query`, best rank first, at most `limit`; empty when unknown.
    virtual QList<int> candidate_pages(int tab, const QString& query, int limit) = 0;
};

}  // namespace pelmar
