#pragma once

#include <atomic>
#include <optional>

#include <QHash>
#include <QMutex>
#include <QSizeF>
#include <QString>

namespace pelmar::detail {

// What the window asks of a document most often — is one open, its path, its page count, a page's size —
// kept beside the engine, so the answer never waits for the engine lock while a page renders or the index
// builder reads text on another thread. The bridge writes it while it holds its document mutex (so a change
// of the document and the change of these facts are one step for anyone else holding that mutex); readers take
// only this object's own small lock, which is never held while the engine works.
//
// An unknown page count or page size reads as nullopt: the bridge then asks the engine (under its locks) and
// records the answer.
class DocumentFacts {
public:
    bool is_open() const { return open_.load(std::memory_order_acquire); }

    QString path() const {
        QMutexLocker lock(&mutex_);
        return path_;
    }

    // A document at `path` with `page_count` pages is now open; sizes are learnt as they are asked for.
    void opened(const QString& path, int page_count) {
        QMutexLocker lock(&mutex_);
        path_ = path;
        page_count_ = page_count;
        sizes_.clear();
        open_.store(true, std::memory_order_release);
    }

    void closed() {
        QMutexLocker lock(&mutex_);
        open_.store(false, std::memory_order_release);
        path_.clear();
        page_count_ = 0;
        sizes_.clear();
    }

    std::optional<int> page_count() const {
        QMutexLocker lock(&mutex_);
        return page_count_;
    }

    void set_page_count(int count) {
        QMutexLocker lock(&mutex_);
        page_count_ = count;
    }

    std::optional<QSizeF> page_size(int page) const {
        QMutexLocker lock(&mutex_);
        const auto it = sizes_.constFind(page);
        if (it == sizes_.cend()) return std::nullopt;
        return *it;
    }

    void set_page_size(int page, const QSizeF& size) {
        QMutexLocker lock(&mutex_);
        sizes_.insert(page, size);
    }

    // Pages were inserted, deleted, moved or imported: every index may now name another page.
    void page_list_changed() {
        QMutexLocker lock(&mutex_);
        page_count_.reset();
        sizes_.clear();
    }

    // One page was turned or cropped.
    void page_changed(int page) {
        QMutexLocker lock(&mutex_);
        sizes_.remove(page);
    }

private:
    mutable QMutex mutex_;
    std::atomic<bool> open_{false};
    QString path_;
    std::optional<int> page_count_{0};
    QHash<int, QSizeF> sizes_;
};

}  // namespace pelmar::detail
