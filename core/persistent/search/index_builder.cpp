#include "core/persistent/search/index_builder.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <QList>
#include <QSet>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "core/persistent/search/search_index.h"
#include "core/persistent/storage/text_store.h"

namespace pelmar::core::persistent::search {

namespace {

// How long the user must leave the page view alone before the index takes its next page.
constexpr std::chrono::milliseconds kUserQuiet{1000};
// Pages whose rows go into the index in one transaction. Each transaction leaves the full-text tables a new
// segment that they later merge with the others; one per page made the merging cost as much as reading the
// text. A batch is kept short so the index's lock, which a search on the window's thread may wait for, is
// never held long.
constexpr int kBatchPages = 16;
constexpr qsizetype kBatchChars = 64 * 1024;

}  // namespace

const QLoggingCategory& lcIB() {
    return persistent_log("search.builder");
}

IndexBuilder::IndexBuilder(IPdfBridge* bridge, std::shared_ptr<storage::TextStore> text_store,
                           std::shared_ptr<SearchIndex> index, int total_pages, bool skip_indexed,
                           std::shared_ptr<IndexRunState> state)
    : bridge_(bridge),
      text_store_(std::move(text_store)),
      index_(std::move(index)),
      total_pages_(std::max(total_pages, 0)),
      skip_indexed_(skip_indexed),
      state_(state ? std::move(state) : std::make_shared<IndexRunState>()) {
    setAutoDelete(true);
}

IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::set_progress_interval(int pages) {
    progress_interval_ = std::clamp(pages, 1, 10000);
}

void IndexBuilder::cancel() {
    state_->cancelled.store(true);
}

bool IndexBuilder::is_cancelled() const {
    return state_->cancelled.load();
}

void IndexBuilder::run() {
    state_->started.store(true);
    engine::lower_this_thread_priority();
    // The index waits for the engine behind the pages on screen, their neighbours and the thumbnails alike.
    const engine::EngineUseScope use(engine::EngineUse::Background);
    if (check_dependencies()) index_pages();
    release();
}

// The stores are let go here, on the builder's thread, so the context alone decides when they close; `ended`
// comes last, for whoever waits on it.
void IndexBuilder::release() {
    text_store_.reset();
    index_.reset();
    state_->ended.release();
}

bool IndexBuilder::check_dependencies() {
    const char* problem = nullptr;
    QString message;
    if (!bridge_ || !text_store_ || !index_) {
        qCWarning(lcIB()) << "missing dependency — aborting";
        message = QStringLiteral("IndexBuilder: missing dependency");
    } else if (!text_store_->is_ready()) {
        problem = "TextStore not ready";
    } else if (!index_->is_ready()) {
        problem = "SearchIndex not ready";
    }
    if (problem) {
        qCWarning(lcIB()) << problem;
        message = QString::fromLatin1(problem);
    }
    if (message.isEmpty()) return true;
    emit error(message);
    emit finished(false);
    return false;
}

void IndexBuilder::index_pages() {
    if (total_pages_ == 0) {
        emit progress(0, 0);
        emit finished(true);
        return;
    }
    // The builder's own connection to the index for the whole run, closed on this thread when the run ends.
    const SearchIndex::ThreadConnection connection(*index_);
    // The pages indexed by an earlier run, read once: asking for each page would scan the table every time.
    const QSet<int> indexed = skip_indexed_ ? index_->indexed_pages() : QSet<int>();
    int done = 0;
    int failed = 0;
    QList<std::pair<int, QString>> batch;
    qsizetype batch_chars = 0;
    const auto flush = [&] {
        if (batch.isEmpty()) return;
        const int first = batch.constFirst().first;
        const int last = batch.constLast().first;
        if (index_->insert_pages(batch) == batch.size()) {
            done += int(batch.size());
            // The progress every interval, for each interval boundary the batch reached.
            for (int reached = (first / progress_interval_ + 1) * progress_interval_; reached <= last + 1;
                 reached += progress_interval_)
                emit progress(reached, total_pages_);
        } else {
            qCWarning(lcIB()) << "SearchIndex insert failed for pages" << first << "to" << last << "err"
                              << int(index_->last_error());
            failed += int(batch.size());
        }
        batch.clear();
        batch_chars = 0;
    };
    for (int page = 0; page < total_pages_; ++page) {
        if (state_->cancelled.load()) {
            // What was read is kept: the next open goes on from there.
            flush();
            qCInfo(lcIB()) << "cancelled at page" << page << "(" << done << "done)";
            emit progress(done, total_pages_);
            emit finished(false);
            return;
        }
        if (indexed.contains(page)) {
            ++done;
            continue;
        }
        // One page at a time, and none while the user reads on: the visible page has the engine and the
        // processor, and an index that waits costs nothing, however long the user keeps turning pages.
        engine::pause_while_user_active(kUserQuiet, [this] { return is_cancelled(); });
        if (is_cancelled()) continue;  // reported at the top of the loop
        // The text as search reads it, so the stored page text can stand in for the page's own (its
        // positions are the page's character indices) and the index reads what the search compares.
        QString text;
        try {
            text = bridge_->searchable_page_text(page);
        } catch (const std::exception&) {
            qCWarning(lcIB()) << "extract_text threw on page" << page;
            ++failed;
            continue;
        } catch (...) {
            qCWarning(lcIB()) << "extract_text threw on page" << page;
            ++failed;
            continue;
        }
        // A page without characters is indexed and stored as empty: its row marks it done, so the document
        // counts as indexed and later opens do not extract it again, and its stored text tells a search that
        // the page holds nothing without the engine loading it (a scanned page loads its whole picture).
        if (text.isNull()) text = QLatin1String("");
        if (!text_store_->save(page, text)) {
            qCWarning(lcIB()) << "TextStore::save failed for page" << page << "err"
                              << int(text_store_->last_error());
            ++failed;
        }
        batch_chars += text.size();
        batch.append({page, std::move(text)});
        if (batch.size() >= kBatchPages || batch_chars >= kBatchChars) flush();
    }
    flush();
    if (done >= 1 && !state_->cancelled.load() && !index_->optimize())
        qCWarning(lcIB()) << "optimize() failed:" << int(index_->last_error());
    const bool success = done > 0 || failed == 0;
    state_->complete.store(!state_->cancelled.load() && index_->indexed_count() >= total_pages_ &&
                           index_->text_page_count() >= total_pages_);
    emit progress(done, total_pages_);
    qCInfo(lcIB()) << "index build complete:" << done << "indexed," << failed << "failed," << total_pages_
                   << "total";
    emit finished(success);
}

}  // namespace pelmar::core::persistent::search
