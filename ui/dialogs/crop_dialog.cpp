/*
 * Turns four margins in points into a crop rectangle for a set of pages. The margin spin boxes
 * hold the state: detection, typing and Reset write to them, and the preview, the size labels, the
 * Apply button and the emitted rectangle are computed from them. Detection renders the page, finds
 * the content's bounds, widens them by the text layer's glyph boxes and writes the margins back.
 * The builders set initial values before connecting signals, and the constructor refreshes the
 * display once all widgets exist. Raster and preview coordinates run down from the top, PDF ones
 * up from the bottom, so vertical values are flipped between them.
 */
#include "ui/dialogs/crop_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "support/pdf_units.h"
#include "ui/dialogs/dialog_style.h"
#include "ui/dialogs/margin_detection.h"
#include "ui/dialogs/page_scope_picker.h"

namespace pelmar::ui::dialogs {

namespace {

// These two must change together, as their product has to stay 1: a page 612 pt wide renders 306
// pixels wide, and pixel column 306 maps back to 612 pt.
constexpr float kRenderScale = 0.5f;
constexpr double kPointsPerPixel = 2.0;  // the inverse of the rendering scale
const QColor kCropGreen(0x27, 0xAE, 0x60);

// The range and the single decimal also apply to setValue(), so a detected margin of -3 is stored
// as 0 and one of 12.34 as 12.3. The box starts disabled; update_detect_ui() enables it in manual
// mode.
QDoubleSpinBox* margin_spin(const QString& name) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    spin->setRange(0, 5000);
    spin->setDecimals(1);
    spin->setSingleStep(5);
    spin->setSuffix(QStringLiteral(" pt"));
    spin->setValue(0);
    spin->setEnabled(false);
    return spin;
}

}  // namespace

// Builds the right column before the left one, which is harmless because no builder changes a
// margin after connecting it, so no slot runs while preview_ or the labels are still null.
CropDialog::CropDialog(const QSizeF& page_size, int page_count, int current_page, QWidget* parent)
    : QDialog(parent), page_size_(page_size), page_count_(page_count), current_page_(current_page) {
    setWindowTitle(tr("Crop Pages"));
    setModal(true);
    setMinimumSize(1000, 700);
    resize(1050, 750);
    // Rendered once and kept for the preview; detection makes its own rendering each time. A null
    // image leaves page_image_ null, and the preview then paints a white page.
    const QImage image = render_current();
    if (!image.isNull()) page_image_ = QPixmap::fromImage(image);

    auto* right = new QWidget;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(10);
    right_layout->addWidget(build_detection_groups());
    right_layout->addWidget(build_margin_group());
    right_layout->addWidget(build_scope_group());
    right_layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* reset = new QPushButton(tr("Reset"));
    auto* cancel = new QPushButton(tr("Cancel"));
    apply_ = new QPushButton(tr("Apply Crop"));
    apply_->setObjectName(QStringLiteral("apply_button"));
    apply_->setDefault(true);
    apply_->setStyleSheet(style::primary_button(QStringLiteral("6px 16px")));
    buttons->addWidget(reset);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_);
    right_layout->addLayout(buttons);
    connect(reset, &QPushButton::clicked, this, &CropDialog::on_reset_clicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &CropDialog::on_apply_clicked);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(12);
    root->addWidget(build_left_column(), 4);
    root->addWidget(right, 6);

    // These need the widgets of both columns: the size labels read the spin boxes and switch
    // apply_, and update_detect_ui() uses the radios and the auto group without null checks.
    update_preview();
    update_size_labels();
    update_scope_ui();
    update_detect_ui();
    // The delay lets the event loop run before the synchronous rendering starts. With `this` as
    // context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(150, this, &CropDialog::on_auto_detect_clicked);
}

