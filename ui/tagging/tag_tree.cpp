#include "ui/tagging/tag_tree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTreeWidget>

#include "brain/tagging/list_grouping.h"
#include "brain/tagging/xml_exporter.h"
#include "ui/tagging/tag_sidebar.h"

namespace pelmar::ui::panels {

QString tag_display_type(const QString& type) {
    brain::tagging::TagNode tag;
    tag.type = type;
    const QString exported = brain::tagging::XmlExporter::structtree_type(tag);
    // "Span" is what the exports write for a type they do not know; the tree keeps the user's own name.
    return exported == QLatin1String("Span") && type.compare(exported, Qt::CaseInsensitive) != 0 ? type
                                                                                                 : exported;
}

namespace {

// 1 to 6 for "H1".."H6", 0 for any other type.
int heading_level(const QString& display) {
    if (display.size() != 2 || display[0] != u'H' || !display[1].isDigit()) return 0;
    const int level = display[1].digitValue();
    return level >= 1 && level <= 6 ? level : 0;
}

}  // namespace

void rebuild_tag_tree(TagSidebar& sidebar, const QList<brain::tagging::TagNode>& tags) {
    TagTreeFiller filler(sidebar);
    filler.fill(tags);
    filler.finish();
}

TagTreeFiller::TagTreeFiller(TagSidebar& sidebar) : QObject(&sidebar), sidebar_(sidebar) {
    next_slice_.setSingleShot(true);
    next_slice_.setInterval(0);
    connect(&next_slice_, &QTimer::timeout, this, [this] {
        work(kSliceMs);
        if (phase_ != Phase::Idle || !to_delete_.empty()) next_slice_.start();
    });
}

TagTreeFiller::~TagTreeFiller() {
    delete root_;
    for (QTreeWidgetItem* item : to_delete_) delete item;
}

void TagTreeFiller::fill(const QList<brain::tagging::TagNode>& tags) {
    delete root_;
    root_ = nullptr;
    opened_root_ = nullptr;
    to_expand_.clear();
    QTreeWidget* tree = sidebar_.tree();
    // The old items leave the view now (their indexes name tags of the old list) and are deleted later.
    if (tree) {
        while (tree->topLevelItemCount() > 0) to_delete_.push_back(tree->takeTopLevelItem(0));
    }
    root_ = sidebar_.add_tag(0, QStringLiteral("body"), QStringLiteral("Document Body"));
    if (root_) root_->setText(1, QString());  // the whole document, not one page
    if (!tree || !root_) {
        delete root_;
        root_ = nullptr;
        phase_ = Phase::Idle;
        sidebar_.clear();
        emit filled();
        return;
    }
    tags_ = tags;
    next_ = 0;
    widest_tag_.clear();
    widest_page_ = {-1, nullptr};
    text_widths_.clear();  // the font may have changed since
    note_width(root_, 0);
    open_headings_.fill(nullptr);
    phase_ = Phase::Build;
    if (!work(kSliceMs)) next_slice_.start();
}

void TagTreeFiller::finish() {
    if (phase_ != Phase::Idle || !to_delete_.empty()) work(-1);
}

bool TagTreeFiller::work(int budget_ms) {
    QElapsedTimer clock;
    clock.start();
    auto spent = [&] { return budget_ms >= 0 && clock.elapsed() >= budget_ms; };
    while (phase_ != Phase::Idle && !spent()) {
        if (phase_ == Phase::Build)
            build_one();
        else
            expand_one();
        if (phase_ == Phase::Idle) emit filled();
    }
    while (phase_ == Phase::Idle && !to_delete_.empty() && !spent()) discard_some();
    return phase_ == Phase::Idle;
}

void TagTreeFiller::build_one() {
    if (next_ >= tags_.size()) {
        attach();
        return;
    }
    const int i = next_++;
    const brain::tagging::TagNode& tag = tags_.at(i);
    const QString display = tag_display_type(tag.type);
    QTreeWidgetItem* item = sidebar_.add_tag(tag.page, display, tag.alt_text);
    TagSidebar::mark_tag(item, i, tag.type);
    const int level = heading_level(display);
    // The innermost open heading above `below` (a level; 7 for any), or the root.
    const auto parent_above = [this](int below) {
        for (int l = below - 1; l >= 1; --l)
            if (open_headings_[l]) return open_headings_[l];
        return root_;
    };
    if (level > 0) {
        parent_above(level)->addChild(item);
        open_headings_[level] = item;
        for (int l = level + 1; l < int(open_headings_.size()); ++l) open_headings_[l] = nullptr;
    } else if (tag.is_header_footer) {
        root_->addChild(item);
    } else {
        parent_above(int(open_headings_.size()))->addChild(item);
    }
    add_list_items(item, tag, i);
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
    note_width(item, depth);
}

// A list's items below its item, one "LI" each, an item's inner list below that item.
void TagTreeFiller::add_list_items(QTreeWidgetItem* list, const brain::tagging::TagNode& tag, int index) {
    if (!tag.is_list || tag.list_items.isEmpty()) return;
    QList<QTreeWidgetItem*> parents{list};  // the item each level's items hang under
    QTreeWidgetItem* last = nullptr;
    brain::tagging::ListVisitor v;
    v.begin_list = [&](int level) {
        if (level > 0 && last) parents.append(last);
    };
    v.end_list = [&](int level) {
        if (level > 0) parents.removeLast();
    };
    v.begin_item = [&](const brain::tagging::TagNode::ListItem& entry, int, bool) {
        last = sidebar_.add_tag(tag.page, QStringLiteral("LI"), entry.text);
        TagSidebar::mark_tag(last, index, tag.type);
        parents.last()->addChild(last);
    };
    v.end_item = [](int) {};
    brain::tagging::walk_list(tag, v);
}

int TagTreeFiller::text_width(const QString& text) {
    auto known = text_widths_.constFind(text);
    if (known == text_widths_.cend())
        known = text_widths_.insert(text, sidebar_.tree()->fontMetrics().horizontalAdvance(text));
    return known.value();
}

void TagTreeFiller::note_width(QTreeWidgetItem* item, int depth) {
    if (widest_tag_.size() <= std::size_t(depth)) widest_tag_.resize(depth + 1, {-1, nullptr});
    const int tag = text_width(item->text(0));
    if (tag > widest_tag_[depth].first) widest_tag_[depth] = {tag, item};
    const int page = text_width(item->text(1));
    if (page > widest_page_.first) widest_page_ = {page, item};
}

// The whole tree enters the view in one insertion instead of one per item, closed, so the view lays out its
// root alone.
void TagTreeFiller::attach() {
    QTreeWidget* tree = sidebar_.tree();
    tree->setUpdatesEnabled(false);
    tree->addTopLevelItem(root_);
    tree->setUpdatesEnabled(true);
    tree->visualItemRect(root_);  // does the layout the insertion put off, while it is one row
    // Every heading below the root, deepest last; the root itself is opened at the end.
    auto note_headings = [this](const QTreeWidgetItem* parent) {
        for (int c = 0; c < parent->childCount(); ++c)
            if (parent->child(c)->childCount() > 0) to_expand_.push_back(parent->child(c));
    };
    note_headings(root_);
    for (std::size_t i = 0; i < to_expand_.size(); ++i) note_headings(to_expand_[i]);
    opened_root_ = root_;
    root_ = nullptr;
    tags_.clear();
    phase_ = Phase::Expand;
}

// Opening a heading inside the closed root only notes it; opening the root at the end lays out the opened
// tree once. Opening visible headings one by one would lay out and repaint the view for each.
void TagTreeFiller::expand_one() {
    if (to_expand_.empty()) {
        if (opened_root_) opened_root_->setExpanded(true);
        opened_root_ = nullptr;
        QList<QTreeWidgetItem*> widest;
        for (const auto& [width, item] : widest_tag_)
            if (item) widest.append(item);
        if (widest_page_.second) widest.append(widest_page_.second);
        sidebar_.fit_columns(widest);
        widest_tag_.clear();
        widest_page_ = {-1, nullptr};
        phase_ = Phase::Idle;
        return;
    }
    QTreeWidgetItem* item = to_expand_.front();
    to_expand_.pop_front();
    item->setExpanded(true);
}

// Deleting an item deletes its children; they are taken off first so one slice deletes a bounded number.
void TagTreeFiller::discard_some() {
    QTreeWidgetItem* item = to_delete_.back();
    to_delete_.pop_back();
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    to_delete_.insert(to_delete_.end(), children.cbegin(), children.cend());
    delete item;
}

}  // namespace pelmar::ui::panels
