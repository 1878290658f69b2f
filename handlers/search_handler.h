#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "bus/handler.h"
#include "handlers/text_search_hit.h"

class QThreadPool;

namespace pelmar {

class BridgeLease;

class IFullTextPages;
class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

namespace ui::viewer {
class TextLayer;
}

// The "search" handler: finds every occurrence of a query in the document of the tab concerned, keeps each
// tab's hit list and current hit, and announces start, progress, result and current hit. Matches inside a
// page are found in the page's text as the viewer's text layer finds them (TextLayer::find_all: the same
// comparison of the same text), so search and highlighting agree on characters, case and whole words; hits come in page order, then in order on the page, all of them.
//
// The pages are read on a worker in slices (two pages, or one when the first took 15 ms, and none after the
// first page with a hit; once the first hit is shown, up to 16 pages within 40 ms), with progress in percent
// after each, so the window never waits on a search. When a full-text index covers the tab's document
// (set_full_text_pages), it is asked on a worker of its own while the first slice is read, and the rest of
// the scan skips the pages it rules out (it never decides a hit; where it cannot say, every page is scanned),
// so the hits are the same with or without it. Where the index stored a page's text by character, that
// worker then finds the page's hits in it (the same comparison on the same text), and the scan takes them
// instead of having the engine load the page (a page of large pictures loads them all), except for the
// page of the first hit, whose text goes to the viewer. The first hit is made current and announced as soon as it is
// found, so the view moves to it while the scan goes on, and the text read for it goes to the tab's viewer
// with it (page_text_read), which then marks the hit without reading the page again; hits_found reports the
// growing count after each slice that added hits. The same query again re-announces the current hit instead
// of searching, unless the document changed since. A tab's hits describe one document: its bridge, its file
// and the store's document revision when the search began. Once any of them differs (pages inserted, deleted
// or moved, an annotation changed, another file opened into the tab), the hits are never stepped or
// re-announced: the same query, Find Next/Previous and a click on a listed hit search afresh, and a scan that
// sees the change midway starts over. A change to the active tab's document (the store's modified_changed) is
// passed to the index, which then stops answering for it. Each command works on the bridge of its tab
// (payload "tab_id", the Signal's tab, the active tab) or on the handler's own bridge when that tab has none;
// Find Next/Previous step the hits of that tab. A scan re-checks before every tick that its tab still shows
// the same document and ends quietly otherwise; page text is read and released within one batch (the first
// hit's page on the GUI thread when the batch comes back, unless its viewer keeps it), so the handler holds
// nothing across a tab's close. Every signal carries the tab id of its search.
//
// GUI thread only. The bridge, the store and the index are not owned and must outlive the handler.
class SearchHandler : public QObject, public IHandler {
    Q_OBJECT

public:
    // A null `bridge` is replaced by the bridge registered as "pdfium".
    explicit SearchHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                           QObject* parent = nullptr);
    // Waits for a batch the worker is reading (a few pages at most).
    ~SearchHandler() override;

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    // The bridge used when the tab concerned has none of its own.
    void set_bridge(IPdfBridge* bridge) { bridge_ = bridge; }
    // The full-text index of the document cache; null (the default) scans every page.
    void set_full_text_pages(IFullTextPages* index) { index_ = index; }

    // The hits and current hit of the last search (so far, while it runs).
    const QList<TextSearchHit>& hits() const;
    int current_hit() const;
    bool is_scanning() const { return scanning_; }
    // The number of pages the running or last search scans (all, or those the index could not rule out).
    int pages_to_scan() const { return int(scan_pages_.size()); }

public slots:
    // Makes hit `index` of the active tab (the last search's tab without a store) current and announces it;
    // an index outside the hits is ignored.
    void jump_to_hit(int index);

signals:
    void search_started(const QString& query, int tab_id);
    void search_progress(int percent, int tab_id);
    // The number of hits found so far by the running search, after each slice that found more.
    void hits_found(int hit_count, int tab_id);
    void search_finished(int hit_count, int tab_id);
    void search_cleared(int tab_id);
    void search_hits_ready(const QList<pelmar::TextSearchHit>& hits, int tab_id);
    // The text of the page that holds the first hit, as the search read it, right before that hit is
    // announced: a receiver may keep it (the tab's viewer, to mark the hit); what no one keeps is let go of.
    void page_text_read(const std::shared_ptr<pelmar::ui::viewer::TextLayer>& text, int tab_id);
    void current_hit_changed(int index, const pelmar::TextSearchHit& hit, int tab_id);
    void find_panel_requested(int tab_id);
    void replace_panel_requested(int tab_id);
    void search_error(const QString& msg, int tab_id);

private:
    // One tab's search: its query and options, its hits and the current one.
    struct TabHits {
        QString query;
        bool case_sensitive = false;
        bool whole_words = false;
        QList<TextSearchHit> hits;
        int current = -1;
        bool stale = false;  // the document changed after this search began
        // The document the hits describe.
        IPdfBridge* bridge = nullptr;
        QString path;
        quint64 revision = 0;
    };

