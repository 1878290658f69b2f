/*
 * Shows the tags as a tree and turns clicks into request signals, leaving the tag list itself to
 * whoever handles them. Rows are made in two steps, add_tag() for what is displayed and mark_tag()
 * for the link to a tag, and the caller places them in the tree. That link is kept in item data
 * under the page, index and type roles, and the click handlers read it back from there instead of
 * from the visible text. An index below zero marks a row with no tag behind it. Column widths are
 * set by fit_columns() and do not adjust by themselves.
 */
#include "ui/tagging/tag_sidebar.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace pelmar::ui::panels {

namespace {

// The lookup is case-sensitive and covers few types: "H1" is orange, while "h1" or "H4" falls back
// to black.
QColor type_colour(const QString& type) {
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("body"), QColor(0x8E, 0x44, 0xAD)}, {QStringLiteral("H1"), QColor(0xD3, 0x54, 0x00)},
        {QStringLiteral("H2"), QColor(0x00, 0x55, 0xAA)},   {QStringLiteral("H3"), QColor(0x00, 0x77, 0x99)},
        {QStringLiteral("P"), QColor(0x44, 0x44, 0x44)},    {QStringLiteral("L"), QColor(0x00, 0x88, 0x00)},
        {QStringLiteral("LI"), QColor(0x00, 0x88, 0x00)},
    };
    return colours.value(type, QColor(0, 0, 0));
}

QLineEdit* type_field(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QStringLiteral("H1"));
    theme::clear_button_after_first_show(field);
    return field;
}

}  // namespace

TagSidebar::TagSidebar(QWidget* parent) : QDockWidget(tr("Tag Structure"), parent) {
    setObjectName(QStringLiteral("TagSidebarDock"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    build_ui();
}

void TagSidebar::build_ui() {
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* title = new QLabel(tr("PDF Tags (StructTree)"), content);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    layout->addWidget(title);

    outcome_ = new QLabel(content);
    outcome_->setObjectName(QStringLiteral("detectionOutcome"));
    outcome_->setWordWrap(true);
    // Hidden until show_outcome() has text to show, so that an empty label takes no room above the
    // tree.
    outcome_->hide();
    layout->addWidget(outcome_);

    tree_ = new QTreeWidget(content);
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({tr("Tag"), tr("Page"), tr("Alt Text")});
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setRootIsDecorated(true);
    // Lets the view measure one row and reuse its height, which keeps large trees quick; every row
    // must then really be of one height.
    tree_->setUniformRowHeights(true);
    tree_->header()->setStretchLastSection(true);
    // Sized to their contents by fit_columns(); the user does not drag them.
    tree_->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // With no entries to measure, the columns get the width of their header labels.
    fit_columns({});
    layout->addWidget(tree_);

    auto* add_row = new QHBoxLayout();
    new_type_edit_ = type_field(content);
    auto* add_btn = new QPushButton(tr("+ Add"), content);
    add_row->addWidget(new_type_edit_);
    add_row->addWidget(add_btn);
    layout->addLayout(add_row);

    auto* replace_row = new QHBoxLayout();
    replace_edit_ = type_field(content);
    replace_btn_ = new QPushButton(tr("Replace All"), content);
    // Starts disabled, as nothing is selected yet; on_item_selection_changed() keeps it and the
    // remove button up to date.
    replace_btn_->setEnabled(false);
    replace_row->addWidget(new QLabel(tr("Replace with:"), content));
    replace_row->addWidget(replace_edit_);
    replace_row->addWidget(replace_btn_);
    layout->addLayout(replace_row);

    remove_btn_ = new QPushButton(tr("Remove Selected"), content);
    remove_btn_->setEnabled(false);
    layout->addWidget(remove_btn_);

    auto* export_row = new QHBoxLayout();
    struct ExportButton {
        QString text;
        QString tip;
        const char* format;
    };
    const ExportButton exports[] = {{tr("Export XML"), tr("Export as StructTree XML"), "xml"},
                                    {tr("Export HTML"), tr("Export as EPUB-ready HTML"), "html"},
                                    {tr("Export PDF"), tr("Export as Tagged PDF"), "pdf"}};
    for (const ExportButton& e : exports) {
        auto* button = new QPushButton(e.text, content);
        button->setToolTip(e.tip);
        // The lambda below captures this string by value, so each button emits its own format
        // after the loop variables are gone.
        const QString format = QString::fromLatin1(e.format);
        button->setObjectName(QStringLiteral("export_") + format);
        connect(button, &QPushButton::clicked, this, [this, format] { emit export_requested(format); });
        export_row->addWidget(button);
        if (format == QLatin1String("pdf")) {
            // No part of the program can write a PDF's structure tree yet; say so instead of failing after
            // the user picked a file.
            button->setEnabled(false);
            const QString reason = tr("Saving the tags into a PDF is not available in this version");
            button->setToolTip(reason);
            button->setStatusTip(reason);
        }
    }
    layout->addLayout(export_row);
    // The doubled ampersand shows as a single one; a lone ampersand would mark a keyboard
    // shortcut.
    auto* find_replace = new QPushButton(tr("Find && Replace Tags…"), content);
    find_replace->setObjectName(QStringLiteral("openFindReplaceButton"));
    find_replace->setStatusTip(tr("Find tags by type and change their type or font"));
    connect(find_replace, &QPushButton::clicked, this, &TagSidebar::find_replace_requested);
    layout->addWidget(find_replace);
    setWidget(content);

    connect(add_btn, &QPushButton::clicked, this, &TagSidebar::on_add_clicked);
    connect(replace_btn_, &QPushButton::clicked, this, &TagSidebar::on_replace_clicked);
    connect(remove_btn_, &QPushButton::clicked, this, &TagSidebar::on_remove_clicked);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &TagSidebar::on_item_selection_changed);
    // A double click shows the tag on its page; it does not also fold or unfold the tag's node.
    tree_->setExpandsOnDoubleClick(false);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, &TagSidebar::on_item_double_clicked);
}

