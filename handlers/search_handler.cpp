#include "handlers/search_handler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/searchable_text.h"
#include "handlers/bridge_lease.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/tab_document.h"
#include "handlers/text_layer.h"
#include "handlers/tool_command_ids.h"
#include "support/full_text_pages.h"
#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"

namespace pelmar {
namespace {

constexpr int kContextChars = 30;
// A batch is read on the scan's worker and handed to the GUI thread at its end, so the first hit shows as
// soon as its batch is read: a batch is two pages, or one when it is slow (a busy machine, a crowded page).
constexpr int kPagesPerBatch = 2;
// A batch takes a further page only while it has used less than this.
constexpr qint64 kSliceBudgetMs = 15;
// Once the first hit is on screen the user waits for the count: a batch then takes up to this many pages and
// this long, so the scan is not paced by a trip through the window's event loop every two pages (on a busy
// machine each trip costs as much as reading a page), and the count still moves several times a second.
constexpr int kCountingPagesPerBatch = 16;
constexpr qint64 kCountingSliceBudgetMs = 40;

// How long the reading of stored texts gathers hits before it hands them to the scan.
constexpr qint64 kStoredHitsSliceMs = 20;
// Stored hits the GUI thread takes on after a batch before it leaves the rest to the worker's next batch:
// copying a whole document's hits there (26,000 for "the" in a 1,151-page book) held the window up for
// 10-70 ms.
constexpr qsizetype kStoredHitsTakenAtOnce = 500;

QString context_of(const QString& page_text, int start, int length) {
    const int from = std::max(0, start - kContextChars);
    QString text = page_text.mid(from, start + length + kContextChars - from);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

// The hits of `query` in the text of `page`, one unit per character (TextLayer::full_text, or the same text
// as the index stored it).
QList<TextSearchHit> hits_in(int page, const QString& text, const QString& query, Qt::CaseSensitivity cs,
                             bool whole_words) {
    QList<TextSearchHit> hits;
    for (const searchable_text::Match& m : searchable_text::find_all(text, query, cs == Qt::CaseSensitive,
                                                                     whole_words)) {
        TextSearchHit hit;
        hit.page = page;
        hit.start = m.start;
        hit.length = m.length;
        hit.context = context_of(text, m.start, m.length);
        hits.append(hit);
    }
    return hits;
}

QList<TextSearchHit> hits_in(const ui::viewer::TextLayer& layer, const QString& query, Qt::CaseSensitivity cs,
                             bool whole_words) {
    if (!layer.has_text_page()) return {};
    return hits_in(layer.page(), layer.full_text(), query, cs, whole_words);
}

// A page's text on its way from the scan's worker to the GUI thread. Let go of there, it is closed through
// its bridge while the tab still lends it and left to the engine once the tab let go of the document; a
// delivery that never runs (the program ends with it queued) leaves it to the engine too.
class PageTextInTransit {
public:
    PageTextInTransit(std::shared_ptr<ui::viewer::TextLayer> text, std::shared_ptr<BridgeLease> lease)
        : text_(std::move(text)), lease_(std::move(lease)) {}
    PageTextInTransit(PageTextInTransit&&) noexcept = default;
    PageTextInTransit(const PageTextInTransit& other) = delete;
    PageTextInTransit& operator=(const PageTextInTransit&) = delete;
    PageTextInTransit& operator=(PageTextInTransit&&) = delete;
    ~PageTextInTransit() {
        if (text_) text_->forget_text_page();
    }
    // On the GUI thread.
    const std::shared_ptr<ui::viewer::TextLayer>& text() const { return text_; }
    void let_go() {
        if (!text_) return;
        const LeasedBridge use(*lease_);
        if (!use.bridge()) text_->forget_text_page();
        text_.reset();
    }

private:
    std::shared_ptr<ui::viewer::TextLayer> text_;
    std::shared_ptr<BridgeLease> lease_;
};

}  // namespace

SearchHandler::~SearchHandler() {
    // Batches and questions still queued would only be dropped on arrival: they are not run at all, and a
    // reading of stored texts stops at its next page.
    scan_pool_->clear();
    index_pool_->clear();
    if (stored_cancel_) stored_cancel_->store(true);
    scan_pool_->waitForDone();
    index_pool_->waitForDone();
}

SearchHandler::SearchHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    scan_pool_ = new QThreadPool(this);
    scan_pool_->setMaxThreadCount(1);
    index_pool_ = new QThreadPool(this);
    index_pool_->setMaxThreadCount(1);
    qRegisterMetaType<TextSearchHit>();
    qRegisterMetaType<QList<TextSearchHit>>();
    // Inserted, deleted, moved or turned pages and edited text leave the index describing another document.
    // The store announces the active tab's flag (and each tab's again when it becomes active), and the index
    // keeps the change until the tab's cache opens afresh, so the first announcement is enough.
    if (state_) {
        connect(state_, &ui_state::UIStateManager::modified_changed, this, [this](bool modified) {
            const int tab = state_->active_tab();
            if (!modified || tab <= 0) return;
            if (index_) index_->document_changed(tab);
            const auto earlier = results_.find(tab);
            if (earlier != results_.end()) earlier->stale = true;
        });
    }
}

QString SearchHandler::name() const {
    return QStringLiteral("search");
}

const QList<TextSearchHit>& SearchHandler::hits() const {
    static const QList<TextSearchHit> none;
    const auto it = results_.constFind(hits_tab_);
    return it == results_.cend() ? none : it->hits;
}

int SearchHandler::current_hit() const {
    const auto it = results_.constFind(hits_tab_);
    return it == results_.cend() ? -1 : it->current;
}

HandlerResult SearchHandler::on_signal(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (s.payload.value(QStringLiteral("action")).toString() == QLatin1String("clear")) {
        return handle_clear(doc);
    }
    switch (s.id) {
        case cmd::EDIT_FIND_PREV:
            return handle_step(-1, doc);
        case cmd::EDIT_FIND_NEXT:
            return handle_step(+1, doc);
        case cmd::EDIT_FIND_REPLACE:
            emit replace_panel_requested(doc.tab());
            return ok_result();
        case cmd::VIEW_SEARCH:
            return handle_search(s, doc);
        default:
            return ok_result();
    }
}

HandlerResult SearchHandler::handle_search(const Signal& s, const TabDocument& doc) {
    if (!doc.has_document()) {
        emit search_error(QStringLiteral("No document open"), doc.tab());
        return error_result(QStringLiteral("No document"));
    }
    const QString query = s.payload.value(QStringLiteral("query")).toString();
    const bool case_sensitive = s.payload.value(QStringLiteral("case")).toBool();
    const bool whole = s.payload.value(QStringLiteral("whole")).toBool();
    if (query.isEmpty()) {
        emit find_panel_requested(doc.tab());
        return ok_result({{QStringLiteral("count"), 0}});
    }
    const int tab = doc.tab();
    const auto earlier = results_.constFind(tab);
    const bool same = earlier != results_.cend() && earlier->query == query &&
                      earlier->case_sensitive == case_sensitive && earlier->whole_words == whole;
    const bool running_here = scanning_ && hits_tab_ == tab;
    // Hits found in another document, or before this one changed, may sit on other pages now: such a request
    // searches again.
    const bool changed =
        earlier != results_.cend() && (earlier->stale || !describes(*earlier, doc) ||
                                       (state_ && tab > 0 && state_->state_for_tab(tab).modified));
    if (same && running_here && doc.bridge() == scan_bridge_ && !earlier->stale && describes(*earlier, doc)) {
        return ok_result({{QStringLiteral("count"), int(earlier->hits.size())}});  // the running scan goes on
    }
    if (same && !running_here && !changed && !earlier->hits.isEmpty()) {
        hits_tab_ = tab;
        // Copies: a receiver may search again and change the table.
        const int current = earlier->current;
        const QList<TextSearchHit> hits = earlier->hits;
        if (current >= 0 && current < hits.size()) emit current_hit_changed(current, hits.at(current), tab);
        return ok_result({{QStringLiteral("count"), int(hits.size())}});
    }
    bool indexed = false;
    start_search(query, case_sensitive, whole, doc, &indexed);
    return ok_result({{QStringLiteral("count"), int(hits().size())},
                      {QStringLiteral("query"), query},
                      {QStringLiteral("fast"), indexed}});
}

quint64 SearchHandler::revision_of(int tab) const {
    return state_ ? state_->document_revision(tab) : 0;
}

bool SearchHandler::describes(const TabHits& r, const TabDocument& doc) const {
    return r.bridge && r.bridge == doc.bridge() && r.bridge->is_open() &&
           r.path == r.bridge->current_path() && r.revision == revision_of(doc.tab());
}

void SearchHandler::start_search(const QString& query, bool case_sensitive, bool whole,
                                 const TabDocument& doc, bool* indexed) {
    TabHits fresh;
    fresh.query = query;
    fresh.case_sensitive = case_sensitive;
    fresh.whole_words = whole;
    fresh.bridge = doc.bridge();
    fresh.path = doc.bridge() ? doc.bridge()->current_path() : QString();
    fresh.revision = revision_of(doc.tab());
    stop_scan();
    results_.insert(doc.tab(), fresh);
    IFullTextPages::PageQuery question;
    IFullTextPages::PageText texts;
    if (doc.tab() > 0 && index_) {
        question = index_->page_query(doc.tab(), query);
        // Stored texts are the file's: a document changed since it was read is read afresh.
        if (!(state_ && state_->state_for_tab(doc.tab()).modified)) texts = index_->page_text(doc.tab());
    }
    if (indexed) *indexed = bool(question);
    const quint64 generation = generation_;
    run_search(query, doc);
    if ((question || texts) && scanning_ && generation == generation_)
        ask_index(std::move(question), std::move(texts));
}

HandlerResult SearchHandler::search_again(int tab) {
    const TabHits old = results_.value(tab);
    Signal s;
    s.tab = tab;
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (doc.tab() != tab || !doc.has_document() || old.query.isEmpty()) {
        if (tab == hits_tab_) stop_scan();
        results_.remove(tab);
        emit search_cleared(tab);
        return ok_result({{QStringLiteral("count"), 0}});
    }
    qCInfo(search_log()) << "[SearchHandler] the document changed since the search of" << old.query
                         << "; searching again (tab_id:" << tab << ")";
    start_search(old.query, old.case_sensitive, old.whole_words, doc);
    return ok_result({{QStringLiteral("count"), int(hits().size())}, {QStringLiteral("query"), old.query}});
}

void SearchHandler::run_search(const QString& query, const TabDocument& doc) {
    hits_tab_ = doc.tab();
    const quint64 generation = generation_;
    emit search_started(query, hits_tab_);
    if (generation != generation_) return;  // a receiver searched again or cleared
    scan_bridge_ = doc.bridge();
    scan_path_ = scan_bridge_->current_path();
    scan_lease_ = std::make_shared<BridgeLease>(scan_bridge_);
    const int count = doc.page_count();
    scan_pages_.clear();
    scan_pages_.reserve(count);
    for (int p = 0; p < count; ++p) scan_pages_.append(p);
    next_page_ = 0;
    if (scan_pages_.isEmpty()) {
        finish_search();
        return;
    }
    scanning_ = true;
    // The first pages are read at once: the user waits for the first hit.
    start_batch(false);
}

void SearchHandler::ask_index(std::function<std::optional<QList<int>>()> question,
                              std::function<std::optional<QString>(int)> texts) {
    index_pending_ = true;
    const quint64 generation = generation_;
    const QPointer<SearchHandler> self(this);
    const TabHits scan = results_.value(hits_tab_);
    const Qt::CaseSensitivity cs = scan.case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    stored_cancel_ = std::make_shared<std::atomic<bool>>(false);
    index_pool_->start([self, generation, question = std::move(question), texts = std::move(texts),
                        all = scan_pages_, query = scan.query, cs, whole_words = scan.whole_words,
                        cancelled = stored_cancel_]() mutable {
        std::optional<QList<int>> named = question ? question() : std::nullopt;
        if (named) std::sort(named->begin(), named->end());
        QHash<int, QList<TextSearchHit>> found;
        bool answered = false;
        // The hits found so far go first, then (once) the index's answer, which lets the scan go on: its
        // next batch then takes the pages whose hits are in. What the question and the reader hold (the
        // index, the store) is let go of on the GUI thread, where the index keeps its own connection.
        const auto hand_over = [&] {
            if (!found.isEmpty()) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, generation, hits = std::exchange(found, {})] {
                        if (self) self->stored_hits_read(generation, hits);
                    },
                    Qt::QueuedConnection);
            }
            if (answered) return;
            answered = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, named, question = std::move(question)]() mutable {
                    question = nullptr;
                    if (self) self->index_answered(generation, named);
                },
                Qt::QueuedConnection);
        };
        if (texts) {
            QElapsedTimer slice;
            slice.start();
            for (qsizetype i = 0; i < all.size(); ++i) {
                const int page = all.at(i);
                // The first slice's pages stay in the scan whatever the index names (narrow_scan).
                if (named && i >= kPagesPerBatch && !std::binary_search(named->cbegin(), named->cend(), page))
                    continue;
                if (cancelled->load(std::memory_order_relaxed)) break;
                if (const std::optional<QString> text = texts(page))
                    found.insert(page, hits_in(page, *text, query, cs, whole_words));
                if (slice.elapsed() >= kStoredHitsSliceMs) {
                    hand_over();
                    slice.restart();
                }
            }
        }
        hand_over();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [texts = std::move(texts)]() mutable { texts = nullptr; },
            Qt::QueuedConnection);
    });
}

