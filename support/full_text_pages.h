#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pelmar {

// What the search handler asks of a document's full-text index: whether a tab's index covers its document
// as it is now, and which pages cannot hold a query, so the scan may skip them. The index never decides a
// hit: the handler scans every page the index cannot rule out, so a search finds the same hits with or
// without it. The encrypted document cache implements it. Called on the GUI thread; the implementation is not
// owned by the handler and must outlive it (or be withdrawn with
// SearchHandler::set_full_text_pages(nullptr)).
class IFullTextPages {
public:
    virtual ~IFullTextPages() = default;

    // True when the tab's cache is open, has a document identity, holds every page's searchable text and the
    // document has not changed since it was read.
    virtual bool covers(int tab) const = 0;
    // The 0-based pages, ascending, that may hold `query` (compared as bridge/searchable_text.h does, in any
    // case): a page left out cannot hold it. No answer (nullopt) when the index cannot say (a query without a
    // piece of three characters between spaces, a failed query).
    virtual std::optional<QList<int>> pages_that_may_hold(int tab, const QString& query) = 0;
    // The tab's document changed (pages inserted, deleted, moved or turned, text edited): covers() answers
    // false for it until its cache is opened afresh.
    virtual void document_changed(int tab) = 0;
};

}  // namespace pelmar
