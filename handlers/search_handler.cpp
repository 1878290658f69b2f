#include "handlers/search_handler.h"

#include <QTimer>

#include <algorithm>

#include "app/logging/log_categories.h"
#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/full_text_pages.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/tab_document.h"
#include "handlers/tool_command_ids.h"
#include "ui/viewer/text_layer.h"

namespace pelmar {
namespace {

constexpr int kContextChars = 30;
constexpr int kPagesPerBatch = 2;
constexpr int kIndexPageLimit = 500;

QString context_of(const ui::viewer::TextLayer& layer, int start, int length) {
    const int from = std::max(0, start - kContextChars);
    QString text = layer.text_in_range(from, start + length + kContextChars - from);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

}  // namespace

SearchHandler::SearchHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    qRegisterMetaType<TextSearchHit>();
    qRegisterMetaType<QList<TextSearchHit>>();
}

QString SearchHandler::name() const {
    return QStringLiteral("search");
}

HandlerResult SearchHandler::on_signal(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (s.payload.value(QStringLiteral("action")).toString() == QLatin1String("clear")) {
        return handle_clear(doc);
    }
    switch (s.id) {
        case cmd::EDIT_FIND_PREV:
            return handle_step(-1);
        case cmd::EDIT_FIND_NEXT:
            return handle_step(+1);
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
    if (query == stored_query_ && case_sensitive == case_sensitive_ && whole == whole_words_ &&
        !hits_.isEmpty() && doc.tab() == hits_tab_) {
        if (current_ >= 0 && current_ < hits_.size())
            emit current_hit_changed(current_, hits_.at(current_), hits_tab_);
        return ok_result({{QStringLiteral("count"), int(hits_.size())}});
    }
    case_sensitive_ = case_sensitive;
    whole_words_ = whole;
    if (run_index_search(query, doc)) {
        return ok_result({{QStringLiteral("count"), int(hits_.size())},
                          {QStringLiteral("query"), query},
                          {QStringLiteral("fast"), true}});
    }
    run_search(query, doc);
    return ok_result({{QStringLiteral("count"), int(hits_.size())},
                      {QStringLiteral("query"), query},
                      {QStringLiteral("fast"), false}});
}

bool SearchHandler::run_index_search(const QString& query, const TabDocument& doc) {
    if (doc.tab() <= 0 || !index_ || !index_->covers(doc.tab())) return false;
    qCInfo(search_log()) << "[SearchHandler] FAST search via FTS:" << query << "(tab_id:" << doc.tab() << ")";
    const QList<int> pages = index_->candidate_pages(doc.tab(), query, kIndexPageLimit);
    if (pages.isEmpty()) return false;
    // A scan still running for an earlier query would otherwise add its own hits to this list.
    stop_scan();
    stored_query_ = query;
    hits_tab_ = doc.tab();
    emit search_started(query, hits_tab_);
    hits_.clear();
    for (int page : pages) {
        if (page >= 0) collect_hits_from_page(doc.bridge(), page, query);
    }
    qCInfo(search_log()) << "[SearchHandler] FAST search complete:" << pages.size() << "pages →"
                         << hits_.size() << "hits";
    finish_search();
    return true;
}

void SearchHandler::run_search(const QString& query, const TabDocument& doc) {
    if (query.isEmpty()) return;
    const bool same_scan = scanning_ && query == stored_query_ && doc.bridge() == scan_bridge_ &&
                           doc.tab() == hits_tab_ && case_sensitive_ == scan_case_sensitive_ &&
                           whole_words_ == scan_whole_words_;
    if (same_scan) return;  // the running scan goes on
    stop_scan();
    hits_.clear();
    stored_query_ = query;
    hits_tab_ = doc.tab();
    if (!doc.has_document()) return;
    emit search_started(query, hits_tab_);
    const int count = doc.page_count();
    if (count <= 0) return;
    hits_.reserve(2 * count);
    scan_bridge_ = doc.bridge();
    scan_path_ = scan_bridge_->current_path();
    scan_case_sensitive_ = case_sensitive_;
    scan_whole_words_ = whole_words_;
    scan_page_count_ = count;
    next_page_ = 0;
    scanning_ = true;
    post_batch();
}

void SearchHandler::post_batch() {
    const quint64 generation = generation_;
    QTimer::singleShot(0, this, [this, generation] { process_search_batch(generation); });
}

void SearchHandler::stop_scan() {
    scanning_ = false;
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
    if (!scanning_ || !scan_document_alive() || next_page_ >= scan_page_count_) {
        scanning_ = false;
        return;
    }
    for (int i = 0; i < kPagesPerBatch && next_page_ < scan_page_count_; ++i) {
        collect_hits_from_page(scan_bridge_, next_page_++, stored_query_);
    }
    emit search_progress(next_page_ * 100 / scan_page_count_, hits_tab_);
    if (next_page_ < scan_page_count_) {
        post_batch();
        return;
    }
    scanning_ = false;
    finish_search();
}

void SearchHandler::collect_hits_from_page(IPdfBridge* bridge, int page, const QString& query) {
    if (!bridge) return;
    // Built and released here, so no text page outlives this event-loop turn (or the tab's document).
    const ui::viewer::TextLayer layer(bridge, page);
    if (!layer.has_text_page()) return;
    const Qt::CaseSensitivity cs = case_sensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const ui::viewer::TextLayerHit& m : layer.find_all(query, cs, whole_words_)) {
        TextSearchHit hit;
        hit.page = page;
        hit.start = m.start;
        hit.length = m.length;
        hit.context = context_of(layer, m.start, m.length);
        hits_.append(hit);
    }
}

void SearchHandler::finish_search() {
    current_ = hits_.isEmpty() ? -1 : 0;
    emit search_finished(int(hits_.size()), hits_tab_);
    emit search_hits_ready(hits_, hits_tab_);
    if (current_ == 0) emit current_hit_changed(0, hits_.first(), hits_tab_);
}

HandlerResult SearchHandler::handle_step(int direction) {
    const int n = int(hits_.size());
    if (n == 0) return ok_result({{QStringLiteral("count"), 0}});
    // C++ remainders follow the dividend's sign: previous from "none" (-1) lands on n - 2 (0 when n is 1).
    current_ = direction > 0 ? (current_ + 1) % n : (n + current_ - 1) % n;
    emit current_hit_changed(current_, hits_.at(current_), hits_tab_);
    return ok_result({{QStringLiteral("index"), current_}});
}

HandlerResult SearchHandler::handle_clear(const TabDocument& doc) {
    stop_scan();
    hits_.clear();
    current_ = -1;
    stored_query_.clear();
    emit search_cleared(doc.tab());
    return ok_result();
}

void SearchHandler::jump_to_hit(int index) {
    if (index < 0 || index >= hits_.size()) return;
    current_ = index;
    emit current_hit_changed(index, hits_.at(index), hits_tab_);
}

}  // namespace pelmar
