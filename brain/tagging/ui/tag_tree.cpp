#include "brain/tagging/ui/tag_tree.h"

#include <QHash>
#include <QTreeWidget>

#include "brain/tagging/ui/tag_sidebar.h"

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
struct OpenHeadings {
    QTreeWidgetItem* root = nullptr;
    QTreeWidgetItem* chapter = nullptr;
    QTreeWidgetItem* sect1 = nullptr;
    QTreeWidgetItem* sect2 = nullptr;

    QTreeWidgetItem* first_of(std::initializer_list<QTreeWidgetItem*> items) const {
        for (QTreeWidgetItem* item : items)
            if (item) return item;
        return root;
    }

    void place(QTreeWidgetItem* item, const QString& display) {
        if (display == QLatin1String("chapter")) {
            root->addChild(item);
            chapter = item;
            sect1 = sect2 = nullptr;
        } else if (display == QLatin1String("sect1")) {
            first_of({chapter})->addChild(item);
            sect1 = item;
            sect2 = nullptr;
        } else if (display == QLatin1String("sect2")) {
            first_of({sect1, chapter})->addChild(item);
            sect2 = item;
        } else if (display == QLatin1String("p") || display == QLatin1String("list")) {
            first_of({sect2, sect1, chapter})->addChild(item);
        } else {
            root->addChild(item);
        }
    }
};

}  // namespace

void rebuild_tag_tree(TagSidebar& sidebar, const QList<brain::tagging::TagNode>& tags) {
    QTreeWidget* tree = sidebar.tree();
    OpenHeadings open;
    open.root = sidebar.add_tag(0, QStringLiteral("body"), QStringLiteral("Document Body"));
    if (!tree || !open.root) {
        sidebar.clear();
        return;
    }
    // The whole tree is built before it enters the view: the view then takes it in one insertion instead of
    // one per item (tens of thousands on a book).
    for (int i = 0; i < tags.size(); ++i) {
        const brain::tagging::TagNode& tag = tags.at(i);
        const QString display = tag_display_type(tag.type);
        QTreeWidgetItem* item = sidebar.add_tag(tag.page, display, tag.alt_text);
        TagSidebar::mark_tag(item, i, tag.type);
        open.place(item, display);
    }
    tree->setUpdatesEnabled(false);
    sidebar.clear();
    tree->addTopLevelItem(open.root);
    tree->expandAll();
    tree->setUpdatesEnabled(true);
}

}  // namespace pelmar::ui::panels
