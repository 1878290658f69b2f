/*
 * Keeps the small rules of the run's state: stage clocks, per-page lookups that never insert, and
 * the page range.
 */
#include "brain/tagging/pipeline_context.h"

#include <QDateTime>
#include <algorithm>

namespace pelmar::brain::tagging {

void StageTiming::start() {
    started_ms = QDateTime::currentMSecsSinceEpoch();
    done = false;
}

void StageTiming::finish() {
    finished_ms = QDateTime::currentMSecsSinceEpoch();
    // Wall-clock difference, so start() must have run first.
    elapsed_ms = finished_ms - started_ms;
    done = true;
}

const ColorBoxResult& PipelineContext::color_boxes_for(int page) const {
    static const ColorBoxResult empty;
    const auto it = color_results.constFind(page);
    return it == color_results.cend() ? empty : it.value();
}

const TableResult& PipelineContext::tables_for(int page) const {
    static const TableResult empty;
    const auto it = table_results.constFind(page);
    return it == table_results.cend() ? empty : it.value();
}

PageRange PipelineContext::page_range() const {
    const int n = page_count;
    PageRange r;
    // With 10 pages, first_page 12 gives 9. With no pages the range is 0..-1, whose total() is 0,
    // so a loop over it does nothing.
    r.first = std::max(std::min(int(first_page), n - 1), 0);
    r.last = (last_page >= 0 && last_page < n) ? int(last_page) : n - 1;
    return r;
}

}  // namespace pelmar::brain::tagging
