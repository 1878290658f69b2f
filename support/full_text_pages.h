#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelmar {

// What the search handler asks of a document's full-text index: which pages cannot hold a query, so the scan
// may skip them, and the page texts it stored, so the scan need not have the engine read those pages again.
// The index never decides a hit on its own: the handler reads every page the index cannot rule out, from the
// stored text or the engine, so a search finds the same hits with or without it. The encrypted document cache implements it. Called on the
// GUI thread; the implementation is not owned by the handler and must outlive it (or be withdrawn with
// SearchHandler::set_full_text_pages(nullptr)).
class IFullTextPages {
public:
    // The question put to the index, answered on whatever thread runs it: the 0-based pages, ascending, that
    // may hold the query (compared as bridge/searchable_text.h does, in any case); a page left out cannot
    // hold it. No answer (nullopt) when the index cannot say (its text does not cover every page, a query
    // without a piece of three characters between spaces, a failed query).
    using PageQuery = std::function<std::optional<QList<int>>()>;
    // A page's stored text, read on whatever thread runs it: one unit per character of the page's text page,
    // as IPdfBridge::searchable_page_text reads it, so matches in it are the page's own at the same
    // character positions; nullopt for a page whose text is not stored.
    using PageText = std::function<std::optional<QString>(int page)>;

    virtual ~IFullTextPages() = default;

    // The question of `query` for the tab's index, put together here and asked on a worker, as reading the
    // index from disk takes tens of milliseconds on a long document. Empty when the tab has no index that
    // could answer (no cache, its build still reading, a change reported). The question keeps what it reads
    // alive and is to be let go of on the GUI thread.
    virtual PageQuery page_query(int tab, const QString& query) = 0;
    // The reader of the tab's stored page texts, to be let go of on the GUI thread like a question. Empty when
    // the tab has no cache, a change was reported, or its texts were kept in another numbering; while the
    // build still reads, a page it has not reached answers nullopt. The base stores none.
    virtual PageText page_text(int tab);
    // The tab's document changed (pages inserted, deleted, moved or turned, text edited): its index asks
    // nothing more for it until its cache is opened afresh.
    virtual void document_changed(int tab) = 0;
};

inline IFullTextPages::PageText IFullTextPages::page_text(int) {
    return {};
}

}  // namespace pelmar
