#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "bus/handler.h"
#include "handlers/text_search_hit.h"

namespace pelmar {

class IFullTextPages;
class IPdfBridge;
class TabDocument;

namespace ui_state {
class UIStateManager;
}

// The "search" handler: finds every occurrence of a query in the document of the tab concerned, keeps the hit
// list and one current hit, and announces start, progress, result and current hit. Matches inside a page come
// from the viewer's text layer (TextLayer::find_all), so search and highlighting agree on characters, case
// and whole words.
//
// Two routes: when a full-text index covers the tab's document (set_full_text_pages), only the pages it names
// are searched, at once; otherwise every page is scanned, two pages per zero-delay timer tick, with progress
// in percent after each tick. Each command works on the bridge of its tab (payload "tab_id", the Signal's
// tab, the active tab) or on the handler's own bridge when that tab has none. A scan re-checks before every
// tick that its tab still shows the same document and ends quietly otherwise; page text is read and released
// within one tick, so nothing is held across a tab's close. Every signal carries the tab id of the search
// last.
//
// GUI thread only. The bridge, the store and the index are not owned and must outlive the handler.
class SearchHandler : public QObject, public IHandler {
    Q_OBJECT

public:
    // A null `bridge` is replaced by the bridge registered as "pdfium".
    explicit SearchHandler(IPdfBridge* bridge = nullptr, ui_state::UIStateManager* state = nullptr,
                           QObject* parent = nullptr);

    QString name() const override;
    HandlerResult on_signal(const Signal& s) override;

    // The bridge used when the tab concerned has none of its own.
    void set_bridge(IPdfBridge* bridge) { bridge_ = bridge; }
    // The full-text index of the document cache; null (the default) always scans.
    void set_full_text_pages(IFullTextPages* index) { index_ = index; }

    const QList<TextSearchHit>& hits() const { return hits_; }
    int current_hit() const { return current_; }
    bool is_scanning() const { return scanning_; }

public slots:
    // Makes hit `index` current and announces it; an index outside the hits is ignored.
    void jump_to_hit(int index);

signals:
    void search_started(const QString& query, int tab_id);
    void search_progress(int percent, int tab_id);
    void search_finished(int hit_count, int tab_id);
    void search_cleared(int tab_id);
    void search_hits_ready(const QList<pelmar::TextSearchHit>& hits, int tab_id);
    void current_hit_changed(int index, const pelmar::TextSearchHit& hit, int tab_id);
    void find_panel_requested(int tab_id);
    void replace_panel_requested(int tab_id);
    void search_error(const QString& msg, int tab_id);

private:
    HandlerResult handle_search(const Signal& s, const TabDocument& doc);
    HandlerResult handle_step(int direction);
    HandlerResult handle_clear(const TabDocument& doc);
    // Searches the index's candidate pages at once; false (nothing changed) when the index names no page.
    bool run_index_search(const QString& query, const TabDocument& doc);
    void run_search(const QString& query, const TabDocument& doc);
    void process_search_batch(quint64 generation);
    void post_batch();
    // Ends a running scan: batches already posted find a newer generation and stop.
    void stop_scan();
    void collect_hits_from_page(IPdfBridge* bridge, int page, const QString& query);
    bool scan_document_alive() const;
    void finish_search();

    IPdfBridge* bridge_;
    ui_state::UIStateManager* state_;
    IFullTextPages* index_ = nullptr;

    QString stored_query_;
    bool case_sensitive_ = false;
    bool whole_words_ = false;
    QList<TextSearchHit> hits_;
    int current_ = -1;
    int hits_tab_ = 0;

    bool scanning_ = false;
    int scan_page_count_ = 0;
    int next_page_ = 0;
    quint64 generation_ = 0;
    IPdfBridge* scan_bridge_ = nullptr;
    QString scan_path_;
    bool scan_case_sensitive_ = false;
    bool scan_whole_words_ = false;
};

}  // namespace pelmar
