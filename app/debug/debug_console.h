#pragma once

#include <QDockWidget>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace pelmar::ui::debug {

// One event as the Debug Console shows it.
struct DebugEntry {
    int id = 0;               // shown in place of an empty command
    qint64 timestamp_ms = 0;  // milliseconds since 1970-01-01 00:00 UTC
    QString command;
    QString source;
    QString handler;
    int duration_ms = 0;
    bool success = true;
};

// Totals over the console's list; slowest_ms stays 0 when no entry took a positive time.
struct DebugStats {
    int total = 0;
    int failed = 0;
    int total_ms = 0;
    int slowest_ms = 0;
};

// The console's own list of entries (separate from the command recorder), process-wide, GUI thread only.
// Unbounded: whoever feeds it decides how much it holds.
class DebugManager : public QObject {
    Q_OBJECT
public:
    // The list, made on the first call (with no parent) and destroyed at process exit.
    static DebugManager* instance();

    // Empty and disabled.
    explicit DebugManager(QObject* parent = nullptr);

    QList<DebugEntry> entries() const { return entries_; }
    // Appends `entry` and emits entry_added(). Nothing in the program feeds the list yet.
    void add_entry(const DebugEntry& entry);
    // Empties the list and emits cleared(), also when it was empty already.
    void clear();
    DebugStats stats() const;
    bool is_enabled() const { return enabled_; }
    // Emits enabled_changed only when the flag actually changes.
    void set_enabled(bool on);
    // Writes {"entries": [...]} (every entry, in list order; id is not written) as indented JSON through a
    // temporary file renamed over `path`. False when the file could not be written completely; an existing file
    // is then left as it was.
    bool export_json(const QString& path) const;

signals:
    void entry_added();
    void cleared();
    void enabled_changed(bool on);

private:
    QList<DebugEntry> entries_;
    bool enabled_ = false;
};

// The "Debug Console" dock: the list as a sortable table with a command filter (case-insensitive substring), a
// source filter (exact), running totals over the whole list, Clear and Export. While hidden it ignores new
// entries; toggle_visibility() shows it filled afresh.
class DebugPanel : public QDockWidget {
    Q_OBJECT
public:
    // Builds the dock and fills the table once from DebugManager::instance().
    explicit DebugPanel(QWidget* parent = nullptr);

public slots:
    void toggle_visibility();
    void on_entry_added();
    void on_cleared();
    void on_enabled_changed(bool on);

private slots:
    void refresh_table();
    void on_filter_changed();
    void on_source_changed(const QString& source);
    void on_clear_clicked();
    void on_export_clicked();

private:
    void build_ui();
    void update_stats_label();
    void empty_table();

    DebugManager* manager_ = nullptr;
    QLineEdit* filter_edit_ = nullptr;
    QComboBox* source_box_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QLabel* stats_label_ = nullptr;
    QTableView* table_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QString source_filter_;
};

}  // namespace pelmar::ui::debug