void SearchHandler::index_answered(quint64 generation, const std::optional<QList<int>>& named) {
    if (generation != generation_ || !scanning_ || !index_pending_) return;
    index_pending_ = false;
    if (named) narrow_scan(*named);
    if (!batch_due_) continue_scan();
}

void SearchHandler::stored_hits_read(quint64 generation, const QHash<int, QList<TextSearchHit>>& hits) {
    if (generation != generation_ || !scanning_) return;
    stored_hits_.insert(hits);
}

const QList<TextSearchHit>* SearchHandler::stored_hits_for(int page, bool hit_shown) const {
    const auto known = stored_hits_.constFind(page);
    if (known == stored_hits_.cend() || (!hit_shown && !known->isEmpty())) return nullptr;
    return &*known;
}

void SearchHandler::narrow_scan(QList<int> named) {
    std::sort(named.begin(), named.end());
    const qsizetype all = scan_pages_.size();
    // The first slice's pages are read while the index is asked, whichever comes first.
    const qsizetype kept = std::min(all, std::max(next_page_, qsizetype(kPagesPerBatch)));
    QList<int> pages = scan_pages_.mid(0, kept);
    for (qsizetype i = kept; i < all; ++i) {
        if (std::binary_search(named.cbegin(), named.cend(), scan_pages_.at(i)))
            pages.append(scan_pages_.at(i));
    }
    scan_pages_ = std::move(pages);
    qCInfo(search_log()) << "[SearchHandler] index leaves" << scan_pages_.size() - kept << "of" << all - kept
                         << "pages after the first slice (tab_id:" << hits_tab_ << ")";
}

