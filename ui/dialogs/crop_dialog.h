#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>

#include "ui/dialogs/page_range.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QImage;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::dialogs {

class PageScopePicker;

// The modal "Crop Pages" dialog: shows the current page with the margins to cut away, finds blank margins
// from a rendering at half a pixel per point (150 ms after opening, on "Auto-Detect Now", on a sensitivity
// change and on a switch back to auto mode) or takes four margins typed in points, and lets the user choose
// the pages. It changes no page: "Apply Crop" emits crop_requested once with the crop box in PDF points (y
// up) and accepts; the opener turns the signal into the crop command. The page comes from the bridge of the
// tab named by the "active_tab_id" property of the parent's top-level window; without one the preview shows a
// white page and detection does nothing. GUI thread only; rendering and detection run synchronously.
class CropDialog : public QDialog {
    Q_OBJECT
public:
    // `page_size` in points is the reference of every margin; `current_page` is 0-based.
    CropDialog(const QSizeF& page_size, int page_count, int current_page, QWidget* parent = nullptr);

    CropScope scope() const;
    int detect_mode() const;  // 0 auto, 1 manual (2, crop marks, is offered disabled)
    bool is_auto_mode() const;
    int threshold_from_sensitivity(int index) const;
    // The crop box (x = left, y = bottom, page size less the margins), or an empty rectangle when under 1 pt.
    QRectF crop_rect_pdf() const;
    // The same box measured from the top (y = top).
    QRectF crop_rect_widget() const;
    QList<int> pages() const;
    // Whether the user asked for the MediaBox to shrink with the CropBox (off unless they tick it).
    bool media_box_too() const;

signals:
    void crop_requested(const QRectF& rect, pelmar::ui::dialogs::CropScope scope, const QList<int>& pages);

public slots:
    void on_apply_clicked();
    void on_reset_clicked();
    void on_margin_changed();
    void on_scope_changed();
    void on_detect_mode_changed();
    void on_auto_detect_clicked();
    void on_sensitivity_changed(int index);

private:
    QWidget* build_left_column();
    QWidget* build_detection_groups();
    QWidget* build_margin_group();
    QWidget* build_scope_group();
    IPdfBridge* tab_bridge() const;
    QImage render_current() const;
    // The union of the current page's glyph boxes from its text layer (points, page space, y up); empty
    // without text.
    QRectF glyph_extent() const;
    void update_preview();
    void update_size_labels();
    void update_scope_ui();
    void update_detect_ui();
    bool crop_valid() const;

    QSizeF page_size_;
    int page_count_ = 0;
    int current_page_ = 0;
    QPixmap page_image_;

    QLabel* preview_ = nullptr;
    QLabel* points_ = nullptr;
    QLabel* millimetres_ = nullptr;
    QLabel* inches_ = nullptr;
    QRadioButton* auto_radio_ = nullptr;
    QRadioButton* manual_radio_ = nullptr;
    QRadioButton* marks_radio_ = nullptr;
    QGroupBox* auto_group_ = nullptr;
    QComboBox* sensitivity_ = nullptr;
    QSpinBox* min_margin_ = nullptr;
    QCheckBox* ignore_white_ = nullptr;
    QCheckBox* ignore_uniform_ = nullptr;
    QCheckBox* keep_aspect_ = nullptr;
    QPushButton* detect_button_ = nullptr;
    QLabel* result_ = nullptr;
    QDoubleSpinBox* top_ = nullptr;
    QDoubleSpinBox* bottom_ = nullptr;
    QDoubleSpinBox* left_ = nullptr;
    QDoubleSpinBox* right_ = nullptr;
    PageScopePicker* scope_picker_ = nullptr;
    QCheckBox* media_box_too_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace pelmar::ui::dialogs
