/*
 * Builds the page-extraction dialog as a scrolling column of option groups above a fixed button
 * row, and turns the user's choices into one extract_requested signal. The widgets themselves hold
 * the choices: getters such as format(), pages() and file_name_base() read them on demand, and the
 * update_* methods rebuild the dependent labels from those getters, so no second copy has to be
 * kept in step. A change in a control runs its on_* slot, which calls the updates it affects. On
 * confirmation, on_extract_clicked passes the page list to proceed_extract, which checks the name,
 * creates the folder, emits and then accepts.
 */
#include "ui/dialogs/extract_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "handlers/extract_naming.h"
#include "handlers/tab_document.h"
#include "support/pdf_units.h"
#include "ui/dialogs/dialog_style.h"
#include "ui/dialogs/page_range.h"
#include "ui/dialogs/page_scope_picker.h"

namespace pelmar::ui::dialogs {

namespace {

// The position in this table is the ExtractFormat value: build_format_section stores the loop
// index as item data and format() casts it back. Reordering the rows without the enum would send a
// different format from the one displayed. QT_TRANSLATE_NOOP only marks the texts for translation,
// and tr() looks them up when the combo is filled.
const char* const kFormatTexts[] = {
    QT_TRANSLATE_NOOP("ExtractDialog", "PDF (.pdf) — Vector"),
    QT_TRANSLATE_NOOP("ExtractDialog", "EPS (.eps) — Vector"),
    QT_TRANSLATE_NOOP("ExtractDialog", "SVG (.svg) — Vector"),
    QT_TRANSLATE_NOOP("ExtractDialog", "JPG (.jpg) — Raster"),
    QT_TRANSLATE_NOOP("ExtractDialog", "PNG (.png) — Raster"),
    QT_TRANSLATE_NOOP("ExtractDialog", "TIFF (.tiff) — Raster"),
    QT_TRANSLATE_NOOP("ExtractDialog", "BMP (.bmp) — Raster"),
};

// These rows follow the NamingMode values in the same way, so row 3 must stay the custom prefix:
// naming_mode() compares equal to CustomPrefix only through that index.
const char* const kNamingTexts[] = {
    QT_TRANSLATE_NOOP("ExtractDialog", "Sequential — page-001.pdf"),
    QT_TRANSLATE_NOOP("ExtractDialog", "Base + Page — base_page5_001.pdf"),
    QT_TRANSLATE_NOOP("ExtractDialog", "Base + Page + Markup — base_page5_highlight_001.pdf"),
    QT_TRANSLATE_NOOP("ExtractDialog", "Custom prefix"),
};

// Wraps a finished layout in a titled box. The box takes over the layout and the widgets in it, so
// callers need not parent them. A negative `margins` leaves the style's own margins in place,
// which the two mode groups use by passing -1.
QGroupBox* group(const QString& title, QLayout* layout, int spacing, int margins) {
    auto* box = new QGroupBox(title);
    layout->setSpacing(spacing);
    if (margins >= 0) layout->setContentsMargins(margins, margins, margins, margins);
    box->setLayout(layout);
    return box;
}

// The shared width makes the resolution, preset and quality rows start their controls at the same
// x position, since each row is a separate layout.
QLabel* fixed_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setFixedWidth(90);
    return label;
}

// Relies on Pdf, Eps and Svg being consecutive enum values; a vector format added after Bmp would
// be taken for raster here.
bool is_vector(int format) {
    return format >= Pdf && format <= Svg;
}

}  // namespace