void SearchHandler::continue_scan() {
    if (next_page_ < scan_pages_.size()) {
        post_batch();
        return;
    }
    scanning_ = false;
    finish_search();
}

void SearchHandler::post_batch() {
    batch_due_ = true;
    const quint64 generation = generation_;
    QTimer::singleShot(0, this, [this, generation] { process_search_batch(generation); });
}

void SearchHandler::stop_scan() {
    // A question to the index not yet asked is for a search that is over, and so is a reading of stored
    // texts under way.
    index_pool_->clear();
    if (stored_cancel_) stored_cancel_->store(true);
    stored_cancel_.reset();
    stored_hits_.clear();
    if (scanning_) results_.remove(hits_tab_);
    scanning_ = false;
    batch_due_ = false;
    index_pending_ = false;
    ++generation_;
}

bool SearchHandler::scan_document_alive() const {
    // Compare pointers before touching the bridge: a closed tab's bridge may already be gone.
    IPdfBridge* now = hits_tab_ > 0 ? BridgeManager::instance().get_by_tab(hits_tab_) : nullptr;
    if (!now) now = bridge_;
    return now && now == scan_bridge_ && now->is_open() && now->current_path() == scan_path_;
}

void SearchHandler::process_search_batch(quint64 generation) {
    if (generation != generation_) return;  // a newer search or a clear took over
    if (!scanning_ || !scan_document_alive()) {
        stop_scan();
        return;
    }
    if (results_.value(hits_tab_).revision != revision_of(hits_tab_)) {
        // Edited midway: the hits so far may describe pages that moved. The scan starts over.
        search_again(hits_tab_);
        return;
    }
    if (next_page_ >= scan_pages_.size()) {  // the index ruled out what was left
        batch_due_ = false;
        continue_scan();
        return;
    }
    start_batch(results_.value(hits_tab_).current >= 0);
}

