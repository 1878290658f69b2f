#pragma once

#include <QDockWidget>
#include <QList>

#include "bridge/records.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace pelmar::ui::panels {

// The dock "Bookmarks" (object name "BookmarkSidebar", left or right area, not closable): the document's
// outline as a two-column tree, title and page (shown 1-based), every entry expanded. It reads nothing from
// the document: the window's bookmark controller hands it the bridge's flat pre-order list, in which each
// record names its parent by index. A click on an entry with a target page reports bookmark_selected(page,
// 0-based, and the top of the heading in PDF points, y up, or 0 when the destination names none). GUI thread
// only.
class BookmarkSidebar : public QDockWidget {
    Q_OBJECT
public:
    explicit BookmarkSidebar(QWidget* parent = nullptr);

    // Replaces the tree with the outline. A parent index outside the list, the record's own index, or one
    // that would make the entry its own ancestor puts the entry at the top level.
    void load_bookmarks(const QList<Bookmark>& bookmarks);
    void clear();
    QTreeWidget* tree() const { return tree_; }

signals:
    void bookmark_selected(int page, double top);

private:
    void on_item_clicked(QTreeWidgetItem* item);

    QTreeWidget* tree_ = nullptr;
};

}  // namespace pelmar::ui::panels