// The page data and folder names must be set before the build_* calls, because the sections read
// them while creating their widgets. The default folder opener goes through QDesktopServices until
// set_folder_opener replaces it.
ExtractDialog::ExtractDialog(const QString& source_path, int page_count, int current_page,
                             const QSizeF& page_size, QWidget* parent)
    : QDialog(parent),
      source_path_(source_path),
      page_count_(page_count),
      current_page_(current_page),
      page_size_(page_size),
      open_folder_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    // The folder comes from the path text, so "/docs/report.pdf" gives "/docs"; with a base name
    // of "report" the default output folder becomes "/docs/report_extracted".
    const QFileInfo info(source_path);
    source_folder_ = info.absolutePath();
    base_name_ = extract::base_name_of(source_path);
    // Without this fallback an empty base would give a folder called just "_extracted" and an
    // empty start for the file names.
    if (base_name_.isEmpty()) base_name_ = QStringLiteral("extracted");
    default_folder_ = source_folder_ + QLatin1Char('/') + base_name_ + QStringLiteral("_extracted");

    setWindowTitle(tr("Extract Pages"));
    setModal(true);
    setMinimumSize(900, 700);
    resize(950, 750);

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setSpacing(10);
    sections->setContentsMargins(10, 10, 10, 10);
    // Some signals fire during building: build_mode_sections checks a radio that is already
    // connected, so on_extract_mode_changed runs before the format, naming and size widgets exist.
    // The null checks in the getters and update_* methods, together with the nullptr initializers
    // in the class, are what make that early call harmless.
    sections->addWidget(build_scope_section());
    sections->addWidget(build_mode_sections());
    sections->addWidget(build_format_section());
    sections->addWidget(build_naming_section());
    sections->addWidget(build_options_section());
    sections->addWidget(build_folder_section());
    // The scroll area becomes the owner of `content`. The button row is kept outside it, so Cancel
    // and Extract All stay visible however far the options are scrolled.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"));
    extract_button_ = new QPushButton(tr("Extract All"));
    extract_button_->setObjectName(QStringLiteral("extract_button"));
    // As the default button it is also triggered by Enter, which leads to the same checks as a
    // click.
    extract_button_->setDefault(true);
    extract_button_->setStyleSheet(style::primary_button(QStringLiteral("8px 24px")));
    buttons->addWidget(cancel);
    buttons->addWidget(extract_button_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(extract_button_, &QPushButton::clicked, this, &ExtractDialog::on_extract_clicked);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll, 1);
    root->addLayout(buttons);

    // Updates that ran during building returned early where their widget was missing, so
    // everything is computed once more now that the dialog is complete. This fills the size and
    // preview labels, hides the JPG quality row for the initial PDF format and sets the button's
    // enabled state.
    update_scope_info();
    update_format_ui();
    update_size_estimation();
    update_file_preview();
}

QWidget* ExtractDialog::build_scope_section() {
    auto* layout = new QVBoxLayout;
    // The picker receives the page count and current page once, here; afterwards scope() and
    // pages() ask it for the selection.
    scope_picker_ =
        new PageScopePicker(page_count_, current_page_, tr("Odd pages (1, 3, 5, ...)"),
                            tr("Even pages (2, 4, 6, ...)"), style::radio(QStringLiteral("#212121")));
    layout->addWidget(scope_picker_);
    connect(scope_picker_, &PageScopePicker::changed, this, &ExtractDialog::on_scope_changed);
    return group(tr("Pages to Extract"), layout, 4, 10);
}