QWidget* CropDialog::build_left_column() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* preview_box = new QGroupBox(tr("Preview"));
    auto* preview_layout = new QVBoxLayout(preview_box);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("crop_preview"));
    // Leaves at least 360 × 460 pixels for the page after the 10-pixel border on each side, well
    // above the smallest area that update_preview() draws in.
    preview_->setMinimumSize(380, 480);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setStyleSheet(QStringLiteral("background: #EEEEEE; border: 1px solid #BDBDBD;"));
    preview_layout->addWidget(preview_);
    layout->addWidget(preview_box, 1);

    auto* size_box = new QGroupBox(tr("Result Size"));
    auto* form = new QFormLayout(size_box);
    form->setSpacing(6);
    points_ = new QLabel;
    points_->setObjectName(QStringLiteral("size_points"));
    points_->setStyleSheet(QStringLiteral("font-weight: bold; color: #1565C0;"));
    millimetres_ = new QLabel;
    millimetres_->setObjectName(QStringLiteral("size_mm"));
    inches_ = new QLabel;
    inches_->setObjectName(QStringLiteral("size_inches"));
    form->addRow(tr("Points:"), points_);
    form->addRow(tr("Millimeters:"), millimetres_);
    form->addRow(tr("Inches:"), inches_);
    layout->addWidget(size_box);
    return column;
}

QWidget* CropDialog::build_detection_groups() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* mode_box = new QGroupBox(tr("Detection Mode"));
    auto* modes = new QVBoxLayout(mode_box);
    modes->setSpacing(4);
    auto_radio_ = new QRadioButton(tr("Auto-detect blank margins"));
    manual_radio_ = new QRadioButton(tr("Manual margins"));
    marks_radio_ = new QRadioButton(tr("Crop marks (corner L-shapes)"));
    marks_radio_->setEnabled(false);
    for (QRadioButton* r : {auto_radio_, manual_radio_, marks_radio_}) {
        r->setStyleSheet(style::radio());
        modes->addWidget(r);
    }
    // Checked before the connections below, because on_detect_mode_changed() reaches the margin
    // spin boxes, which build_margin_group() has not created yet.
    auto_radio_->setChecked(true);
    connect(auto_radio_, &QRadioButton::toggled, this, &CropDialog::on_detect_mode_changed);
    connect(manual_radio_, &QRadioButton::toggled, this, &CropDialog::on_detect_mode_changed);
    layout->addWidget(mode_box);

    auto_group_ = new QGroupBox(tr("Auto-Detect Settings"));
    auto* form = new QFormLayout(auto_group_);
    form->setSpacing(6);
    sensitivity_ = new QComboBox;
    sensitivity_->setObjectName(QStringLiteral("sensitivity"));
    sensitivity_->addItems({tr("Low — aggressive crop"), tr("Medium — balanced"), tr("High — conservative")});
    sensitivity_->setCurrentIndex(1);
    min_margin_ = new QSpinBox;
    min_margin_->setRange(0, 100);
    min_margin_->setValue(10);
    min_margin_->setSuffix(QStringLiteral(" pt"));
    ignore_white_ = new QCheckBox(tr("Ignore white margins (RGB > 250)"));
    ignore_uniform_ = new QCheckBox(tr("Ignore uniform-color margins"));
    keep_aspect_ = new QCheckBox(tr("Preserve aspect ratio"));
    form->addRow(tr("Sensitivity:"), sensitivity_);
    form->addRow(tr("Min margin:"), min_margin_);
    for (QCheckBox* box : {ignore_white_, ignore_uniform_, keep_aspect_}) {
        box->setChecked(true);
        form->addRow(box);
    }
    detect_button_ = new QPushButton(tr("Auto-Detect Now"));
    detect_button_->setStyleSheet(QStringLiteral("padding: 6px 12px;"));
    form->addRow(detect_button_);
    result_ = new QLabel(tr("ℹ️  Not detected yet"));
    result_->setObjectName(QStringLiteral("detect_result"));
    result_->setWordWrap(true);
    result_->setStyleSheet(style::info_box(QStringLiteral("#2E7D32"), QStringLiteral("#E8F5E9"), 6, 3, true));
    form->addRow(result_);
    // Of the settings, only the sensitivity starts a new detection when changed. The minimum
    // margin and the two ignore boxes are read when the next one runs.
    connect(sensitivity_, &QComboBox::currentIndexChanged, this, &CropDialog::on_sensitivity_changed);
    connect(detect_button_, &QPushButton::clicked, this, &CropDialog::on_auto_detect_clicked);
    layout->addWidget(auto_group_);
    return holder;
}

