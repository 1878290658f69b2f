#pragma once

#include <QDialog>

#include <functional>

#include "ui/dialogs/text_properties_data.h"

class QCheckBox;
class QColor;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace pelmar::ui::dialogs {

// The modal "TouchUp Properties" dialog over a copy of a TextPropertiesData record: font, size, spacing,
// scaling, offset, colours, style, weight, alignment and border. It touches no document and issues no
// command: its Close button emits properties_changed once with the edited copy and accepts; Escape or the
// window's close box reject and report nothing. A control whose value the caller cannot keep (the record's
// `unavailable`) is shown disabled with the reason. Typed values that do not parse leave the field as it was.
// GUI thread only.
class TextPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TextPropertiesDialog(const TextPropertiesData& data, QWidget* parent = nullptr);

    TextPropertiesData properties() const { return data_; }

signals:
    void properties_changed(const pelmar::ui::dialogs::TextPropertiesData& data);

public slots:
    void on_font_family_changed(const QString& text);
    void on_font_size_changed(int size);
    void on_style_changed(int index);
    void on_weight_changed(int index);
    void on_text_color_clicked();
    void on_fill_color_clicked();
    void on_stroke_color_clicked();

private:
    void build();
    void build_content_tab(QWidget* tab);
    void build_tag_tab(QWidget* tab);
    void build_text_tab(QWidget* tab);
    void build_color_tab(QWidget* tab);
    void build_font_rows(QGridLayout* grid);
    void build_value_rows(QGridLayout* grid);
    void build_choice_rows(QGridLayout* grid);
    // Disables each control the record names as unavailable, its reason as the tool tip.
    void withhold_unavailable();
    void update_color_button(QPushButton* button, const QColor& colour);
    // Asks for a colour; true with `colour` replaced when the user confirmed a valid one.
    bool pick_color(QColor& colour, const QString& title);

    TextPropertiesData data_;
    QComboBox* font_family_ = nullptr;
    QLabel* document_font_ = nullptr;
    QLabel* editing_font_ = nullptr;
    QLabel* permissions_ = nullptr;
    QCheckBox* embed_ = nullptr;
    QCheckBox* subset_ = nullptr;
    QComboBox* font_size_ = nullptr;
    QComboBox* char_spacing_ = nullptr;
    QComboBox* word_spacing_ = nullptr;
    QComboBox* horizontal_scaling_ = nullptr;
    QComboBox* stroke_width_ = nullptr;
    QComboBox* baseline_offset_ = nullptr;
    QComboBox* style_ = nullptr;
    QComboBox* weight_ = nullptr;
    QPushButton* fill_button_ = nullptr;
    QPushButton* stroke_button_ = nullptr;
    QComboBox* alignment_ = nullptr;
    QCheckBox* border_ = nullptr;
};

// Runs a TextPropertiesDialog over `data` modally (deleted when it returns) and hands the edited record to
// `on_changed` when the user presses Close. Returns the dialog's result code.
int open_text_properties(const TextPropertiesData& data, QWidget* parent,
                         const std::function<void(const TextPropertiesData&)>& on_changed);

}  // namespace pelmar::ui::dialogs
