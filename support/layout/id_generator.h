#pragma once

#include <QDebug>
#include <QString>
#include <QStringView>

#include <atomic>

#include "support/logging/log_categories.h"

namespace pelmar {

// The process-wide source of annotation ids, in two ranges that never meet:
//   "runtime"  1000 .. 999,999          strokes, shapes and annotations made while the program runs
//   "loaded"   5,000,000 .. 9,999,999   annotations read from a document or its cache, and new comments
// Each range hands out its ids in ascending order from its first id; when it passes its last id it logs a
// critical "[IdGenerator]" line and starts again at its first id, so ids taken before the wrap can come back.
// Markup annotations do not use this generator. Thread-safe: the counters are atomics.
class IdGenerator {
public:
    static constexpr int kRuntimeFirst = 1000;
    static constexpr int kRuntimeLast = 999999;
    static constexpr int kLoadedFirst = 5000000;
    static constexpr int kLoadedLast = 9999999;

    // The single instance, made on first use (safe against concurrent first use) and kept until exit.
    static IdGenerator& instance() {
        static IdGenerator generator;
        return generator;
    }

    // The next id of the range named "runtime" or "loaded". Any other name is a programming error: it is
    // logged as a warning and answered with -1, which no annotation uses as an id.
    int next(QStringView range) {
        if (range == u"runtime") {
            return take(runtime_, kRuntimeFirst, kRuntimeLast, range);
        }
        if (range == u"loaded") {
            return take(loaded_, kLoadedFirst, kLoadedLast, range);
        }
        qCWarning(ui_log()) << "[IdGenerator] unknown range" << range;
        return -1;
    }

    IdGenerator(const IdGenerator&) = delete;
    IdGenerator& operator=(const IdGenerator&) = delete;

private:
    IdGenerator() = default;

    static int take(std::atomic<int>& counter, int first, int last, QStringView range) {
        int id = counter.fetch_add(1);
        if (id > last) {
            qCCritical(ui_log()) << "[IdGenerator] ⚠️ OVERFLOW in range" << range << "exceeded" << last
                                 << "— resetting to" << first;
            counter.store(first);
            id = counter.fetch_add(1);
        }
        return id;
    }

    std::atomic<int> runtime_{kRuntimeFirst};
    std::atomic<int> loaded_{kLoadedFirst};
};

}  // namespace pelmar
