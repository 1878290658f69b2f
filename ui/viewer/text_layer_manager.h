#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>
#include <mutex>

#include "bridge/bridge_use_token.h"
#include "handlers/text_layer.h"

namespace pelmar {
class BridgeLease;
}

namespace pelmar::engine {
class EngineMutex;
}

namespace pelmar::ui::viewer {

// The viewer's least-recently-used cache of page text layers. A page whose text cannot be loaded is
// remembered as an empty entry (answered null, not retried) until it leaves the cache. Pointers from get()
// belong to the manager and stay valid only until it next builds a layer or removes the entry: use them at
// once. GUI thread only, not synchronised. The bridge is not owned; the viewer clears the manager when a
// document opens or closes, so no layer outlives its document.
//
// Reading a layer takes the engine, which a page render may hold for hundreds of milliseconds: what the window
// paints asks loaded(), which answers from the cache at once and reads a missing page on a worker
// (layer_loaded then). get() reads on the calling thread and is for the moments a user action needs the text
// now (a click that selects, a copy).
class TextLayerManager : public QObject {
    Q_OBJECT
public:
    // `max_cached` below 1 becomes 1.
    TextLayerManager(IPdfBridge* bridge, int max_cached, QObject* parent = nullptr);
    ~TextLayerManager() override;

    // The page's layer (built on first use), or null without a bridge, for a negative page or a page without
    // text.
    TextLayer* get(int page);
    // The page's layer if it is already read; otherwise null at once, and the page is read on a worker (once,
    // however often asked), layer_loaded(page) following when it is in. A read that a clear(), invalidate()
    // or another bridge has overtaken is dropped.
    TextLayer* loaded(int page);
    // For a user action that needs the text now: the page's layer, read on the calling thread when the engine
    // is free or comes free within 25 ms; when a render or another reader holds it longer, null and the page
    // is read on a worker as loaded() does (layer_loaded follows), so the window never waits behind the
    // engine.
    TextLayer* get_unless_busy(int page);
    // The same for an action that needs the page's fonts as well (a copy's styled text, Text Properties): the
    // page's layer with its fonts read (TextLayer::read_fonts), read on the calling thread when the engine is
    // free or comes free within 25 ms and the read ends within 40 ms of the call; else null, and what is
    // missing is read on a worker: the text first (layer_loaded follows; ask again then), else the rest of
    // the fonts (fonts_loaded follows).
    TextLayer* get_with_fonts_unless_busy(int page);
    // A layer read elsewhere from this manager's document (a search's read of the page it found a hit on) is
    // kept as if read here, so marking the hit does not read the page again. Ignored when the page is in
    // already, for a layer of another bridge and for one without a text page.
    void adopt(std::shared_ptr<TextLayer> layer);
    bool is_cached(int page) const;
    bool is_loading(int page) const { return loading_.contains(page); }
    // Whether a worker reads the fonts of the page's layer.
    bool is_reading_fonts(int page) const { return reading_fonts_.contains(page); }
    void touch(int page);
    void invalidate(int page);
    void evict_if_needed();
    void set_max_cached(int limit);
    int max_cached() const { return max_cached_; }
    int size() const { return entries_.size(); }
    void clear();
    // A different bridge drops every entry.
    void set_bridge(IPdfBridge* bridge);

signals:
    void layer_loaded(int page);
    // A worker's read of the page's fonts ended (get_with_fonts_unless_busy): they are in, unless the page's
    // layer left the cache meanwhile.
    void fonts_loaded(int page);

private:
    struct Entry {
        std::shared_ptr<TextLayer> layer;
        qint64 last_used = 0;
    };

    struct Loan;
    using Token = BridgeUseToken<TextLayerManager>;
    Loan loan() const;
    void store(int page, std::shared_ptr<TextLayer> layer);
    // Reads the page's layer on this thread, which holds the engine, and keeps it; a layer that is not complete
    // (TextLayer::complete) is read again on a worker instead, as loaded() does, and the answer is null.
    TextLayer* read_here(int page);
    void take_read(quint64 generation, int page, std::shared_ptr<TextLayer> layer, Loan loan);
    // Whether the engine is free or comes free within the longest wait a user action allows; `engine` holds
    // it then.
    static bool take_engine_soon(std::unique_lock<engine::EngineMutex>& engine);
    void read_fonts_on_worker(int page, std::shared_ptr<TextLayer> layer);
    void take_fonts(quint64 generation, int page, std::shared_ptr<TextLayer> layer, Loan loan);
    // Every read in flight is overtaken.
    void forget_reads();

    IPdfBridge* bridge_;
    int max_cached_;
    QHash<int, Entry> entries_;
    qint64 clock_ = 0;
    QSet<int> loading_;
    QSet<int> reading_fonts_;
    quint64 generation_ = 0;
    // Work on other threads uses the bridge only while this manager lives with it: retired on destruction and
    // on a change of bridge.
    std::shared_ptr<Token> token_;
};

}  // namespace pelmar::ui::viewer
