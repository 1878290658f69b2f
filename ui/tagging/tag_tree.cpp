#include "ui/tagging/tag_tree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTreeWidget>

#include "ui/tagging/tag_sidebar.h"

namespace pelmar::ui::panels {

QString tag_display_type(const QString& type) {
    static const QHash<QString, QString> names = {{QStringLiteral("H1"), QStringLiteral("chapter")},
                                                  {QStringLiteral("H2"), QStringLiteral("sect1")},
                                                  {QStringLiteral("H3"), QStringLiteral("sect2")},
                                                  {QStringLiteral("List"), QStringLiteral("list")},
                                                  {QStringLiteral("P"), QStringLiteral("p")}};
    return names.value(type, type);
}

namespace {

// The headings still open while the list is walked; an item hangs under the innermost one its kind allows.
QTreeWidgetItem* first_of(std::initializer_list<QTreeWidgetItem*> items, QTreeWidgetItem* root) {
    for (QTreeWidgetItem* item : items)
        if (item) return item;
    return root;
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
    chapter_ = sect1_ = sect2_ = nullptr;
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
    if (display == QLatin1String("chapter")) {
        root_->addChild(item);
        chapter_ = item;
        sect1_ = sect2_ = nullptr;
    } else if (display == QLatin1String("sect1")) {
        first_of({chapter_}, root_)->addChild(item);
        sect1_ = item;
        sect2_ = nullptr;
    } else if (display == QLatin1String("sect2")) {
        first_of({sect1_, chapter_}, root_)->addChild(item);
        sect2_ = item;
    } else if (display == QLatin1String("p") || display == QLatin1String("list")) {
        first_of({sect2_, sect1_, chapter_}, root_)->addChild(item);
    } else {
        root_->addChild(item);
    }
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
    note_width(item, depth);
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
