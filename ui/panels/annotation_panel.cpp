/*
 * Keeps annotation records next to a list widget with one row for each, and joins the two by the
 * id stored in the row's user role. The slots change the records first and the rows after, then
 * refresh the count. A click takes the opposite path: from row to id, from id to record, and from
 * the record come the id and page that are emitted. The filter only hides rows, so neither the
 * records nor the count depend on it.
 */
#include "ui/panels/annotation_panel.h"

#include <QBrush>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/panels/list_keys.h"

namespace pelmar::ui::panels {
namespace {

struct TypeGlyph {
    const char* type;
    const char* glyph;
};

// Matched by exact, case-sensitive spelling: "StrikeOut" gives "—", while "Strikeout" would fall
// through to the bullet in glyph_for.
constexpr TypeGlyph kGlyphs[] = {
    {"Highlight", "▬"}, {"Underline", "_"}, {"StrikeOut", "—"},
    {"Squiggly", "~"},  {"Pen", "✎"},       {"Highlighter", "✏"},
};

// The filter's choices besides "All", each shown translated and matched by its untranslated word.
constexpr const char* kFilterTypes[] = {
    QT_TRANSLATE_NOOP("pelmar::ui::panels::AnnotationPanel", "Highlight"),
    QT_TRANSLATE_NOOP("pelmar::ui::panels::AnnotationPanel", "Underline"),
    QT_TRANSLATE_NOOP("pelmar::ui::panels::AnnotationPanel", "StrikeOut"),
    QT_TRANSLATE_NOOP("pelmar::ui::panels::AnnotationPanel", "Squiggly"),
    QT_TRANSLATE_NOOP("pelmar::ui::panels::AnnotationPanel", "Pen"),
    QT_TRANSLATE_NOOP("pelmar::ui::panels::AnnotationPanel", "Highlighter"),
};

}  // namespace

AnnotationPanel::AnnotationPanel(CommandRouter* router, QWidget* parent) : QWidget(parent), router_(router) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(new QLabel(tr("Filter:"), this));
    filter_ = new QComboBox(this);
    // The item data, not the visible text, decides what matches. "All" carries an empty string,
    // which on_filter_changed takes as no restriction.
    filter_->addItem(tr("All"), QString());
    for (const char* type : kFilterTypes) filter_->addItem(tr(type), QString::fromLatin1(type));
    row->addWidget(filter_, 1);
    count_label_ = new QLabel(tr("%1 items").arg(0), this);
    count_label_->setStyleSheet(QStringLiteral("QLabel { color: #666666; font-size: 8pt; }"));
    row->addWidget(count_label_);
    layout->addLayout(row);

    list_ = new QListWidget(this);
    list_->setAlternatingRowColors(true);
    list_->setUniformItemSizes(false);
    list_->setWordWrap(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);

    connect(list_, &QListWidget::itemClicked, this, &AnnotationPanel::on_item_clicked);
    connect(list_, &QListWidget::itemDoubleClicked, this, &AnnotationPanel::on_item_double_clicked);
    connect(list_, &QListWidget::customContextMenuRequested, this, &AnnotationPanel::on_context_menu);
    // Connected only after the choices are in: the first addItem already changes the current text,
    // at a moment when the list that on_filter_changed walks has not been created.
    connect(filter_, &QComboBox::currentTextChanged, this, &AnnotationPanel::on_filter_changed);
}

QString AnnotationPanel::glyph_for(const QString& type) {
    for (const TypeGlyph& entry : kGlyphs)
        if (type == QLatin1String(entry.type)) return QString::fromUtf8(entry.glyph);
    return QStringLiteral("•");
}

int AnnotationPanel::find_row(int id) const {
    return find_row_by_key(*list_, id);
}

