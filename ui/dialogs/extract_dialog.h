#pragma once

#include <QDialog>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace pelmar::ui::dialogs {

class PageScopePicker;

// The output file format; the extract command carries the value as "format".
enum ExtractFormat : int { Pdf = 0, Eps = 1, Svg = 2, Jpg = 3, Png = 4, Tiff = 5, Bmp = 6 };

// How the extracted files are named; the extract command carries the value as "naming".
enum NamingMode : int { Sequential = 0, BasePage = 1, BasePageMarkup = 2, CustomPrefix = 3 };

// The modal "Extract Pages" dialog: which pages, what content, which format and resolution, how the files are
// named and where they go. It writes no page: on confirmation it creates the output folder, emits
// extract_requested once and accepts; the opener turns the signal into the extract command. Everything it
// knows of the document comes through the constructor. With "Custom prefix" the name it sends as `base_name`
// is the prefix the preview shows ("extracted" when the field is empty); a name that is not one plain
// file-name component is refused with a warning and the dialog stays open. GUI thread only; every widget is a
// child of the dialog.
class ExtractDialog : public QDialog {
    Q_OBJECT
public:
    // Opens a folder in the desktop's file manager; tests replace it.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // `current_page` is 0-based; `page_size` (points) feeds only the raster size estimate.
    ExtractDialog(const QString& source_path, int page_count, int current_page, const QSizeF& page_size,
                  QWidget* parent = nullptr);

    // Replaces QDesktopServices::openUrl for "Open folder after extract".
    void set_folder_opener(FolderOpener opener) { open_folder_ = std::move(opener); }

    int scope() const;
    ExtractFormat format() const;
    NamingMode naming_mode() const;
    int extract_mode() const;  // 0 full page, 1 markup marks, 2 crop marks
    QString base_name() const { return base_name_; }
    int dpi() const;
    int jpg_quality() const;
    bool open_after() const;
    QString default_extension() const;
    QString custom_prefix() const;
    // The folder field's trimmed text, or the default "<source folder>/<base>_extracted" when empty.
    QString output_folder() const;
    QList<int> pages() const;
    // The name the files start with: the custom prefix (or "extracted") with "Custom prefix", else the base.
    QString file_name_base() const;

signals:
    void extract_requested(const QList<int>& pages, pelmar::ui::dialogs::ExtractFormat format, int mode,
                           int content_mode, pelmar::ui::dialogs::NamingMode naming,
                           const QString& output_folder, const QString& base_name, int dpi, int quality);

public slots:
    void on_scope_changed();
    void on_format_changed();
    void on_extract_mode_changed();
    void on_naming_mode_changed();
    void on_dpi_changed(int value);
    void on_browse_folder_clicked();
    void on_extract_clicked();
    void proceed_extract(const QList<int>& page_list);

private:
    QWidget* build_scope_section();
    QWidget* build_mode_sections();
    QWidget* build_format_section();
    QWidget* build_naming_section();
    QWidget* build_options_section();
    QWidget* build_folder_section();
    void update_scope_info();
    void update_format_ui();
    void update_size_estimation();
    void update_file_preview();
    void warn(const QString& text);

    QString source_path_;
    QString source_folder_;
    QString base_name_;
    QString default_folder_;
    int page_count_ = 0;
    int current_page_ = 0;
    QSizeF page_size_;
    bool open_after_flag_ = true;
    FolderOpener open_folder_;

    PageScopePicker* scope_picker_ = nullptr;
    QRadioButton* markup_radio_ = nullptr;
    QRadioButton* crop_marks_radio_ = nullptr;
    QLabel* mode_info_ = nullptr;
    QRadioButton* raster_radio_ = nullptr;
    QComboBox* format_combo_ = nullptr;
    QComboBox* naming_combo_ = nullptr;
    QLineEdit* prefix_edit_ = nullptr;
    QLabel* preview_ = nullptr;
    QSpinBox* dpi_spin_ = nullptr;
    QList<QPushButton*> presets_;
    QLabel* size_estimate_ = nullptr;
    QLabel* quality_label_ = nullptr;
    QSpinBox* quality_spin_ = nullptr;
    QCheckBox* use_source_ = nullptr;
    QCheckBox* custom_folder_ = nullptr;
    QLineEdit* folder_edit_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* open_after_box_ = nullptr;
    QPushButton* extract_button_ = nullptr;
};

}  // namespace pelmar::ui::dialogs