void SearchHandler::start_batch(bool counting) {
    batch_due_ = true;
    const quint64 generation = generation_;
    const TabHits scan = results_.value(hits_tab_);
    // Pages whose hits the stored texts gave cost nothing and do not count against the batch.
    QList<int> pages;
    QHash<int, QList<TextSearchHit>> stored;
    const int engine_pages = counting ? kCountingPagesPerBatch : kPagesPerBatch;
    int to_read = 0;
    for (qsizetype i = next_page_; i < scan_pages_.size(); ++i) {
        const int page = scan_pages_.at(i);
        if (const QList<TextSearchHit>* known = stored_hits_for(page, counting)) {
            stored.insert(page, *known);
        } else if (to_read < engine_pages) {
            ++to_read;
        } else {
            break;
        }
        pages.append(page);
    }
    const qint64 budget_ms = counting ? kCountingSliceBudgetMs : kSliceBudgetMs;
    const QString query = scan.query;
    const Qt::CaseSensitivity cs = scan.case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool whole_words = scan.whole_words;
    const QPointer<SearchHandler> self(this);
    scan_pool_->start([self, generation, pages, stored = std::move(stored), query, cs, whole_words, budget_ms,
                       counting, lease = scan_lease_]() mutable {
        // The lease goes back with the result: it is let go of on the GUI thread, where it was made.
        const std::shared_ptr<BridgeLease> held = std::move(lease);
        BatchRead read;
        QElapsedTimer slice;
        slice.start();
        for (int page : pages) {
            if (const auto known = stored.constFind(page); known != stored.cend()) {
                read.hits += *known;
                ++read.pages_read;
                continue;
            }
            if (read.pages_read > 0 && slice.elapsed() >= budget_ms) break;
            const LeasedBridge use(*held);
            if (!use.bridge()) {
                read.lost = true;
                break;
            }
            // The text page is made here and, but for the first hit's page, let go of here.
            auto text = std::make_shared<ui::viewer::TextLayer>(use.bridge(), page);
            const QList<TextSearchHit> found = hits_in(*text, query, cs, whole_words);
            read.hits += found;
            ++read.pages_read;
            if (!counting && !found.isEmpty()) {
                // The user waits for the first hit: it goes to the window now, with the page's text.
                read.hit_page_text = std::move(text);
                break;
            }
        }
        PageTextInTransit text(std::exchange(read.hit_page_text, nullptr), held);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, read = std::move(read), text = std::move(text), held]() mutable {
                read.hit_page_text = text.text();
                if (self) self->batch_read(generation, std::move(read));
                read.hit_page_text.reset();
                text.let_go();
            },
            Qt::QueuedConnection);
    });
}