// Looks the record up through the row's id on each call. The result points into entries_ and holds
// only until that list is next changed. A null item, as itemAt gives over blank space, yields
// null, so callers need to check only the result.
const AnnotationEntry* AnnotationPanel::entry_of(const QListWidgetItem* item) const {
    if (!item) return nullptr;
    const int id = key_of(item);
    for (const AnnotationEntry& entry : entries_)
        if (entry.id == id) return &entry;
    return nullptr;
}

// Counts records, hidden rows included: with five entries and a filter that shows two, the label
// still reads "5 items".
void AnnotationPanel::update_count() {
    count_label_->setText(tr("%1 items").arg(entries_.size()));
}

void AnnotationPanel::on_annotation_added(int id, int page, QString type, QString color_hex, QString author,
                                          QString snippet) {
    const AnnotationEntry entry{id, page, type, QColor::fromString(color_hex), author, snippet};
    entries_.append(entry);

    // One step: filled one after the other, a "%3" in the type or author would be replaced by the page.
    const QString text =
        QStringLiteral("%1  %2 · Page %3 · %4")
            .arg(glyph_for(type), type, QString::number(page + 1), author.isEmpty() ? tr("Unknown") : author);
    auto* item = new QListWidgetItem(text, list_);
    item->setData(Qt::UserRole, id);
    item->setToolTip(snippet);
    item->setForeground(QBrush(entry.color.isValid() ? entry.color : QColor(Qt::black)));

    update_count();
    // The new row starts out visible, so the filter is applied again: with "Pen" chosen, an added
    // "Highlight" is hidden at once.
    on_filter_changed(filter_->currentText());
}

void AnnotationPanel::on_annotation_removed(int id) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) {
            entries_.removeAt(i);
            break;
        }
    }
    // Record and row are searched for separately, so one being absent does not stop the removal of
    // the other. takeItem hands the item over to the caller, which is why it is deleted here.
    const int row = find_row(id);
    if (row >= 0) delete list_->takeItem(row);
    update_count();
}

// Rebuilds the rows from the surviving records. With entries on pages 0, 2, 2 and 5, clearing page
// 2 leaves two rows, shown as pages 1 and 6. Each new row gets its id again, because clicks,
// selection and removal find it by that.
void AnnotationPanel::on_annotations_cleared(int page) {
    entries_.removeIf([page](const AnnotationEntry& entry) { return entry.page == page; });
    list_->clear();
    for (const AnnotationEntry& entry : entries_) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 · Page %2").arg(entry.type, QString::number(entry.page + 1)), list_);
        item->setData(Qt::UserRole, entry.id);
    }
    update_count();
}

void AnnotationPanel::on_clear_all() {
    entries_.clear();
    list_->clear();
    count_label_->setText(tr("%1 items").arg(0));
}

void AnnotationPanel::on_external_selection(int id) {
    const int row = find_row(id);
    if (row >= 0) list_->setCurrentRow(row);
}

void AnnotationPanel::on_filter_changed(QString) {
    const QString wanted = filter_->currentData().toString();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const AnnotationEntry* entry = entry_of(item);
        // A row without a record shows only under "All". So does a type outside kFilterTypes,
        // since no choice equals it.
        const bool shown = entry ? (wanted.isEmpty() || entry->type == wanted) : wanted.isEmpty();
        item->setHidden(!shown);
    }
}

void AnnotationPanel::on_item_clicked(QListWidgetItem* item) {
    const AnnotationEntry* entry = entry_of(item);
    if (entry && entry->page >= 0) emit annotation_clicked(entry->id, entry->page);
}

void AnnotationPanel::on_item_double_clicked(QListWidgetItem* item) {
    const AnnotationEntry* entry = entry_of(item);
    if (entry && entry->page >= 0) emit annotation_double_clicked(entry->id, entry->page);
}

void AnnotationPanel::on_context_menu(QPoint pos) {
    const AnnotationEntry* entry = entry_of(list_->itemAt(pos));
    if (entry && entry->page >= 0)
        emit annotation_context_menu_requested(entry->id, entry->page, list_->mapToGlobal(pos));
}

}  // namespace pelmar::ui::panels