QWidget* CropDialog::build_margin_group() {
    auto* box = new QGroupBox(tr("Manual Margins (points)"));
    auto* grid = new QGridLayout(box);
    grid->setSpacing(8);
    top_ = margin_spin(QStringLiteral("margin_top"));
    bottom_ = margin_spin(QStringLiteral("margin_bottom"));
    left_ = margin_spin(QStringLiteral("margin_left"));
    right_ = margin_spin(QStringLiteral("margin_right"));
    grid->addWidget(new QLabel(tr("Top:")), 0, 0);
    grid->addWidget(top_, 0, 1);
    grid->addWidget(new QLabel(tr("Bottom:")), 0, 2);
    grid->addWidget(bottom_, 0, 3);
    grid->addWidget(new QLabel(tr("Left:")), 1, 0);
    grid->addWidget(left_, 1, 1);
    grid->addWidget(new QLabel(tr("Right:")), 1, 2);
    grid->addWidget(right_, 1, 3);
    // Typing, Reset and detection all pass through this signal, which fires only when a box's
    // value really changes.
    for (QDoubleSpinBox* spin : {top_, bottom_, left_, right_})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &CropDialog::on_margin_changed);
    return box;
}

QWidget* CropDialog::build_scope_group() {
    auto* box = new QGroupBox(tr("Apply To"));
    auto* layout = new QVBoxLayout(box);
    scope_picker_ =
        new PageScopePicker(page_count_, current_page_, tr("Odd pages"), tr("Even pages"), QString());
    layout->addWidget(scope_picker_);
    connect(scope_picker_, &PageScopePicker::changed, this, &CropDialog::on_scope_changed);
    // A crop normally hides the margins and keeps them in the file; this cuts the paper itself.
    media_box_too_ = new QCheckBox(tr("Also shrink the media box (cut-away content cannot be restored)"));
    media_box_too_->setObjectName(QStringLiteral("media_box_too"));
    media_box_too_->setChecked(false);
    layout->addWidget(media_box_too_);
    return box;
}

// Looks the bridge up afresh on each call, so no pointer is kept between calls. The search starts
// at the parent because the dialog is a top-level window itself. A missing property makes toInt()
// clear `ok`; testing `ok` and not the number keeps 0 usable as a tab id.
IPdfBridge* CropDialog::tab_bridge() const {
    const QWidget* owner = parentWidget();
    const QWidget* window = owner ? owner->window() : nullptr;
    if (!window) return nullptr;
    bool ok = false;
    const int tab = window->property("active_tab_id").toInt(&ok);
    return ok ? BridgeManager::instance().get_by_tab(tab) : nullptr;
}

// A null image stands for "no page to look at", and both callers test for it.
QImage CropDialog::render_current() const {
    IPdfBridge* bridge = tab_bridge();
    if (!bridge || !bridge->is_open()) return QImage();
    return bridge->render_page(current_page_, kRenderScale);
}

// In page space with y up, QRectF's names are reversed to the eye: for a glyph at y 700 with
// height 12, top() is 700, the lower edge, and bottom() is 712, the upper one. Every handle that
// was loaded is closed before returning.
QRectF CropDialog::glyph_extent() const {
    IPdfBridge* bridge = tab_bridge();
    if (!bridge || !bridge->is_open()) return {};
    const TextPageHandle text = bridge->load_text_page(current_page_);
    if (!text) return {};
    QRectF extent;
    const int count = bridge->text_char_count(text);
    for (int i = 0; i < count; ++i) {
        const QRectF box = bridge->char_box(text, i);
        // Boxes without area mark no ink and would stretch the extent to wherever they lie. The
        // first real box replaces the null `extent`, so the origin is not drawn into the union.
        if (box.width() > 0 && box.height() > 0) extent = extent.united(box);
    }
    bridge->close_text_page(text);
    return extent;
}