QWidget* ExtractDialog::build_mode_sections() {
    auto* row_widget = new QWidget;
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto* content = new QVBoxLayout;
    auto* full = new QRadioButton(tr("Full page — complete content"));
    markup_radio_ = new QRadioButton(tr("Markup — detect annotations"));
    crop_marks_radio_ = new QRadioButton(tr("Crop marks — detect trim marks"));
    // Switching the choice emits toggled for the radio turned off as well as for the one turned
    // on, so the slot runs twice per switch. It recomputes from the current state and ignores the
    // signal's argument, which makes the repeat harmless.
    for (QRadioButton* radio : {full, markup_radio_, crop_marks_radio_}) {
        radio->setStyleSheet(style::radio());
        content->addWidget(radio);
        connect(radio, &QRadioButton::toggled, this, &ExtractDialog::on_extract_mode_changed);
    }
    // Checked after the connections are made, so the slot runs at once while `mode_info_` is still
    // null; the label therefore gets its initial text by hand on creation.
    full->setChecked(true);
    mode_info_ = new QLabel(tr("Full page — extract complete content"));
    mode_info_->setWordWrap(true);
    mode_info_->setStyleSheet(style::info_box(QStringLiteral("#1B5E20"), QStringLiteral("#E8F5E9"), 6, 4,
                                              false, QStringLiteral("#4CAF50")) +
                              QStringLiteral(" font-size: 9pt;"));
    content->addWidget(mode_info_);
    row->addWidget(group(tr("Content Mode"), content, 4, -1), 1);

    auto* output = new QVBoxLayout;
    auto* vector = new QRadioButton(tr("Vector — editable, text-selectable"));
    vector->setToolTip(
        tr("• Keeps text selectable\n• Smaller file size\n• May show \"error exists\" in Adobe"));
    // Only this radio is kept as a member: proceed_extract sends 1 when it is checked and 0
    // otherwise, so vector is implied. The two radio sets end up in different group boxes, and
    // since radio buttons exclude only siblings of the same parent, content mode and output type
    // stay independent.
    raster_radio_ = new QRadioButton(tr("Raster — image, Adobe-safe"));
    raster_radio_->setToolTip(tr("• Renders as image\n• No Adobe warnings\n• Larger file size"));
    for (QRadioButton* radio : {vector, raster_radio_}) {
        radio->setStyleSheet(style::radio());
        output->addWidget(radio);
    }
    vector->setChecked(true);
    auto* note = new QLabel(tr("ℹ️  Vector keeps text. Raster avoids Adobe warnings."));
    note->setWordWrap(true);
    note->setStyleSheet(style::info_box(QStringLiteral("#1565C0"), QStringLiteral("#E3F2FD"), 6, 4, false,
                                        QStringLiteral("#1565C0")) +
                        QStringLiteral(" font-size: 9pt;"));
    output->addWidget(note);
    row->addWidget(group(tr("Output Type"), output, 4, -1), 1);
    return row_widget;
}

QWidget* ExtractDialog::build_format_section() {
    auto* form = new QFormLayout;
    format_combo_ = new QComboBox;
    format_combo_->setObjectName(QStringLiteral("format_combo"));
    // The index is stored as item data so that format() depends on the data and not on the
    // translated text.
    for (int i = 0; i < 7; ++i) format_combo_->addItem(tr(kFormatTexts[i]), i);
    form->addRow(tr("Format:"), format_combo_);
    // Connected after filling, because adding the first item to an empty combo selects it and
    // emits currentIndexChanged.
    connect(format_combo_, &QComboBox::currentIndexChanged, this, &ExtractDialog::on_format_changed);
    return group(tr("Output Format"), form, 6, 10);
}

QWidget* ExtractDialog::build_naming_section() {
    auto* layout = new QVBoxLayout;
    auto* form = new QFormLayout;
    naming_combo_ = new QComboBox;
    naming_combo_->setObjectName(QStringLiteral("naming_combo"));
    for (int i = 0; i < 4; ++i) naming_combo_->addItem(tr(kNamingTexts[i]), i);
    prefix_edit_ = new QLineEdit;
    prefix_edit_->setObjectName(QStringLiteral("prefix_edit"));
    prefix_edit_->setPlaceholderText(tr("e.g. my_output"));
    // The initial pattern is Sequential, which ignores the prefix; on_naming_mode_changed enables
    // the field when the custom pattern is chosen.
    prefix_edit_->setEnabled(false);
    form->addRow(tr("Pattern:"), naming_combo_);
    form->addRow(tr("Prefix:"), prefix_edit_);
    layout->addLayout(form);
    preview_ = new QLabel(tr("Preview: —"));
    preview_->setObjectName(QStringLiteral("file_preview"));
    preview_->setStyleSheet(
        style::info_box(QStringLiteral("#424242"), QStringLiteral("#F5F5F5"), 6, 3, true));
    layout->addWidget(preview_);
    connect(naming_combo_, &QComboBox::currentIndexChanged, this, &ExtractDialog::on_naming_mode_changed);
    // Each edit refreshes the preview, including the switch to "extracted" when the field is
    // cleared.
    connect(prefix_edit_, &QLineEdit::textChanged, this, &ExtractDialog::update_file_preview);
    return group(tr("File Naming"), layout, 6, 10);
}

