#include "ui/panels/bookmark_sidebar.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace pelmar::ui::panels {
namespace {

constexpr int kPageColumnWidth = 50;
// Where an entry keeps the top of its heading on the page.
constexpr int kTopRole = Qt::UserRole + 1;

// Whether `item` is `ancestor` or lies below it.
bool is_within(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
    for (; item; item = item->parent())
        if (item == ancestor) return true;
    return false;
}

}  // namespace

BookmarkSidebar::BookmarkSidebar(QWidget* parent) : QDockWidget(tr("Bookmarks"), parent) {
    setObjectName(QStringLiteral("BookmarkSidebar"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* title = new QLabel(tr("PDF Outline"), content);
    title->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
    layout->addWidget(title);

    tree_ = new QTreeWidget(content);
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({tr("Title"), tr("Page")});
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    tree_->header()->resizeSection(1, kPageColumnWidth);
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setRootIsDecorated(true);
    layout->addWidget(tree_, 1);
    setWidget(content);

    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { on_item_clicked(item); });
}

void BookmarkSidebar::load_bookmarks(const QList<Bookmark>& bookmarks) {
    tree_->clear();
    if (bookmarks.isEmpty()) return;

    std::vector<QTreeWidgetItem*> items;
    items.reserve(bookmarks.size());
    for (const Bookmark& mark : bookmarks) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, mark.title);
        item->setData(0, Qt::UserRole, mark.page);
        item->setData(0, kTopRole, mark.y);
        item->setText(1, QString::number(mark.page + 1));
        items.push_back(item);
    }

    const int count = int(items.size());
    for (int i = 0; i < count; ++i) {
        const int p = bookmarks[i].parent;
        // A bridge's pre-order list never names a later record or the record itself; a damaged one could, and
        // attaching such an entry under its own subtree would drop it from the tree, so it goes to the top.
        if (p >= 0 && p < count && !is_within(items[p], items[i]))
            items[p]->addChild(items[i]);
        else
            tree_->addTopLevelItem(items[i]);
    }
    tree_->expandAll();
}

void BookmarkSidebar::clear() {
    tree_->clear();
}

void BookmarkSidebar::on_item_clicked(QTreeWidgetItem* item) {
    if (!item) return;
    const int page = item->data(0, Qt::UserRole).toInt();
    if (page >= 0) emit bookmark_selected(page, item->data(0, kTopRole).toDouble());
}

}  // namespace pelmar::ui::panels
