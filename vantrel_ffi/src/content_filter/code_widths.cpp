#include "content_filter/code_widths.h"

namespace pelmar::vantrel {

void CodeWidths::assign(std::uint32_t first, std::uint32_t last, double width) {
    if (last < first) return;
    // Cut the run that starts before `first` and reaches into [first, last].
    auto it = runs_.lower_bound(first);
    if (it != runs_.begin()) {
        auto prev = std::prev(it);
        if (prev->second.last >= first) {
            Run tail = prev->second;
            prev->second.last = first - 1;
            if (tail.last > last) runs_[last + 1] = Run{tail.last, tail.width};
        }
    }
    // Drop or trim the runs that start inside [first, last].
    it = runs_.lower_bound(first);
    while (it != runs_.end() && it->first <= last) {
        if (it->second.last > last) {
            Run rest = it->second;
            runs_.erase(it);
            runs_[last + 1] = rest;
            break;
        }
        it = runs_.erase(it);
    }
    runs_[first] = Run{last, width};
}

std::optional<double> CodeWidths::find(std::uint32_t code) const {
    auto it = runs_.upper_bound(code);
    if (it == runs_.begin()) return std::nullopt;
    --it;
    if (code <= it->second.last) return it->second.width;
    return std::nullopt;
}

}  // namespace pelmar::vantrel
