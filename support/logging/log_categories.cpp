#include "support/logging/log_categories.h"

#include <QHash>
#include <QMutex>
#include <memory>

namespace pelmar {

const QLoggingCategory& brain_log() {
    static const QLoggingCategory category("pelmar.brain", QtDebugMsg);
    return category;
}
const QLoggingCategory& bridge_log() {
    static const QLoggingCategory category("pelmar.bridge", QtDebugMsg);
    return category;
}
const QLoggingCategory& handler_log() {
    static const QLoggingCategory category("pelmar.handler", QtDebugMsg);
    return category;
}
const QLoggingCategory& ui_log() {
    static const QLoggingCategory category("pelmar.ui", QtDebugMsg);
    return category;
}
const QLoggingCategory& layout_log() {
    static const QLoggingCategory category("pelmar.layout", QtDebugMsg);
    return category;
}
const QLoggingCategory& source_log() {
    static const QLoggingCategory category("pelmar.sources", QtDebugMsg);
    return category;
}
const QLoggingCategory& search_log() {
    static const QLoggingCategory category("pelmar.handlers.search", QtDebugMsg);
    return category;
}

const QLoggingCategory& persistent_log(const char* area) {
    // QLoggingCategory keeps the name pointer, so names live as long as their category.
    struct Entry {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    // The table itself is never destroyed either, so its entries stay reachable (and unreported by leak
    // checkers) until the process ends.
    static QMutex mutex;
    static auto* categories = new QHash<QByteArray, Entry*>;
    QMutexLocker lock(&mutex);
    const QByteArray key(area);
    if (auto it = categories->constFind(key); it != categories->constEnd()) return *it.value()->category;
    auto* entry = new Entry{QByteArray("pelmar.persistent.") + key, nullptr};  // lives until exit
    entry->category = std::make_unique<QLoggingCategory>(entry->name.constData(), QtDebugMsg);
    categories->insert(key, entry);
    return *entry->category;
}

}  // namespace pelmar