CropScope CropDialog::scope() const {
    return scope_picker_ ? scope_picker_->scope() : CurrentPage;
}

// Auto is tested first; the crop marks radio adds 1 to the manual value.
int CropDialog::detect_mode() const {
    if (is_auto_mode()) return 0;
    return 1 + (marks_radio_ && marks_radio_->isChecked() ? 1 : 0);
}

bool CropDialog::is_auto_mode() const {
    return auto_radio_ && auto_radio_->isChecked();
}

// The `dialogs::` qualifier is needed: the member hides the free function of the same name, and
// the call would otherwise recurse without end.
int CropDialog::threshold_from_sensitivity(int index) const {
    return sensitivity_ ? dialogs::threshold_from_sensitivity(index) : 245;
}

bool CropDialog::crop_valid() const {
    const QRectF r(left_->value(), bottom_->value(), page_size_.width() - left_->value() - right_->value(),
                   page_size_.height() - top_->value() - bottom_->value());
    return r.width() >= 1 && r.height() >= 1;
}

// On a 612 × 792 page with left 36, right 36, top 50 and bottom 72 this gives x 36, y 72, width
// 540 and height 670. Callers recognise an unusable crop by the empty rectangle.
QRectF CropDialog::crop_rect_pdf() const {
    if (!crop_valid()) return QRectF(0, 0, 0, 0);
    return QRectF(left_->value(), bottom_->value(), page_size_.width() - left_->value() - right_->value(),
                  page_size_.height() - top_->value() - bottom_->value());
}

QRectF CropDialog::crop_rect_widget() const {
    QRectF r = crop_rect_pdf();
    if (r.isEmpty()) return r;
    // moveTop() shifts the box and keeps its height, where setTop() would resize it. In the
    // example above, y goes from 72 to 50 and the height stays 670.
    r.moveTop(top_->value());
    return r;
}

// crop_requested does not carry this choice, so a receiver has to ask the dialog for it while the
// dialog still exists.
bool CropDialog::media_box_too() const {
    return media_box_too_ && media_box_too_->isChecked();
}

QList<int> CropDialog::pages() const {
    return scope_picker_ ? scope_picker_->pages() : QList<int>{current_page_};
}

// Works in page coordinates measured down from the top-left corner, and converts to margins only
// at the end. The mode is checked again here because the delayed calls may arrive after the user
// has switched to manual, whose typed margins must not be overwritten. Without an image the
// margins and the result text stay as they were.
void CropDialog::on_auto_detect_clicked() {
    if (!is_auto_mode()) return;
    const QImage image = render_current();
    if (image.isNull()) return;
    BlankRule rule;
    rule.threshold = threshold_from_sensitivity(sensitivity_->currentIndex());
    rule.ignore_white = ignore_white_->isChecked();
    rule.ignore_uniform = ignore_uniform_->isChecked();
    const ContentBounds b = find_content_bounds(image, rule);
    const double pw = page_size_.width();
    const double ph = page_size_.height();
    // The content's edges in points from the page's top-left corner, as the raster finds them.
    double left = kPointsPerPixel * b.left;
    double top = kPointsPerPixel * b.top;
    double right = kPointsPerPixel * b.right_edge;
    // last_row is the last row with content, so its far edge is one row further: row 370 ends at
    // 742 pt. right_edge is already past the content and needs no such step.
    double bottom = kPointsPerPixel * (b.last_row + 1);
    // At half a pixel per point, and with a glyph's faint anti-aliased edge under the whiteness threshold, the
    // raster may end a point or two inside a glyph; the text layer knows the glyphs' real extent.
    if (const QRectF glyphs = glyph_extent(); !glyphs.isEmpty()) {
        // When the raster found nothing, its edges must not enter min() and max(), where they
        // could stretch the box; the glyph extent then stands alone.
        const bool raster_found = b.left < b.right_edge && b.top <= b.last_row;
        left = raster_found ? std::min(left, glyphs.left()) : glyphs.left();
        right = raster_found ? std::max(right, glyphs.right()) : glyphs.right();
        // Flips the glyph box to y down: on a page 792 pt high, glyphs between y 700 and 712 reach
        // from 80 to 92 below the top edge.
        top = raster_found ? std::min(top, ph - glyphs.bottom()) : ph - glyphs.bottom();
        bottom = raster_found ? std::max(bottom, ph - glyphs.top()) : ph - glyphs.top();
    }
    // The margin kept around the content, within the page.
    const double keep = min_margin_ ? min_margin_->value() : 0;
    // Padding applies only to a real box, so an empty result is not blown up into one. With a
    // margin of 10 on a 612 pt page, a left edge of 80 becomes 70 and a right edge of 605 stops at
    // 612, giving a right margin of 0.
    if (left < right && top < bottom) {
        left = std::max(0.0, left - keep);
        top = std::max(0.0, top - keep);
        right = std::min(pw, right + keep);
        bottom = std::min(ph, bottom + keep);
    }
    // Each setValue that changes a value redraws through on_margin_changed; the spin boxes hold the range.
    left_->setValue(left);
    top_->setValue(top);
    right_->setValue(pw - right);
    bottom_->setValue(ph - bottom);
    if (result_) {
        // Taken from the unrounded edges, not from the spin boxes: edges at 70 and 542 on a 612 pt
        // page read as a crop of 472 pt with 140 pt removed across both sides.
        const double cw = right - left;
        const double ch = bottom - top;
        result_->setText(tr("Detected:\n   Crop: %1 × %2 pt\n   Removed: %3 pt H, %4 pt V")
                             .arg(std::lround(cw))
                             .arg(std::lround(ch))
                             .arg(std::lround(pw - cw))
                             .arg(std::lround(ph - ch)));
    }
    // Needed when detection finds the margins already set, for instance all 0 on a full page: no
    // valueChanged fires then, and this call still redraws the preview at the label's current
    // size.
    update_preview();
    update_size_labels();
}