    HandlerResult handle_search(const Signal& s, const TabDocument& doc);
    HandlerResult handle_step(int direction, const TabDocument& doc);
    HandlerResult handle_clear(const TabDocument& doc);
    // The store's document revision of `tab`; 0 without a store.
    quint64 revision_of(int tab) const;
    // True when `r` was found in the document `doc` holds now.
    bool describes(const TabHits& r, const TabDocument& doc) const;
    // Starts a new search of `query` with its options in `doc`'s tab, replacing what the tab held.
    void start_search(const QString& query, bool case_sensitive, bool whole, const TabDocument& doc,
                      bool* indexed = nullptr);
    // Hits of `tab` that no longer describe its document: searched afresh (or dropped when the tab shows no
    // document any more). The command's result.
    HandlerResult search_again(int tab);
    // After a slice added hits: the first one becomes current at once, and the count so far is announced.
    // False when a receiver started another search or cleared this one.
    bool announce_found(quint64 generation, int found_before);
    void run_search(const QString& query, const TabDocument& doc);
    // Asks the index on its worker which pages may hold the running scan's query (`question`, when there is
    // one), and with `texts` finds the hits of those pages (of every page when it could not say) in their
    // stored texts, handed over every 20 ms (stored_hits_read), so the scan takes those pages without the
    // engine. The rest of the scan waits for the answer (index_answered), which follows the first hits.
    void ask_index(std::function<std::optional<QList<int>>()> question,
                   std::function<std::optional<QString>(int)> texts);
    void index_answered(quint64 generation, const std::optional<QList<int>>& named);
    void stored_hits_read(quint64 generation, const QHash<int, QList<TextSearchHit>>& hits);
    // The page's hits as its stored text gave them, where they stand in for reading the page: once a hit is
    // shown, or for a page without one (the first hit's page is read by the engine, for the text the viewer
    // marks the hit with); null otherwise.
    const QList<TextSearchHit>* stored_hits_for(int page, bool hit_shown) const;
    // The pages after the first slice not read yet are cut to those in `named`.
    void narrow_scan(QList<int> named);
    // Posts the next batch, or ends the scan when no page is left.
    void continue_scan();
    // Starts the next batch of pages unless the scan ended meanwhile: read on the scan's worker thread, the
    // hits handed to batch_read.
    void process_search_batch(quint64 generation);
    // Starts the batch from the next page: `counting` once the first hit is shown (a longer batch, no page
    // text kept).
    void start_batch(bool counting);
    void post_batch();
    // What the worker read in one batch: the hits of its first `pages_read` pages; `lost` when the tab let go
    // of the document meanwhile.
    struct BatchRead {
        QList<TextSearchHit> hits;
        int pages_read = 0;
        bool lost = false;
        // The text of the page of the batch's first hit, while no hit is shown yet.
        std::shared_ptr<ui::viewer::TextLayer> hit_page_text;
    };
    void batch_read(quint64 generation, BatchRead read);
    // Ends a running scan: batches already posted find a newer generation and stop. A scan cut short leaves
    // no hits behind for its tab.
    void stop_scan();
    bool scan_document_alive() const;
    void finish_search();
    // The tab whose hits Find Next/Previous and jump_to_hit step: the command's (or active) tab when it has
    // hits, else none (0).
    int stepping_tab(int tab) const;

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    IFullTextPages* index_ = nullptr;

    QHash<int, TabHits> results_;
    int hits_tab_ = 0;  // the tab of the last search

    bool scanning_ = false;
    QList<int> scan_pages_;
    qsizetype next_page_ = 0;
    quint64 generation_ = 0;
    IPdfBridge* scan_bridge_ = nullptr;
    QString scan_path_;
    // The scan's document lent to the worker that reads its pages (the GUI thread never waits on the engine
    // for a search), and that worker's one thread.
    std::shared_ptr<BridgeLease> scan_lease_;
    QThreadPool* scan_pool_ = nullptr;
    // A batch is posted or being read; the index's answer for the scan is awaited.
    bool batch_due_ = false;
    bool index_pending_ = false;
    // The index is asked on a thread of its own, beside the scan's first batch.
    QThreadPool* index_pool_ = nullptr;
    // The hits of pages not read yet, found in their stored texts, by page; and the flag that stops the
    // running scan's reading of stored texts.
    QHash<int, QList<TextSearchHit>> stored_hits_;
    std::shared_ptr<std::atomic<bool>> stored_cancel_;
};

}  // namespace pelmar
