#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::panels {

// The panel's record of one markup annotation.
struct AnnotationEntry {
    int id = 0;
    int page = 0;     // 0-based; entries below 0 report no clicks
    QString type;     // such as "Highlight"
    QColor color;     // invalid when the colour text did not parse
    QString author;   // empty is shown as "Unknown"
    QString snippet;  // the item's tool tip
};

// A list of a document's markup annotations with a filter by type and a count of the entries. It is fed
// through its slots and reports clicks, double clicks and context-menu requests with the entry's id and page;
// it issues no command. Ids are not checked for duplicates: removal takes the first entry and the first row
// with the id. No part of the window builds it yet; it is complete for a host that builds and wires it. The
// router is kept and not used. GUI thread only.
class AnnotationPanel : public QWidget {
    Q_OBJECT
public:
    AnnotationPanel(CommandRouter* router, QWidget* parent = nullptr);

    // The row of the first item whose id is `id`, or -1.
    int find_row(int id) const;
    const QList<AnnotationEntry>& entries() const { return entries_; }
    QListWidget* list() const { return list_; }
    QComboBox* filter() const { return filter_; }
    QLabel* count_label() const { return count_label_; }
    // The glyph shown before a type ("•" for types it does not know).
    static QString glyph_for(const QString& type);

signals:
    void annotation_clicked(int id, int page);
    void annotation_double_clicked(int id, int page);
    void annotation_context_menu_requested(int id, int page, QPoint global_pos);

public slots:
    void on_annotation_added(int id, int page, QString type, QString color_hex, QString author,
                             QString snippet);
    void on_annotation_removed(int id);
    // Keeps only the entries of other pages, listed plainly ("%1 · Page %2") and all visible.
    void on_annotations_cleared(int page);
    void on_clear_all();
    // Makes the row of `id` current.
    void on_external_selection(int id);

private slots:
    void on_item_clicked(QListWidgetItem* item);
    void on_item_double_clicked(QListWidgetItem* item);
    void on_context_menu(QPoint pos);
    void on_filter_changed(QString filter);

private:
    // The first entry with the item's id, or null.
    const AnnotationEntry* entry_of(const QListWidgetItem* item) const;
    void update_count();

    CommandRouter* router_;
    QListWidget* list_ = nullptr;
    QComboBox* filter_ = nullptr;
    QLabel* count_label_ = nullptr;
    QList<AnnotationEntry> entries_;
};

}  // namespace pelmar::ui::panels
