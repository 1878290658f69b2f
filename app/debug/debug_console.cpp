/*
 * Keeps a list of debug entries and shows it in a dock as a filtered, sortable table. The manager
 * owns the list and announces each change by signal after making it; the panel answers by reading
 * the list back rather than taking data from the signal. The paths that show entries meet in
 * refresh_table(), which rebuilds the rows from a copy of the list and the two filters. The totals
 * come from the manager, so the filters do not affect them.
 */
#include "app/debug/debug_console.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "bus/json_file.h"

namespace pelmar::ui::debug {

DebugManager* DebugManager::instance() {
    // A static object must stay without a parent, since a QObject parent would try to delete it.
    static DebugManager manager;
    return &manager;
}

DebugManager::DebugManager(QObject* parent) : QObject(parent) {}

void DebugManager::add_entry(const DebugEntry& entry) {
    // Append before emitting: a directly connected panel reads the list inside the signal and
    // would otherwise miss this entry.
    entries_.append(entry);
    emit entry_added();
}

void DebugManager::clear() {
    entries_.clear();
    emit cleared();
}

// Walks the whole list on each call. For durations 5, 12 and 12 with one failure it gives total 3,
// failed 1, total_ms 29 and slowest_ms 12.
DebugStats DebugManager::stats() const {
    DebugStats st;
    st.total = int(entries_.size());
    for (const DebugEntry& e : entries_) {
        if (!e.success) ++st.failed;
        st.total_ms += e.duration_ms;
        if (e.duration_ms > st.slowest_ms) st.slowest_ms = e.duration_ms;
    }
    return st;
}

void DebugManager::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    emit enabled_changed(on);
}

// Writes from the manager's list, so the table's filters and sort order have no influence on the
// file.
bool DebugManager::export_json(const QString& path) const {
    QJsonArray list;
    for (const DebugEntry& e : entries_) {
        list.append(QJsonObject{
            {QStringLiteral("timestamp_ms"), e.timestamp_ms},
            {QStringLiteral("command"), e.command},
            {QStringLiteral("source"), e.source},
            {QStringLiteral("handler"), e.handler},
            {QStringLiteral("duration_ms"), e.duration_ms},
            {QStringLiteral("success"), e.success},
        });
    }
    return json_file::write_object(path, QJsonObject{{QStringLiteral("entries"), list}});
}

DebugPanel::DebugPanel(QWidget* parent) : QDockWidget(tr("Debug Console"), parent) {
    // The widgets must exist before the first refresh_table(), which reads the filter field and
    // fills the model. That refresh also needs manager_, so it comes last.
    build_ui();
    manager_ = DebugManager::instance();
    connect(manager_, &DebugManager::entry_added, this, &DebugPanel::on_entry_added);
    connect(manager_, &DebugManager::cleared, this, &DebugPanel::on_cleared);
    connect(manager_, &DebugManager::enabled_changed, this, &DebugPanel::on_enabled_changed);
    refresh_table();
}

void DebugPanel::build_ui() {
    // QMainWindow's saveState() and restoreState() recognise a dock by its object name; changing
    // it makes a saved layout lose track of this dock.
    setObjectName(QStringLiteral("DebugPanel"));
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    // Floating is left out of the features, so the dock can be closed and moved between the top
    // and bottom areas but not detached.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);

    auto* container = new QWidget(this);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(tr("Filter:"), container));
    filter_edit_ = new QLineEdit(container);
    filter_edit_->setPlaceholderText(tr("Filter command…"));
    filter_edit_->setMaximumWidth(200);
    row->addWidget(filter_edit_);
    row->addWidget(new QLabel(tr("Source:"), container));
    source_box_ = new QComboBox(container);
    row->addWidget(source_box_);
    clear_button_ = new QPushButton(tr("Clear"), container);
    row->addWidget(clear_button_);
    export_button_ = new QPushButton(tr("Export…"), container);
    row->addWidget(export_button_);
    row->addStretch(1);
    stats_label_ = new QLabel(container);
    stats_label_->setStyleSheet(QStringLiteral("QLabel { color: #666666; }"));
    row->addWidget(stats_label_);
    layout->addLayout(row);

    // The second argument is the untranslated value that refresh_table() compares with an entry's
    // source, while the label may be translated. An entry whose source is not listed here shows up
    // only under the first item.
    source_box_->addItem(tr("All sources"), QString());
    source_box_->addItem(tr("Menu"), QStringLiteral("Menu"));
    source_box_->addItem(tr("Toolbar"), QStringLiteral("Toolbar"));
    source_box_->addItem(tr("Keyboard"), QStringLiteral("Keyboard"));
    source_box_->addItem(tr("Viewer"), QStringLiteral("Viewer"));
    source_box_->addItem(tr("API"), QStringLiteral("API"));

    model_ = new QStandardItemModel(0, 6, this);
    model_->setHorizontalHeaderLabels({tr("Time"), tr("Command"), tr("Source"), tr("Handler"), tr("ms"), tr("Status")});

    table_ = new QTableView(container);
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAlternatingRowColors(true);
    table_->setSortingEnabled(true);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Column 3 is the handler; it takes up spare width together with the last column.
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(table_, 1);

    setWidget(container);

    // Connected after the combo box is filled: adding its first item changes the current text, and
    // on_source_changed() would then run refresh_table() while manager_ is still null.
    connect(filter_edit_, &QLineEdit::textChanged, this, &DebugPanel::on_filter_changed);
    connect(source_box_, &QComboBox::currentTextChanged, this, &DebugPanel::on_source_changed);
    connect(clear_button_, &QPushButton::clicked, this, &DebugPanel::on_clear_clicked);
    connect(export_button_, &QPushButton::clicked, this, &DebugPanel::on_export_clicked);
}

