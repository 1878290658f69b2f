#pragma once

#include <QDockWidget>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelmar::ui::panels {

// The "Tag Structure" dock: the tag list as a tree and the user's tag edits (add a tag for the text
// selection, remove the selected tag, rename the selected tag's type, show a tag's page, export). It keeps no
// tag data: the tag sidebar controller fills the tree and receives every request as a signal. An item names
// its tag by the tag's index in the controller's list and by the tag's own type (mark_tag); the root item
// names none, so removing or renaming it asks for nothing. GUI thread only.
class TagSidebar : public QDockWidget {
    Q_OBJECT
public:
    // Item data of column 0.
    static constexpr int kPageRole = Qt::UserRole;
    static constexpr int kIndexRole = Qt::UserRole + 1;
    static constexpr int kTypeRole = Qt::UserRole + 2;

    explicit TagSidebar(QWidget* parent = nullptr);

    // A new item that belongs to no tree yet (the caller places it): "<type>", the page, the text (also the
    // tooltip), the page under kPageRole and a colour by type. Null when the sidebar has no tree.
    QTreeWidgetItem* add_tag(int page, const QString& type, const QString& text);
    // Makes the item name the tag at `tag_index` of the controller's list, whose own type is `raw_type`.
    static void mark_tag(QTreeWidgetItem* item, int tag_index, const QString& raw_type);
    void clear();
    // Makes the tag and page columns as wide as their widest entry. A view that fits its columns by itself
    // measures every row again after each change of the tree, which for a book's tags holds the window up,
    // so whoever fills the tree names the items that may be widest (for the tag column, the widest of each
    // depth) and only those are measured.
    void fit_columns(const QList<QTreeWidgetItem*>& widest);
    QTreeWidget* tree() const { return tree_; }
    // Shows above the tree how the last detection run ended when it left the tree without tags (it failed, or
    // found nothing to tag); an empty text hides it.
    void show_outcome(const QString& text);
    QString outcome() const;
    // "Part", "H1".."H6", "P", "Figure", "Table", "List", "Caption", "Quote".
    static QStringList all_tags();

signals:
    // The index of the selected tag in the controller's list.
    void tag_remove_requested(int tag_index);
    void replace_all_requested(const QString& old_type, const QString& new_type);
    void add_tag_requested(const QString& tag_type);
    // `tag_index` names the tag in the controller's list, or -1 for an item that is no tag (the root).
    void tag_double_clicked(int page, int tag_index);
    // "xml", "html" or "pdf".
    void export_requested(const QString& format);
    // The "Find & Replace Tags…" button: the window shows the find-and-replace panel.
    void find_replace_requested();

private slots:
    void on_add_clicked();
    void on_remove_clicked();
    void on_replace_clicked();
    void on_item_double_clicked(QTreeWidgetItem* item, int column);
    void on_item_selection_changed();

private:
    void build_ui();

    QTreeWidget* tree_ = nullptr;
    QLabel* outcome_ = nullptr;
    QLineEdit* new_type_edit_ = nullptr;
    QLineEdit* replace_edit_ = nullptr;
    QPushButton* remove_btn_ = nullptr;
    QPushButton* replace_btn_ = nullptr;
};

}  // namespace pelmar::ui::panels