// The index is ignored because detection reads the combo box itself.
void CropDialog::on_sensitivity_changed(int) {
    if (is_auto_mode()) on_auto_detect_clicked();
}

// Switching between auto and manual toggles both radios, so this runs for each of them and goes by
// the current state, not by the signal's argument. Going to manual keeps the detected margins as a
// starting point; going to auto detects again after the event loop has had a turn.
void CropDialog::on_detect_mode_changed() {
    update_detect_ui();
    if (is_auto_mode()) QTimer::singleShot(50, this, &CropDialog::on_auto_detect_clicked);
}

void CropDialog::update_detect_ui() {
    const bool automatic = is_auto_mode();
    auto_group_->setVisible(automatic);
    // The element type is spelled out because the widgets have different classes, from which no
    // common list type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{sensitivity_, min_margin_, ignore_white_,
                                                      ignore_uniform_, keep_aspect_, detect_button_})
        w->setEnabled(automatic);
    const bool manual = manual_radio_->isChecked();
    for (QDoubleSpinBox* spin : {top_, bottom_, left_, right_}) spin->setEnabled(manual);
}

void CropDialog::on_margin_changed() {
    update_preview();
    update_size_labels();
}

// Works in auto mode too, since setValue() acts on disabled boxes. The margins then stay at 0
// until the next detection, and the display follows through on_margin_changed().
void CropDialog::on_reset_clicked() {
    for (QDoubleSpinBox* spin : {top_, bottom_, left_, right_}) spin->setValue(0);
}

void CropDialog::on_scope_changed() {
    update_scope_ui();
}

void CropDialog::update_scope_ui() {
    if (scope_picker_) scope_picker_->refresh();
}

