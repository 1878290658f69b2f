#pragma once

#include <QHash>
#include <QObject>

#include <memory>

#include "handlers/text_layer.h"

namespace pelmar::ui::viewer {

// The viewer's least-recently-used cache of page text layers. A page whose text cannot be loaded is
// remembered as an empty entry (answered null, not retried) until it leaves the cache. Pointers from get()
// belong to the manager and stay valid only until it next builds a layer or removes the entry: use them at
// once. GUI thread only, not synchronised. The bridge is not owned; the viewer clears the manager when a
// document opens or closes, so no layer outlives its document.
class TextLayerManager : public QObject {
    Q_OBJECT
public:
    // `max_cached` below 1 becomes 1.
    TextLayerManager(IPdfBridge* bridge, int max_cached, QObject* parent = nullptr);
    ~TextLayerManager() override;

    // The page's layer (built on first use), or null without a bridge, for a negative page or a page without
    // text.
    TextLayer* get(int page);
    bool is_cached(int page) const;
    void touch(int page);
    void invalidate(int page);
    void evict_if_needed();
    void set_max_cached(int limit);
    int max_cached() const { return max_cached_; }
    int size() const { return entries_.size(); }
    void clear();
    // A different bridge drops every entry.
    void set_bridge(IPdfBridge* bridge);

private:
    struct Entry {
        std::shared_ptr<TextLayer> layer;
        qint64 last_used = 0;
    };

    IPdfBridge* bridge_;
    int max_cached_;
    QHash<int, Entry> entries_;
    qint64 clock_ = 0;
};

}  // namespace pelmar::ui::viewer
