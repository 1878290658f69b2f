#include "ui/viewer/text_layer_manager.h"

#include <algorithm>
#include <limits>

namespace pelmar::ui::viewer {

TextLayerManager::TextLayerManager(IPdfBridge* bridge, int max_cached, QObject* parent)
    : QObject(parent), bridge_(bridge), max_cached_(std::max(max_cached, 1)) {}

TextLayerManager::~TextLayerManager() = default;

TextLayer* TextLayerManager::get(int page) {
    if (!bridge_ || page < 0) return nullptr;
    auto it = entries_.find(page);
    if (it != entries_.end()) {
        touch(page);
        return it->layer.get();
    }
    auto layer = std::make_shared<TextLayer>(bridge_, page);
    Entry entry;
    if (layer->has_text_page()) entry.layer = std::move(layer);
    entry.last_used = ++clock_;
    TextLayer* result = entry.layer.get();
    entries_.insert(page, std::move(entry));
    evict_if_needed();
    return result;
}

bool TextLayerManager::is_cached(int page) const {
    return entries_.contains(page);
}

void TextLayerManager::touch(int page) {
    auto it = entries_.find(page);
    if (it != entries_.end()) it->last_used = ++clock_;
}

void TextLayerManager::invalidate(int page) {
    entries_.remove(page);
}

void TextLayerManager::evict_if_needed() {
    while (entries_.size() > max_cached_) {
        auto oldest = entries_.end();
        qint64 smallest = std::numeric_limits<qint64>::max();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->last_used < smallest) {
                smallest = it->last_used;
                oldest = it;
            }
        }
        entries_.erase(oldest);
    }
}

void TextLayerManager::set_max_cached(int limit) {
    max_cached_ = std::max(limit, 1);
    evict_if_needed();
}

void TextLayerManager::clear() {
    if (entries_.isEmpty()) return;
    entries_.clear();
    clock_ = 0;
}

void TextLayerManager::set_bridge(IPdfBridge* bridge) {
    if (bridge == bridge_) return;
    bridge_ = bridge;
    clear();
}

}  // namespace pelmar::ui::viewer