// Rebuilds the table from nothing, so its cost grows with the whole list and not with the number
// of new entries.
void DebugPanel::refresh_table() {
    table_->setSortingEnabled(false);
    model_->removeRows(0, model_->rowCount());
    const QList<DebugEntry> entries = manager_->entries();
    const QString filter = filter_edit_->text().trimmed();
    // Makes room for every entry first and trims afterwards. With 5 entries of which 2 pass the
    // filters, rows 0 and 1 are filled and the 3 rows from row 2 on are removed.
    model_->setRowCount(int(entries.size()));
    int row = 0;
    for (const DebugEntry& e : entries) {
        // The match looks at the command text alone, so an entry displayed by its id is left out
        // whenever a filter is set.
        if (!filter.isEmpty() && !e.command.contains(filter, Qt::CaseInsensitive)) continue;
        if (!source_filter_.isEmpty() && e.source != source_filter_) continue;
        const QStringList cells{
            QDateTime::fromMSecsSinceEpoch(e.timestamp_ms).toString(QStringLiteral("HH:mm:ss.zzz")),
            e.command.isEmpty() ? QString::number(e.id) : e.command,
            e.source,
            e.handler,
            QString::number(e.duration_ms),
            e.success ? QStringLiteral("✓") : QStringLiteral("✗"),
        };
        // The model takes ownership of each item and deletes it when its row is removed.
        for (int col = 0; col < cells.size(); ++col) model_->setItem(row, col, new QStandardItem(cells.at(col)));
        ++row;
    }
    if (row < model_->rowCount()) model_->removeRows(row, model_->rowCount() - row);
    // Switching sorting back on makes the view sort at once by the header's current column and
    // order, so the user's choice survives a refresh.
    table_->setSortingEnabled(true);
    update_stats_label();
}

void DebugPanel::update_stats_label() {
    const DebugStats st = manager_->stats();
    stats_label_->setText(tr("Total: %1  Failed: %2  Total: %3 ms  Slowest: %4 ms")
                              .arg(st.total)
                              .arg(st.failed)
                              .arg(st.total_ms)
                              .arg(st.slowest_ms));
}

// Drops the rows but leaves the manager's list alone; the totals are read again from that list.
void DebugPanel::empty_table() {
    model_->removeRows(0, model_->rowCount());
    update_stats_label();
}

void DebugPanel::on_filter_changed() { refresh_table(); }

void DebugPanel::on_source_changed(const QString&) {
    // Reads the item's data instead of the signal's text, which is the translated label and would
    // not match an entry's source.
    source_filter_ = source_box_->currentData().toString();
    refresh_table();
}

// The table is not touched here: the manager's cleared signal leads back to on_cleared(), which
// also covers a clear() called from elsewhere.
void DebugPanel::on_clear_clicked() { manager_->clear(); }

void DebugPanel::on_cleared() { empty_table(); }

void DebugPanel::on_enabled_changed(bool on) {
    // Switching off removes the rows but not the entries, so the next refresh_table() shows them
    // again. Switching on does nothing by itself.
    if (!on) empty_table();
}

void DebugPanel::on_entry_added() {
    // Skips the full rebuild while nobody can see it; toggle_visibility() catches up when it shows
    // the panel.
    if (isVisible()) refresh_table();
}

void DebugPanel::toggle_visibility() {
    // isHidden() reports the panel's own state, unlike isVisible(), which is also false while the
    // parent window is not shown.
    const bool show = isHidden();
    setVisible(show);
    if (show) refresh_table();
}

void DebugPanel::on_export_clicked() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Debug Log"), QStringLiteral("debug_log.json"),
                                                      tr("JSON Files (*.json);;All Files (*)"));
    // An empty path means the dialog was cancelled, which is not an error.
    if (path.isEmpty()) return;
    if (!manager_->export_json(path))
        QMessageBox::warning(this, tr("Export Debug Log"), tr("The debug log could not be written to %1.").arg(path));
}

}  // namespace pelmar::ui::debug