// The returned row belongs to no tree yet: the caller must insert it and owns it until then. Page
// 0 with type "H1" shows "<H1>" and "1", while the page role keeps 0.
QTreeWidgetItem* TagSidebar::add_tag(int page, const QString& type, const QString& text) {
    if (!tree_) return nullptr;
    auto* item = new QTreeWidgetItem();
    item->setText(0, QStringLiteral("<%1>").arg(type));
    item->setText(1, QString::number(page + 1));  // pages are counted from 1 wherever the user reads them
    item->setText(2, text);
    // Alt text may be longer than the column is wide, so the tooltip carries all of it.
    item->setToolTip(2, text);
    item->setData(0, kPageRole, page);
    // Must be set explicitly: a missing value would read as 0 through toInt() and make an unmarked
    // row look like the first tag.
    item->setData(0, kIndexRole, -1);
    item->setForeground(0, type_colour(type));
    return item;
}

// Links a row to its tag. The raw type is stored apart from column 0 because the type displayed
// there may differ from it, and on_replace_clicked() needs the tag's own.
void TagSidebar::mark_tag(QTreeWidgetItem* item, int tag_index, const QString& raw_type) {
    if (!item) return;
    item->setData(0, kIndexRole, tag_index);
    item->setData(0, kTypeRole, raw_type);
}

void TagSidebar::show_outcome(const QString& text) {
    if (!outcome_) return;
    outcome_->setText(text);
    // Gives assistive technology the same message that is on screen.
    outcome_->setAccessibleName(text);
    // An empty text hides the label, so passing one is the way to withdraw an earlier outcome.
    outcome_->setVisible(!text.isEmpty());
}

QString TagSidebar::outcome() const {
    // Tests isHidden() and not isVisible(), because the latter is also false while the dock itself
    // is closed; an outcome set then is still returned.
    return outcome_ && !outcome_->isHidden() ? outcome_->text() : QString();
}

void TagSidebar::clear() {
    if (!tree_) return;
    // Deletes the rows, so item pointers kept from before this call must not be used again.
    tree_->clear();
    fit_columns({});
}

namespace {

// Rebuilds the model index from the item's position, since the widget's own conversion is
// protected. It climbs to the top level and comes back down through column 0, where child rows
// hang: the second child of the first top-level item gives row 1 under row 0. The item must be in
// this tree.
QModelIndex index_of(const QTreeWidget& tree, QTreeWidgetItem* item, int column) {
    QTreeWidgetItem* parent = item->parent();
    if (!parent) return tree.model()->index(tree.indexOfTopLevelItem(item), column);
    return tree.model()->index(parent->indexOfChild(item), column, index_of(tree, parent, 0));
}

// Counts ancestors, so a top-level item has depth 0 and its child depth 1.
int depth_of(const QTreeWidgetItem* item) {
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
    return depth;
}

}  // namespace

