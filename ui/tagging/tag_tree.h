#pragma once

#include <array>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <vector>

#include "brain/tagging/tag_node.h"

class QTreeWidgetItem;

namespace pelmar::ui::panels {

class TagSidebar;

// The display type of a tag in the tree: the structure type the exports write for it ("H1", "P", "L" for
// "List", "Table", "Figure", ...); a type the exports do not know stays as it is.
QString tag_display_type(const QString& type);

// Replaces the sidebar's tree with the root "Document Body" and one item per tag, in list order, nested by
// heading: a heading hangs under the nearest open heading of a higher level (the root when there is none),
// and every other tag under the innermost open heading, except running heads and page numbers, which hang
// under the root. A list shows one "LI" item per list item below its "L", nested as the list is. Every tag
// item (and list item) carries its tag's list index and own type (TagSidebar::mark_tag). Expands the whole
// tree.
void rebuild_tag_tree(TagSidebar& sidebar, const QList<brain::tagging::TagNode>& tags);

// The same tree, filled a slice at a time between the GUI thread's events, so a book's tens of thousands of
// tags never hold the window up: the items are made off the view, the tree goes into the view in one step,
// and its headings are then opened level by level. A small list is done within fill() itself. A new fill()
// drops the one under way; the old items are deleted in later slices as well.
class TagTreeFiller : public QObject {
    Q_OBJECT
public:
    explicit TagTreeFiller(TagSidebar& sidebar);  // a child of the sidebar
    ~TagTreeFiller() override;

    void fill(const QList<brain::tagging::TagNode>& tags);
    // Does what is left of the fill at once.
    void finish();
    bool is_filling() const { return phase_ != Phase::Idle; }

signals:
    // The tree holds every tag and is open.
    void filled();

private:
    enum class Phase { Idle, Build, Expand };
    static constexpr int kSliceMs = 8;

    // Works until `budget_ms` passed (< 0: until done); true when the fill is complete.
    bool work(int budget_ms);
    void build_one();
    void add_list_items(QTreeWidgetItem* list, const brain::tagging::TagNode& tag, int index);
    void attach();
    void expand_one();
    void discard_some();
    // Keeps `item` (at `depth` below the root) if its tag text is the widest of its depth or its page the
    // widest so far; the columns are fitted to those items alone once the tree is open.
    void note_width(QTreeWidgetItem* item, int depth);
    int text_width(const QString& text);

    TagSidebar& sidebar_;
    Phase phase_ = Phase::Idle;
    QList<brain::tagging::TagNode> tags_;
    int next_ = 0;
    QTreeWidgetItem* root_ = nullptr;  // owned here until it enters the view
    // The open heading of each level 1 to 6 (index 0 unused); null where none is open.
    std::array<QTreeWidgetItem*, 7> open_headings_{};
    QTreeWidgetItem* opened_root_ = nullptr;  // in the view, opened when its headings are
    std::deque<QTreeWidgetItem*> to_expand_;
    std::vector<QTreeWidgetItem*> to_delete_;                   // out of the view, deleted a few at a time
    QHash<QString, int> text_widths_;                           // pixels, in the tree's font
    std::vector<std::pair<int, QTreeWidgetItem*>> widest_tag_;  // by depth
    std::pair<int, QTreeWidgetItem*> widest_page_{-1, nullptr};
    QTimer next_slice_;
};

}  // namespace pelmar::ui::panels