QWidget* ExtractDialog::build_options_section() {
    auto* layout = new QVBoxLayout;
    auto* dpi_row = new QHBoxLayout;
    dpi_spin_ = new QSpinBox;
    dpi_spin_->setObjectName(QStringLiteral("dpi_spin"));
    // A spin box clamps setValue to its range, so these limits must keep enclosing the presets
    // below, whose extremes are exactly 72 and 1200.
    dpi_spin_->setRange(72, 1200);
    dpi_spin_->setValue(150);
    dpi_spin_->setSingleStep(10);
    dpi_spin_->setSuffix(QStringLiteral(" DPI"));
    dpi_spin_->setMinimumWidth(120);
    dpi_row->addWidget(fixed_label(tr("Resolution:")));
    dpi_row->addWidget(dpi_spin_);
    dpi_row->addStretch();
    layout->addLayout(dpi_row);
    connect(dpi_spin_, &QSpinBox::valueChanged, this, &ExtractDialog::on_dpi_changed);

    auto* preset_row = new QHBoxLayout;
    preset_row->addWidget(fixed_label(tr("Presets:")));
    // Presets write into the spin box instead of holding a value of their own, so dpi() has a
    // single source and the estimate is refreshed through valueChanged. `value` is captured by
    // copy because the loop variable is gone when the click arrives.
    for (int value : {72, 96, 150, 300, 600, 1200}) {
        auto* button = new QPushButton(QString::number(value));
        button->setFixedWidth(52);
        presets_.append(button);
        preset_row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, value] { dpi_spin_->setValue(value); });
    }
    preset_row->addStretch();
    layout->addLayout(preset_row);

    size_estimate_ = new QLabel;
    size_estimate_->setObjectName(QStringLiteral("size_estimate"));
    size_estimate_->setWordWrap(true);
    size_estimate_->setStyleSheet(
        style::info_box(QStringLiteral("#1565C0"), QStringLiteral("#E3F2FD"), 6, 3, true));
    layout->addWidget(size_estimate_);

    auto* quality_row = new QHBoxLayout;
    // Label and spin box are both members so that update_format_ui can hide them together. Hiding
    // does not reset the value, and the signal carries the quality for every format.
    quality_label_ = fixed_label(tr("JPG Quality:"));
    quality_spin_ = new QSpinBox;
    quality_spin_->setObjectName(QStringLiteral("quality_spin"));
    quality_spin_->setRange(1, 100);
    quality_spin_->setValue(90);
    quality_spin_->setSuffix(QStringLiteral(" %"));
    quality_spin_->setMinimumWidth(120);
    quality_row->addWidget(quality_label_);
    quality_row->addWidget(quality_spin_);
    quality_row->addStretch();
    layout->addLayout(quality_row);
    return group(tr("Output Options"), layout, 8, 10);
}

