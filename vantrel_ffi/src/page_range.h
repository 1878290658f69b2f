#pragma once

#include <cstddef>
#include <vector>

namespace pelmar::vantrel {

// A selection of pages by 0-based index: all pages, one page, an inclusive range or an explicit list.
class PageRange {
public:
    enum class Kind { All, Single, Range, List };

    static PageRange all() { return PageRange(Kind::All); }
    static PageRange single(std::size_t page);
    static PageRange range(std::size_t start, std::size_t end);
    static PageRange list(std::vector<std::size_t> pages);

    Kind kind() const { return kind_; }

    // The selected indices for a document of `page_count` pages. Single and List drop indices past the end;
    // Range clamps both ends to the last page, so a range wholly past the end yields the last page alone and
    // a document without pages yields [0]. List keeps its order and duplicates.
    std::vector<std::size_t> to_page_list(std::size_t page_count) const;

    // Whether `index` is selected, without regard to the document's length.
    bool contains(std::size_t index) const;

private:
    explicit PageRange(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::vector<std::size_t> pages_;
};

}  // namespace pelmar::vantrel