// Uses the same 1 pt limit as crop_valid(); the two must agree, or Apply would be enabled for a
// crop that on_apply_clicked() silently refuses. At 72 points to the inch, 612 × 792 pt shows as
// 8.50 × 11.00 in.
void CropDialog::update_size_labels() {
    const double cw = page_size_.width() - left_->value() - right_->value();
    const double ch = page_size_.height() - top_->value() - bottom_->value();
    const bool valid = cw >= 1 && ch >= 1;
    apply_->setEnabled(valid);
    if (!valid) {
        points_->setText(tr("⚠️ Invalid"));
        millimetres_->setText(QStringLiteral("—"));
        inches_->setText(QStringLiteral("—"));
        return;
    }
    points_->setText(tr("%1 × %2 pt").arg(cw, 0, 'f', 1).arg(ch, 0, 'f', 1));
    millimetres_->setText(tr("%1 × %2 mm").arg(cw * kMmPerPoint, 0, 'f', 1).arg(ch * kMmPerPoint, 0, 'f', 1));
    inches_->setText(tr("%1 × %2 in").arg(cw * kInchPerPoint, 0, 'f', 2).arg(ch * kInchPerPoint, 0, 'f', 2));
}

// Repaints the whole preview from the label's present size and the current margins, keeping
// nothing between calls. If the label is too small to be useful, the previous picture stays.
void CropDialog::update_preview() {
    if (!preview_) return;
    const int w = preview_->width();
    const int h = preview_->height();
    if (w - 20 < 50 || h - 20 < 50) return;
    const double pw_pt = page_size_.width();
    const double ph_pt = page_size_.height();
    // Keeps the division below from dividing by zero; written as a negated test, it also rejects
    // NaN sizes.
    if (!(pw_pt > 0 && ph_pt > 0)) return;
    // The smaller ratio makes the page fit both ways. In a 380 × 480 label, a 612 × 792 page gets
    // min(0.588, 0.581) and is drawn 355 pixels wide, starting at x 12.
    const double s = std::min((w - 20) / pw_pt, (h - 20) / ph_pt);
    const int pw = int(pw_pt * s);
    const int ph = int(ph_pt * s);
    const int x0 = (w - pw) / 2;
    const int y0 = (h - ph) / 2;

    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    // Left transparent around the page, so the label's own grey background shows through.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRect page(x0, y0, pw, ph);
    if (page_image_.isNull()) {
        p.fillRect(page, Qt::white);
    } else {
        p.drawPixmap(page, page_image_);
    }
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(page);
    if (crop_valid()) {
        const int cx = x0 + int(left_->value() * s);
        // The preview's y runs downwards, so the top margin places the box here, unlike in
        // crop_rect_pdf().
        const int cy = y0 + int(top_->value() * s);
        const int cw = int((pw_pt - left_->value() - right_->value()) * s);
        const int ch = int((ph_pt - top_->value() - bottom_->value()) * s);
        const QColor shade(0, 0, 0, 96);
        // The upper and lower bands take the full page width and the side bands only the crop's
        // height. They therefore never overlap, which would darken the translucent shade twice.
        // The far bands take whatever remains up to the page edge, so truncation to whole pixels
        // leaves no gap.
        p.fillRect(QRect(x0, y0, pw, cy - y0), shade);
        p.fillRect(QRect(x0, cy + ch, pw, y0 + ph - (cy + ch)), shade);
        p.fillRect(QRect(x0, cy, cx - x0, ch), shade);
        p.fillRect(QRect(cx + cw, cy, x0 + pw - (cx + cw), ch), shade);
        p.setPen(QPen(kCropGreen, 2));
        p.drawRect(QRect(cx, cy, cw, ch));
        p.setPen(Qt::NoPen);
        for (const QPoint& corner :
             {QPoint(cx, cy), QPoint(cx + cw, cy), QPoint(cx, cy + ch), QPoint(cx + cw, cy + ch)})
            p.fillRect(QRect(corner.x() - 4, corner.y() - 4, 8, 8), kCropGreen);
    }
    // Painting has to end before the canvas is converted to a pixmap.
    p.end();
    preview_->setPixmap(QPixmap::fromImage(canvas));
}

// A public slot can be called while the button is disabled, so validity is checked again. With no
// pages chosen, the dialog simply stays open.
void CropDialog::on_apply_clicked() {
    if (!crop_valid()) return;
    const QList<int> list = pages();
    if (list.isEmpty()) return;
    // Emitted before accept(), so directly connected receivers run while the dialog is still open
    // and can query it.
    emit crop_requested(crop_rect_pdf(), scope(), list);
    accept();
}

}  // namespace pelmar::ui::dialogs