QWidget* ExtractDialog::build_folder_section() {
    auto* layout = new QVBoxLayout;
    // The label is rich text for the bold tag, so the path is escaped; a folder such as "R&D
    // <old>" would otherwise be read as markup.
    auto* source = new QLabel(tr("Source folder: <b>%1</b>").arg(source_folder_.toHtmlEscaped()));
    source->setTextFormat(Qt::RichText);
    source->setWordWrap(true);
    source->setStyleSheet(QStringLiteral("color: #666666; font-size: 9pt;"));
    layout->addWidget(source);
    use_source_ = new QCheckBox(tr("Use source folder (auto)"));
    use_source_->setChecked(true);
    layout->addWidget(use_source_);
    auto* target = new QLabel(tr("ℹ️  Extracted files will be saved to:\n   %1").arg(default_folder_));
    // Plain text shows the path literally and keeps the line break in the message, so no escaping
    // is needed here.
    target->setTextFormat(Qt::PlainText);
    target->setWordWrap(true);
    target->setStyleSheet(style::info_box(QStringLiteral("#2E7D32"), QStringLiteral("#E8F5E9"), 8, 3, true));
    layout->addWidget(target);

    auto* row = new QHBoxLayout;
    custom_folder_ = new QCheckBox(tr("Custom folder:"));
    // The field starts with the default folder even while disabled, because output_folder() reads
    // its text whatever the check boxes say.
    folder_edit_ = new QLineEdit(default_folder_);
    folder_edit_->setObjectName(QStringLiteral("folder_edit"));
    folder_edit_->setPlaceholderText(tr("Select output folder…"));
    folder_edit_->setEnabled(false);
    browse_ = new QPushButton(tr("Browse…"));
    browse_->setEnabled(false);
    row->addWidget(custom_folder_);
    row->addWidget(folder_edit_, 1);
    row->addWidget(browse_);
    layout->addLayout(row);
    open_after_box_ = new QCheckBox(tr("Open folder after extract"));
    open_after_box_->setObjectName(QStringLiteral("open_after"));
    open_after_box_->setChecked(true);
    layout->addWidget(open_after_box_);

    // The two boxes act on each other only when one becomes checked, so both may end up unchecked.
    connect(use_source_, &QCheckBox::toggled, this, [this](bool on) {
        // Unchecking the other box makes its handler run with `on` false and return here, so the
        // two cannot trigger each other endlessly. For example, checking "Custom folder" unchecks
        // this box, and the early return keeps the field's text and lets it become editable.
        if (!on) return;
        custom_folder_->setChecked(false);
        // Going back to the source folder overwrites a typed or browsed path; checking the custom
        // box again starts from the default.
        folder_edit_->setText(default_folder_);
        folder_edit_->setEnabled(false);
        browse_->setEnabled(false);
    });
    connect(custom_folder_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) return;
        use_source_->setChecked(false);
        folder_edit_->setEnabled(true);
        browse_->setEnabled(true);
    });
    connect(browse_, &QPushButton::clicked, this, &ExtractDialog::on_browse_folder_clicked);
    return group(tr("Output Folder"), layout, 8, 10);
}

// Like the getters below, this returns the control's initial choice while the widget does not
// exist yet, so code running during construction sees consistent defaults: current page, PDF,
// sequential names, 150 DPI and quality 90.
int ExtractDialog::scope() const {
    return scope_picker_ ? scope_picker_->scope() : CurrentPage;
}

ExtractFormat ExtractDialog::format() const {
    return format_combo_ ? ExtractFormat(format_combo_->currentData().toInt()) : Pdf;
}

NamingMode ExtractDialog::naming_mode() const {
    return naming_combo_ ? NamingMode(naming_combo_->currentData().toInt()) : Sequential;
}

// Full page has no member of its own; it is the result when neither of the other two radios is
// checked.
int ExtractDialog::extract_mode() const {
    if (markup_radio_ && markup_radio_->isChecked()) return 1;
    if (crop_marks_radio_ && crop_marks_radio_->isChecked()) return 2;
    return 0;
}

int ExtractDialog::dpi() const {
    return dpi_spin_ ? dpi_spin_->value() : 150;
}
int ExtractDialog::jpg_quality() const {
    return quality_spin_ ? quality_spin_->value() : 90;
}
bool ExtractDialog::open_after() const {
    return open_after_box_ && open_after_box_->isChecked();
}
QString ExtractDialog::default_extension() const {
    return extract::suffix_for_format(format());
}
QString ExtractDialog::custom_prefix() const {
    return prefix_edit_ ? prefix_edit_->text().trimmed() : QString();
}

// Only the text decides, not the check boxes. A field of blanks trims to empty and gives the
// default folder.
QString ExtractDialog::output_folder() const {
    const QString text = folder_edit_ ? folder_edit_->text().trimmed() : QString();
    return text.isEmpty() ? default_folder_ : text;
}