void SearchHandler::batch_read(quint64 generation, BatchRead read) {
    if (generation != generation_) return;  // a newer search or a clear took over
    batch_due_ = false;
    if (!scanning_ || read.lost || !scan_document_alive()) {
        stop_scan();
        return;
    }
    if (results_.value(hits_tab_).revision != revision_of(hits_tab_)) {
        search_again(hits_tab_);
        return;
    }
    TabHits& into = results_[hits_tab_];
    const int found_before = int(into.hits.size());
    into.hits.append(std::move(read.hits));
    next_page_ += read.pages_read;
    // The next few pages whose hits the stored texts gave are taken now, so the first hit and the count so far
    // reach the window together instead of a trip through the worker later.
    for (qsizetype taken = 0; next_page_ < scan_pages_.size() && taken < kStoredHitsTakenAtOnce; ++next_page_) {
        const QList<TextSearchHit>* known = stored_hits_for(scan_pages_.at(next_page_), !into.hits.isEmpty());
        if (!known) break;
        into.hits += *known;
        taken += known->size();
    }
    // The next pages are read while the window shows what these brought (the first hit, below, included).
    // The rest of the scan waits for the index, though, which may rule out most of it.
    const bool read_on = !index_pending_ && next_page_ < scan_pages_.size();
    if (read_on) start_batch(!into.hits.isEmpty());
    // The page's text goes along only while the tab still lends the document it was read from (not the same
    // file opened anew meanwhile).
    if (read.hit_page_text && found_before == 0 && LeasedBridge(*scan_lease_).bridge()) {
        const std::shared_ptr<ui::viewer::TextLayer> text = std::move(read.hit_page_text);
        emit page_text_read(text, hits_tab_);
        if (generation != generation_) return;
    }
    if (!announce_found(generation, found_before)) return;
    emit search_progress(int(next_page_ * 100 / scan_pages_.size()), hits_tab_);
    if (generation != generation_ || read_on || index_pending_) return;
    scanning_ = false;
    finish_search();
}