// The same width the view gives a column fitted to its contents: the header's own label, each entry's size
// from the item delegate and, in the tree's column, the entry's indentation.
void TagSidebar::fit_columns(const QList<QTreeWidgetItem*>& widest) {
    if (!tree_) return;
    QHeaderView* header = tree_->header();
    // The last column stretches over the remaining space and needs no width here.
    for (int column : {0, 1}) {
        int width = header->sectionSizeHint(column);
        for (QTreeWidgetItem* item : widest) {
            // Entries that are null or not in this tree are skipped, because index_of() could not
            // place them. The caller chooses which rows to measure, so the cost follows that short
            // list and not the size of the tree.
            if (!item || item->treeWidget() != tree_) continue;
            int w = tree_->sizeHintForIndex(index_of(*tree_, item, column)).width();
            // The size hint covers the cell alone, without its indentation. At depth 2 with a
            // decorated root and an indentation of 20, (2 + 1) * 20 adds 60 pixels.
            if (column == 0)
                w += (depth_of(item) + (tree_->rootIsDecorated() ? 1 : 0)) * tree_->indentation();
            width = std::max(width, w);
        }
        // Clamped to the header's own limits, so that one very long entry cannot exceed the
        // maximum section size.
        header->resizeSection(column,
                              std::clamp(width, header->minimumSectionSize(), header->maximumSectionSize()));
    }
}

QStringList TagSidebar::all_tags() {
    return {QStringLiteral("Part"),  QStringLiteral("H1"),   QStringLiteral("H2"),
            QStringLiteral("H3"),    QStringLiteral("H4"),   QStringLiteral("H5"),
            QStringLiteral("H6"),    QStringLiteral("P"),    QStringLiteral("Figure"),
            QStringLiteral("Table"), QStringLiteral("List"), QStringLiteral("Caption"),
            QStringLiteral("Quote")};
}

void TagSidebar::on_add_clicked() {
    // Only surrounding spaces are removed; the type is passed on as typed, without checking it
    // against all_tags().
    const QString text = new_type_edit_->text().trimmed();
    if (text.isEmpty()) return;
    emit add_tag_requested(text);
    // Emptied after the signal, so the field is ready for the next type and a second click does
    // not request the same one again.
    new_type_edit_->clear();
}

void TagSidebar::on_remove_clicked() {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return;
    // The root and any item without a tag behind it name no tag to remove.
    const int index = item->data(0, kIndexRole).toInt();
    if (index < 0) return;
    // The number sent is the one mark_tag() stored, so it is valid only while the rows match the
    // current tag list; after a change the rows must be marked anew.
    emit tag_remove_requested(index);
}

void TagSidebar::on_replace_clicked() {
    const QTreeWidgetItem* item = tree_ ? tree_->currentItem() : nullptr;
    if (!item || !replace_edit_) return;
    // The tag's own type, not the display type shown in column 0, so that it names tags of the list.
    if (item->data(0, kIndexRole).toInt() < 0) return;
    const QString old_type = item->data(0, kTypeRole).toString();
    const QString replacement = replace_edit_->text().trimmed();
    // The comparison is case-sensitive: replacing "H1" with "H1" does nothing, while "h1" is sent
    // on as a change.
    if (replacement.isEmpty() || replacement == old_type) return;
    // The request names a type and not a row, so it concerns all tags of that type and not just
    // the selected one.
    emit replace_all_requested(old_type, replacement);
    replace_edit_->clear();
}

void TagSidebar::on_item_double_clicked(QTreeWidgetItem* item, int) {
    if (!item) return;
    const int page = item->data(0, kPageRole).toInt();
    // A row without a tag still reports its page, with -1 as the index, so the receiver must
    // accept a negative index. A negative page emits nothing.
    if (page >= 0) emit tag_double_clicked(page, item->data(0, kIndexRole).toInt());
}

void TagSidebar::on_item_selection_changed() {
    // Rows without a tag enable the buttons too; the click handlers are what turn those rows away,
    // by their index.
    const bool has_item = tree_->currentItem() != nullptr;
    remove_btn_->setEnabled(has_item);
    replace_btn_->setEnabled(has_item);
}

}  // namespace pelmar::ui::panels