QList<int> ExtractDialog::pages() const {
    return scope_picker_ ? scope_picker_->pages() : QList<int>{current_page_};
}

// The preview and proceed_extract both take the name from here, which keeps the displayed names
// and the emitted base in agreement. A prefix of only spaces is trimmed to nothing by
// custom_prefix() and becomes "extracted".
QString ExtractDialog::file_name_base() const {
    if (naming_mode() != CustomPrefix) return base_name_;
    const QString prefix = custom_prefix();
    return prefix.isEmpty() ? QStringLiteral("extracted") : prefix;
}

void ExtractDialog::on_scope_changed() {
    update_scope_info();
    update_size_estimation();
    update_file_preview();
}

// The format decides three things: whether the quality row is shown, whether the estimate speaks
// of pixels or of vector output, and the suffix in the preview.
void ExtractDialog::on_format_changed() {
    update_format_ui();
    update_size_estimation();
    update_file_preview();
}

void ExtractDialog::update_format_ui() {
    const bool jpg = format() == Jpg;
    if (quality_label_) quality_label_->setVisible(jpg);
    if (quality_spin_) quality_spin_->setVisible(jpg);
}

void ExtractDialog::on_extract_mode_changed() {
    if (mode_info_) {
        const int mode = extract_mode();
        mode_info_->setText(mode == 1   ? tr("Markup — auto-detect annotations")
                            : mode == 2 ? tr("Crop marks — auto-detect corner marks")
                                        : tr("Full page — extract complete content"));
    }
    update_scope_info();
    update_size_estimation();
    update_file_preview();
}

void ExtractDialog::on_naming_mode_changed() {
    if (prefix_edit_) prefix_edit_->setEnabled(naming_mode() == CustomPrefix);
    update_file_preview();
}

// The argument is ignored because the estimate reads dpi() itself. File names do not depend on the
// resolution, so the preview is left alone.
void ExtractDialog::on_dpi_changed(int) {
    update_size_estimation();
}

// The picker's refresh() result drives the Extract button directly. The button is null when a
// signal arrives during construction, and the constructor's last updates make up for that.
void ExtractDialog::update_scope_info() {
    if (!scope_picker_) return;
    const bool any = scope_picker_->refresh();
    if (extract_button_) extract_button_->setEnabled(any);
}

void ExtractDialog::update_size_estimation() {
    if (!size_estimate_) return;
    const int count = int(pages().size());
    if (is_vector(format())) {
        const int mode = extract_mode();
        const QString name = mode == 1 ? tr("Markup marks") : mode == 2 ? tr("Crop marks") : tr("Full page");
        size_estimate_->setText(
            tr("Vector format — scalable, no DPI needed\nMode: %1\nPages: %2").arg(name).arg(count));
        return;
    }
    const double w = page_size_.width();
    const double h = page_size_.height();
    // Written as a negated "both positive" test so that NaN is caught along with zero and negative
    // sizes; a default-constructed QSizeF is -1 × -1 and ends up here too.
    if (!(w > 0 && h > 0)) {
        size_estimate_->setText(tr("⚠️ Unknown page size"));
        return;
    }
    const int d = dpi();
    // Page sizes are in points, 72 to the inch, so pixels = points × DPI / 72, cut to a whole
    // number by the cast. A 595 × 842 point page at 150 DPI gives 1239.58 and 1754.17, shown as
    // 1239 × 1754 px. The arithmetic is done in double, so the multiplication cannot overflow an
    // int.
    size_estimate_->setText(tr("Output size: %1 × %2 px  (%3 DPI)\nPhysical:    %4 × %5 mm\nPages: %6")
                                .arg(qint64(w * d / 72))
                                .arg(qint64(h * d / 72))
                                .arg(d)
                                .arg(w * kMmPerPoint, 0, 'f', 1)
                                .arg(h * kMmPerPoint, 0, 'f', 1)
                                .arg(count));
}