bool SearchHandler::announce_found(quint64 generation, int found_before) {
    TabHits& r = results_[hits_tab_];
    const int found = int(r.hits.size());
    if (found == found_before) return true;
    const int tab = hits_tab_;
    if (r.current < 0) {
        // The first hit is shown now, not when the last page has been read.
        r.current = 0;
        const QList<TextSearchHit> hits = r.hits;  // copies: a receiver may search again
        emit search_hits_ready(hits, tab);
        if (generation != generation_) return false;
        emit current_hit_changed(0, hits.first(), tab);
        if (generation != generation_) return false;
    }
    emit hits_found(found, tab);
    return generation == generation_;
}

void SearchHandler::finish_search() {
    TabHits& r = results_[hits_tab_];
    // A hit made current while the scan ran (the first one, or one stepped to meanwhile) stays current.
    if (r.current < 0 || r.current >= r.hits.size()) r.current = r.hits.isEmpty() ? -1 : 0;
    // Copies: a receiver may search again and change the table.
    const QList<TextSearchHit> hits = r.hits;
    const int current = r.current;
    const int tab = hits_tab_;
    emit search_finished(int(hits.size()), tab);
    emit search_hits_ready(hits, tab);
    if (current >= 0) emit current_hit_changed(current, hits.at(current), tab);
}

int SearchHandler::stepping_tab(int tab) const {
    if (results_.contains(tab)) return tab;
    return tab > 0 ? 0 : hits_tab_;
}

HandlerResult SearchHandler::handle_step(int direction, const TabDocument& doc) {
    const int tab = stepping_tab(doc.tab());
    const auto it = results_.find(tab);
    if (it == results_.end()) return ok_result({{QStringLiteral("count"), 0}});
    // Hits of another document (or of this one before an edit) are never stepped.
    if (tab == doc.tab() && !(scanning_ && hits_tab_ == tab) && !describes(*it, doc))
        return search_again(tab);
    if (it->hits.isEmpty()) return ok_result({{QStringLiteral("count"), 0}});
    TabHits& r = *it;
    const int n = int(r.hits.size());
    // C++ remainders follow the dividend's sign: previous from "none" (-1) lands on n - 2 (0 when n is 1).
    r.current = direction > 0 ? (r.current + 1) % n : (n + r.current - 1) % n;
    const int current = r.current;
    const TextSearchHit hit = r.hits.at(current);
    emit current_hit_changed(current, hit, tab);
    return ok_result({{QStringLiteral("index"), current}});
}

HandlerResult SearchHandler::handle_clear(const TabDocument& doc) {
    if (doc.tab() <= 0 || doc.tab() == hits_tab_) stop_scan();
    results_.remove(doc.tab());
    emit search_cleared(doc.tab());
    return ok_result();
}

void SearchHandler::jump_to_hit(int index) {
    const int tab = state_ ? stepping_tab(state_->active_tab()) : hits_tab_;
    const auto it = results_.find(tab);
    if (it == results_.end() || index < 0 || index >= it->hits.size()) return;
    Signal s;
    s.tab = tab;
    if (!describes(*it, TabDocument::resolve(s, state_, bridge_))) {
        search_again(tab);  // the listed hit belongs to the document as it was
        return;
    }
    it->current = index;
    const TextSearchHit hit = it->hits.at(index);
    emit current_hit_changed(index, hit, tab);
}

}  // namespace pelmar
