/*
 * Builds page selections and answers them in two ways: to_page_list expands one against a page
 * count, while contains looks at the stored numbers alone. The kind decides which fields matter:
 * start_ and end_ for a single page or a range, pages_ for a list, none for all pages.
 */
#include "page_range.h"

#include <algorithm>

namespace pelmar::vantrel {

PageRange PageRange::single(std::size_t page) {
    PageRange r(Kind::Single);
    r.start_ = r.end_ = page;
    return r;
}

PageRange PageRange::range(std::size_t start, std::size_t end) {
    PageRange r(Kind::Range);
    r.start_ = start;
    r.end_ = end;
    return r;
}

PageRange PageRange::list(std::vector<std::size_t> pages) {
    PageRange r(Kind::List);
    r.pages_ = std::move(pages);
    return r;
}

std::vector<std::size_t> PageRange::to_page_list(std::size_t page_count) const {
    std::vector<std::size_t> out;
    switch (kind_) {
        case Kind::All:
            out.reserve(page_count);
            for (std::size_t i = 0; i < page_count; ++i) out.push_back(i);
            break;
        case Kind::Single:
            if (start_ < page_count) out.push_back(start_);
            break;
        case Kind::Range: {
            // Without the test for zero, page_count - 1 would wrap round to the largest size_t and
            // the clamping would have no effect.
            std::size_t last = page_count == 0 ? 0 : page_count - 1;
            std::size_t first = std::min(start_, last);
            std::size_t final = std::min(end_, last);
            // In a document of 5 pages, 3 to 9 gives 3 and 4, and 7 to 9 gives 4. A start still
            // above the end after clamping, as in 3 to 1, gives nothing.
            for (std::size_t i = first; i <= final; ++i) out.push_back(i);
            break;
        }
        case Kind::List:
            for (std::size_t p : pages_)
                if (p < page_count) out.push_back(p);
            break;
    }
    return out;
}

bool PageRange::contains(std::size_t index) const {
    switch (kind_) {
        case Kind::All:
            return true;
        case Kind::Single:
            return index == start_;
        case Kind::Range:
            // Both ends count and neither is clamped, so 7 to 9 does not contain 4 whatever the
            // document's length.
            return start_ <= index && index <= end_;
        case Kind::List:
            return std::find(pages_.begin(), pages_.end(), index) != pages_.end();
    }
    return false;
}

}  // namespace pelmar::vantrel