void ExtractDialog::update_file_preview() {
    if (!preview_) return;
    const QList<int> list = pages();
    if (list.isEmpty()) {
        preview_->setText(tr("Preview: —"));
        return;
    }
    const QString suffix = default_extension();
    const QString base = file_name_base();
    QStringList lines;
    // `n` is the 1-based sequence number and list.at(n - 1) the 0-based page, and the two differ
    // as soon as pages are skipped: for pages 0, 2, 4 the third file has n = 3 and page 4. At most
    // four names are listed, so six pages show four lines and "+2 more".
    for (int n = 1; n <= list.size() && n <= 4; ++n) {
        lines.append(QStringLiteral("  %1").arg(
            extract::page_file_name(naming_mode(), base, list.at(n - 1), n, suffix)));
    }
    if (list.size() > 4) lines.append(tr("  … (+%1 more)").arg(list.size() - 4));
    // The file names are inserted last on purpose: arg() does not rescan the text it has just
    // inserted, but a later arg() would replace a "%1" that the user typed in the prefix.
    preview_->setText(
        tr("Preview (%1 file(s) will be created):\n%2").arg(list.size()).arg(lines.join(QLatin1Char('\n'))));
}

// Starts at the folder in the field, or at the source folder when the field is empty. Cancelling
// returns an empty string, which leaves the field as it was.
void ExtractDialog::on_browse_folder_clicked() {
    const QString current = folder_edit_ ? folder_edit_->text() : QString();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Select Output Folder"), current.isEmpty() ? source_folder_ : current,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!chosen.isEmpty() && folder_edit_) folder_edit_->setText(chosen);
}

void ExtractDialog::warn(const QString& text) {
    QMessageBox::warning(this, tr("Extract Pages"), text, QMessageBox::Ok);
}

// Repeats the check behind the button's enabled state, since this is a public slot that can be
// called without the button.
void ExtractDialog::on_extract_clicked() {
    const QList<int> list = pages();
    if (list.isEmpty()) {
        warn(tr("No pages selected."));
        return;
    }
    proceed_extract(list);
}

// The checks run from cheapest to the one that touches the disk, and each failure returns before
// the signal, leaving the dialog open for a correction. An empty `page_list` is not checked here;
// on_extract_clicked does that first.
void ExtractDialog::proceed_extract(const QList<int>& page_list) {
    const QString folder = output_folder();
    if (folder.isEmpty()) {
        warn(tr("Please specify output folder."));
        return;
    }
    // Every file must land inside the chosen folder, so the name they start with is never a path.
    const QString base = file_name_base();
    // Applies to the name from the document as well as to a typed prefix, and comes before mkpath
    // so that a refused name leaves no new folder behind.
    if (!is_plain_file_name(base)) {
        warn(tr("The file name prefix must be a plain name without \"/\", \"\\\" or \"..\":\n%1").arg(base));
        return;
    }
    // mkpath also creates missing parent folders; a folder that already exists is used with its
    // contents untouched.
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        QMessageBox::critical(this, tr("Extract Pages"), tr("Cannot create folder:\n%1").arg(folder),
                              QMessageBox::Ok);
        return;
    }
    // Taken before the signal, so the decision reflects the check box at the moment of
    // confirmation whatever connected slots do.
    open_after_flag_ = open_after();
    // Directly connected slots run inside this statement, so their work is over before the folder
    // is opened and the dialog accepts. The third argument is the output type, 1 for raster and 0
    // for vector, and the fourth the content mode from extract_mode().
    emit extract_requested(page_list, format(), raster_radio_ && raster_radio_->isChecked() ? 1 : 0,
                           extract_mode(), naming_mode(), folder, base, dpi(), jpg_quality());
    // A relative path typed by the user is resolved against the working directory, as mkpath did,
    // because a file URL needs an absolute path. An empty opener is skipped, and the result of
    // opening is ignored, so a failure there does not stop the dialog from accepting.
    if (open_after_flag_ && open_folder_) open_folder_(QUrl::fromLocalFile(QDir(folder).absolutePath()));
    accept();
}

}  // namespace pelmar::ui::dialogs
