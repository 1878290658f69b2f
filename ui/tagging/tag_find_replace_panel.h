#pragma once

#include <QColor>
#include <QDockWidget>
#include <QList>
#include <QMetaType>
#include <QString>
#include <utility>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace pelmar::ui::panels {

// One find-and-replace request: the type to find and its new type, and the optional font settings.
struct ReplaceOptions {
    bool replace_tag = true;
    QString find_tag;
    QString new_tag;
    bool set_size = false;
    int size = 12;
    bool set_family = false;
    QString family = QStringLiteral("Arial");
    bool set_color = false;
    QColor color = Qt::black;
    bool set_bold = false;
    bool bold = false;
    bool set_italic = false;
    bool italic = false;
};

// The "Find & Replace Tags" dock. It only collects requests: it emits the type to find or a ReplaceOptions,
// and the tag sidebar controller carries them out and hands the matches back through show_results. Questions
// go through the prompts seam (ui/base/prompts.h). GUI thread only.
class TagFindReplacePanel : public QDockWidget {
    Q_OBJECT
public:
    explicit TagFindReplacePanel(QWidget* parent = nullptr);

    // Replaces the choices of both type lists.
    void set_available_tags(const QList<QString>& tags);
    ReplaceOptions current_options() const;
    // (page from 0, label) pairs; enables the replace buttons when there is at least one.
    void show_results(const QList<std::pair<int, QString>>& results);
    void clear_results();
    static void update_color_button(QPushButton* button, const QColor& color);

    // Parts the tests drive.
    QComboBox* find_list() const { return find_list_; }
    QComboBox* replace_list() const { return replace_list_; }
    QListWidget* result_list() const { return results_; }
    QLabel* status_label() const { return status_; }

signals:
    void find_all_requested(const QString& tag_type);
    void replace_requested(const pelmar::ui::panels::ReplaceOptions& opts);
    void replace_all_requested(const pelmar::ui::panels::ReplaceOptions& opts);

private:
    void build_ui();
    void on_find_all();
    void on_replace_all();
    void on_color_clicked();

    QComboBox* find_list_ = nullptr;
    QComboBox* replace_list_ = nullptr;
    QCheckBox* replace_tag_check_ = nullptr;
    QCheckBox* size_check_ = nullptr;
    QSpinBox* size_spin_ = nullptr;
    QCheckBox* family_check_ = nullptr;
    QFontComboBox* family_list_ = nullptr;
    QCheckBox* color_check_ = nullptr;
    QPushButton* color_btn_ = nullptr;
    QColor chosen_color_ = Qt::black;
    QCheckBox* bold_check_ = nullptr;
    QCheckBox* bold_value_ = nullptr;
    QCheckBox* italic_check_ = nullptr;
    QCheckBox* italic_value_ = nullptr;
    QListWidget* results_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* find_btn_ = nullptr;
    QPushButton* replace_btn_ = nullptr;
    QPushButton* replace_all_btn_ = nullptr;
};

}  // namespace pelmar::ui::panels

Q_DECLARE_METATYPE(pelmar::ui::panels::ReplaceOptions)
