/*
 * Edits a copy of the text record in data_ and hands it back whole when the Close button is
 * clicked. build() creates the tabs; the Text tab holds the editing controls. These are filled
 * from data_ before their signals are connected, so filling them writes nothing back, while later
 * edits go into data_ at once. withhold_unavailable() then disables the controls whose value the
 * caller cannot keep. No edit is reported before Close, and data_ must outlive the controls'
 * handlers, which refer to it.
 */
#include "ui/dialogs/text_properties_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace pelmar::ui::dialogs {

namespace {

// One editable value combo: the entries with their numbers as item data, the record's value as the shown
// text, and a parser that turns typed text into a value (nothing when it does not parse).
struct ValueCombo {
    // Presets in list order; a typed value need not be among them.
    QList<double> entries;
    // Its output must be readable by parse. Choosing a preset only changes the edit text, and the
    // value is taken from that text again.
    std::function<QString(double)> text_of;
    // Shown even when it is not one of the presets.
    double initial;
    std::function<std::optional<double>(QString)> parse;
    // Called only with a value that parse has accepted.
    std::function<void(double)> store;
};

QComboBox* make_value_combo(QWidget* owner, const ValueCombo& spec) {
    auto* combo = new QComboBox(owner);
    combo->setEditable(true);
    // Otherwise pressing Return would add the typed text to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (double v : spec.entries) combo->addItem(spec.text_of(v), v);
    // Set before the connection, so a rounded display does not change the record: a horizontal
    // scaling of 97.5 shows as "97%" and stays 97.5 until the user edits it.
    combo->setEditText(spec.text_of(spec.initial));
    // The spec is copied into the handler because callers pass a temporary. The handler runs on
    // every keystroke: typing 14 as a font size stores 1 and then 14. Text that does not parse is
    // skipped, so "1x" leaves 1 stored.
    QObject::connect(combo, &QComboBox::editTextChanged, owner, [spec](const QString& text) {
        if (const std::optional<double> v = spec.parse(text)) spec.store(*v);
    });
    return combo;
}

std::optional<double> to_double(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

QString without(QString text, const QString& unit) {
    // The unit must match exactly, including its blank: with " pt", "12 pt" becomes "12" while
    // "12pt" stays as it is and then fails to parse as a number.
    return text.remove(unit, Qt::CaseSensitive);
}

QString fixed(double v, int decimals) {
    // Pads with zeros: 0.5 with two decimals gives "0.50".
    return QString::number(v, 'f', decimals);
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QComboBox* choice_combo(const QStringList& items, int current) {
    auto* combo = new QComboBox;
    // The position in the list is the value that goes into the record, so the order of the items
    // must follow the numbering in TextPropertiesData. For the weight, 5 is Bold.
    for (int i = 0; i < items.size(); ++i) combo->addItem(items.at(i), i);
    combo->setCurrentIndex(current);
    return combo;
}

void add_stretch_tab(QWidget* tab, QLabel* label) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(label);
    // Takes up the spare height, so the label stays at the top.
    layout->addStretch();
}

}  // namespace

TextPropertiesDialog::TextPropertiesDialog(const TextPropertiesData& data, QWidget* parent)
    : QDialog(parent), data_(data) {
    setWindowTitle(tr("TouchUp Properties"));
    setModal(true);
    setMinimumWidth(620);
    setMinimumHeight(400);
    // Reads data_, which the initialiser list has already copied from the caller's record.
    build();
}

int open_text_properties(const TextPropertiesData& data, QWidget* parent,
                         const std::function<void(const TextPropertiesData&)>& on_changed) {
    auto* dialog = new TextPropertiesDialog(data, parent);
    // The dialog is deleted as exec() ends, so it must not be used after that; only the result
    // code is returned.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Connected before exec(), which blocks until the dialog closes. An empty std::function would
    // throw when called, so it is not connected.
    if (on_changed) QObject::connect(dialog, &TextPropertiesDialog::properties_changed, dialog, on_changed);
    return dialog->exec();
}

void TextPropertiesDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* tabs = new QTabWidget;
    tabs->setDocumentMode(true);
    auto* content = new QWidget;
    auto* tag = new QWidget;
    auto* text = new QWidget;
    auto* color = new QWidget;
    build_content_tab(content);
    build_tag_tab(tag);
    build_text_tab(text);
    build_color_tab(color);
    tabs->addTab(content, tr("Content"));
    tabs->addTab(tag, tr("Tag"));
    tabs->addTab(text, tr("Text"));
    tabs->addTab(color, tr("Color"));
    // The dialog opens on the Text tab although it is the third one.
    tabs->setCurrentWidget(text);
    layout->addWidget(tabs);
    // Must follow build_text_tab(): before it the control pointers are still null, and every
    // reason would be skipped.
    withhold_unavailable();

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal);
    // The Close button has the reject role, so the box would announce it as rejected(). That
    // signal is left unconnected and the click is handled directly.
    QPushButton* close = box->button(QDialogButtonBox::Close);
    // Close reports the edits; Escape and the window's close box reach reject() and report nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        // Emitted before accept(), so directly connected receivers get the record while the dialog
        // is still open.
        emit properties_changed(data_);
        accept();
    });
    layout->addWidget(box);
}

void TextPropertiesDialog::withhold_unavailable() {
    // A new TextControl value needs a row here, or its reason has no effect on the dialog.
    const std::pair<TextControl, QWidget*> controls[] = {
        {TextControl::CharacterSpacing, char_spacing_},
        {TextControl::WordSpacing, word_spacing_},
        {TextControl::HorizontalScaling, horizontal_scaling_},
        {TextControl::Stroke, stroke_button_},
        {TextControl::StrokeWidth, stroke_width_},
        {TextControl::BaselineOffset, baseline_offset_},
        {TextControl::Weight, weight_},
        {TextControl::Alignment, alignment_},
        {TextControl::Border, border_}};
    // A value nothing would keep is not offered: its control stays visible, disabled, with the reason.
    for (const auto& [control, widget] : controls) {
        // A control missing from the map yields an empty string, so a missing and an empty reason
        // both leave the control enabled.
        const QString reason = data_.unavailable.value(control);
        if (reason.isEmpty() || !widget) continue;
        widget->setEnabled(false);
        // On the stroke button this replaces the colour name that update_color_button() set as its
        // tooltip.
        widget->setToolTip(reason);
    }
}

void TextPropertiesDialog::build_content_tab(QWidget* tab) {
    // Text from the document is shown as it is, never read as markup.
    auto* label = new QLabel(tr("Content: %1").arg(data_.content));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    add_stretch_tab(tab, label);
}

void TextPropertiesDialog::build_tag_tab(QWidget* tab) {
    add_stretch_tab(tab, new QLabel(tr("Tag information not available.")));
}

void TextPropertiesDialog::build_color_tab(QWidget* tab) {
    add_stretch_tab(tab, new QLabel(tr("Color picker coming soon.")));
}

void TextPropertiesDialog::build_text_tab(QWidget* tab) {
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // The three builders share one grid with fixed row numbers: fonts in 0 to 3, values in 4 to 7,
    // then a separator in 8 and the choices in 9 and 10. Row 11 takes the spare height. An added
    // row means shifting the numbers below it.
    build_font_rows(grid);
    build_value_rows(grid);
    build_choice_rows(grid);
    grid->setRowStretch(11, 1);
}

void TextPropertiesDialog::build_font_rows(QGridLayout* grid) {
    font_family_ = new QComboBox;
    font_family_->setObjectName(QStringLiteral("font_family"));
    font_family_->setMinimumWidth(400);
    const QStringList families = QFontDatabase::families();
    font_family_->addItems(families);
    // A family that is not installed goes to the top of the list, so the document's font can still
    // be shown and kept.
    if (!data_.font_family.isEmpty() && !families.contains(data_.font_family, Qt::CaseInsensitive))
        font_family_->insertItem(0, data_.font_family);
    const int current = font_family_->findText(data_.font_family, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0) font_family_->setCurrentIndex(current);
    // Made editable after the selection, so the edit line starts with the selected family; the
    // connection comes later still, so none of this reaches data_.
    font_family_->setEditable(true);
    font_family_->setInsertPolicy(QComboBox::NoInsert);
    connect(font_family_, &QComboBox::editTextChanged, this, &TextPropertiesDialog::on_font_family_changed);
    grid->addWidget(caption(tr("Font:")), 0, 0);
    grid->addWidget(font_family_, 0, 1, 1, 3);

    // Both labels fall back to the font family when the record gives no text of its own. Later
    // this one stays as it is, while the editing font follows the combo box.
    document_font_ = new QLabel(data_.document_font.isEmpty() ? data_.font_family : data_.document_font);
    editing_font_ = new QLabel(data_.editing_font.isEmpty() ? data_.font_family : data_.editing_font);
    editing_font_->setObjectName(QStringLiteral("editing_font"));
    // Font names come from outside the program, so they must not be read as markup.
    document_font_->setTextFormat(Qt::PlainText);
    editing_font_->setTextFormat(Qt::PlainText);
    grid->addWidget(caption(tr("Original Font:")), 1, 0);
    grid->addWidget(document_font_, 1, 1, 1, 3);
    grid->addWidget(caption(tr("Editing Font:")), 2, 0);
    grid->addWidget(editing_font_, 2, 1, 1, 3);

    permissions_ = new QLabel(data_.system_font_available ? tr("System font available")
                                                          : tr("No system font available"));
    embed_ = new QCheckBox(tr("Embed"));
    embed_->setChecked(data_.embedded);
    // Shown for information only: neither this box nor the next can be toggled, and the record
    // keeps its values.
    embed_->setEnabled(false);
    subset_ = new QCheckBox(tr("Subset"));
    subset_->setChecked(data_.subset);
    subset_->setEnabled(false);
    auto* flags = new QHBoxLayout;
    flags->setSpacing(12);
    flags->addWidget(embed_);
    flags->addWidget(subset_);
    flags->addStretch();
    grid->addWidget(caption(tr("Permissions:")), 3, 0);
    grid->addWidget(permissions_, 3, 1);
    grid->addLayout(flags, 3, 2, 1, 2);
}

void TextPropertiesDialog::build_value_rows(QGridLayout* grid) {
    const auto pt = [](int decimals) {
        // The number of decimals is captured by copy, because the returned function outlives this
        // call. pt(2) turns 0.5 into "0.50 pt".
        return [decimals](double v) { return QStringLiteral("%1 pt").arg(fixed(v, decimals)); };
    };
    const auto plain = [](double v) { return fixed(v, 2); };
    // The store functions keep a reference to the member itself, not to this local name, so they
    // remain valid after this method returns. A local copy in its place would be gone by the first
    // edit.
    TextPropertiesData& d = data_;

    font_size_ = make_value_combo(
        this, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72, 96},
               [](double v) { return QStringLiteral("%1 pt").arg(int(v)); },
               double(d.font_size),
               [](QString t) -> std::optional<double> {
                   bool ok = false;
                   const int v = without(t, QStringLiteral(" pt")).toInt(&ok, 10);
                   // Only whole sizes above 0 count: "12 pt" gives 12, while "0 pt" and "10.5 pt"
                   // are ignored and the last accepted size stays.
                   return ok && v > 0 ? std::optional<double>(v) : std::nullopt;
               },
               [&d](double v) { d.font_size = int(v); }});
    // Spacing is shown without a unit, so the text goes to to_double() with nothing stripped.
    // Negative values are accepted, as the presets show.
    char_spacing_ = make_value_combo(
        this,
        {{-0.05, -0.02, -0.01, 0, 0.01, 0.02, 0.05, 0.1}, plain, d.char_spacing, to_double, [&d](double v) {
             d.char_spacing = v;
         }});
    word_spacing_ = make_value_combo(
        this, {{-1, -0.5, 0, 0.5, 1, 1.5, 2}, plain, d.word_spacing, to_double, [&d](double v) {
                   d.word_spacing = v;
               }});
    // A new width does not touch has_stroke, which is set only when a stroke colour is picked.
    stroke_width_ =
        make_value_combo(this, {{0, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4},
                                pt(2),
                                d.stroke_width,
                                [](QString t) { return to_double(without(t, QStringLiteral(" pt"))); },
                                [&d](double v) { d.stroke_width = v; }});
    // The shown text drops the fraction, but the parser keeps it: a typed "97.5%" is stored as
    // 97.5.
    horizontal_scaling_ =
        make_value_combo(this, {{25, 50, 75, 80, 90, 95, 100, 105, 110, 120, 125, 150, 175, 200, 250},
                                [](double v) { return QStringLiteral("%1%").arg(int(v)); },
                                d.horizontal_scaling,
                                [](QString t) { return to_double(without(t, QStringLiteral("%"))); },
                                [&d](double v) { d.horizontal_scaling = v; }});
    baseline_offset_ =
        make_value_combo(this, {{-2, -1, -0.5, 0, 0.5, 1, 2},
                                pt(1),
                                d.baseline_offset,
                                [](QString t) { return to_double(without(t, QStringLiteral(" pt"))); },
                                [&d](double v) { d.baseline_offset = v; }});
    font_size_->setObjectName(QStringLiteral("font_size"));
    char_spacing_->setObjectName(QStringLiteral("char_spacing"));
    word_spacing_->setObjectName(QStringLiteral("word_spacing"));
    stroke_width_->setObjectName(QStringLiteral("stroke_width"));
    horizontal_scaling_->setObjectName(QStringLiteral("horizontal_scaling"));
    baseline_offset_->setObjectName(QStringLiteral("baseline_offset"));

    fill_button_ = new QPushButton;
    stroke_button_ = new QPushButton;
    fill_button_->setObjectName(QStringLiteral("fill_button"));
    stroke_button_->setObjectName(QStringLiteral("stroke_button"));
    // The size must be fixed before the swatches are painted, since update_color_button() takes
    // the picture's size from the button.
    for (QPushButton* b : {fill_button_, stroke_button_}) b->setFixedSize(60, 22);
    update_color_button(fill_button_, d.fill_color);
    update_color_button(stroke_button_, d.stroke_color);
    connect(fill_button_, &QPushButton::clicked, this, &TextPropertiesDialog::on_fill_color_clicked);
    connect(stroke_button_, &QPushButton::clicked, this, &TextPropertiesDialog::on_stroke_color_clicked);

    const struct {
        const QString left;
        QComboBox* left_combo;
        const QString right;
        // A plain QWidget, because the right column mixes buttons and combo boxes.
        QWidget* right_widget;
    } rows[] = {{tr("Font Size:"), font_size_, tr("Fill:"), fill_button_},
                {tr("Character Spacing:"), char_spacing_, tr("Stroke:"), stroke_button_},
                {tr("Word Spacing:"), word_spacing_, tr("Stroke Width:"), stroke_width_},
                {tr("Horizontal Scaling:"), horizontal_scaling_, tr("Baseline Offset:"), baseline_offset_}};
    // The font rows end at 3. The loop fills 4 to 7, and build_choice_rows() relies on 8 being
    // free.
    int row = 4;
    for (const auto& r : rows) {
        grid->addWidget(caption(r.left), row, 0);
        grid->addWidget(r.left_combo, row, 1);
        grid->addWidget(caption(r.right), row, 2);
        grid->addWidget(r.right_widget, row, 3, Qt::AlignLeft);
        ++row;
    }
}

void TextPropertiesDialog::build_choice_rows(QGridLayout* grid) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 8, 0, 1, 4);

    style_ = choice_combo({tr("Regular"), tr("Bold"), tr("Italic"), tr("Bold Italic")}, data_.style_variant);
    style_->setObjectName(QStringLiteral("style"));
    weight_ = choice_combo(
        {tr("Thin"), tr("Light"), tr("Regular"), tr("Medium"), tr("SemiBold"), tr("Bold"), tr("Black")},
        data_.weight);
    weight_->setObjectName(QStringLiteral("weight"));
    alignment_ = choice_combo({tr("Left"), tr("Center"), tr("Right"), tr("Justify")}, data_.alignment);
    // Connected after the stored style is selected, so opening the dialog does not recompute bold
    // and italic; they change only when the user picks another style.
    connect(style_, &QComboBox::currentIndexChanged, this, &TextPropertiesDialog::on_style_changed);
    connect(weight_, &QComboBox::currentIndexChanged, this, &TextPropertiesDialog::on_weight_changed);
    alignment_->setObjectName(QStringLiteral("alignment"));
    connect(alignment_, &QComboBox::currentIndexChanged, this,
            [this](int index) { data_.alignment = index; });
    grid->addWidget(caption(tr("Style:")), 9, 0);
    grid->addWidget(style_, 9, 1);
    grid->addWidget(caption(tr("Weight:")), 9, 2);
    grid->addWidget(weight_, 9, 3, Qt::AlignLeft);

    border_ = new QCheckBox(tr("Show border"));
    border_->setObjectName(QStringLiteral("border"));
    border_->setChecked(data_.has_border);
    connect(border_, &QCheckBox::toggled, this, [this](bool on) { data_.has_border = on; });
    grid->addWidget(caption(tr("Align:")), 10, 0);
    grid->addWidget(alignment_, 10, 1);
    grid->addWidget(border_, 10, 2, 1, 2, Qt::AlignLeft);
}

void TextPropertiesDialog::on_font_family_changed(const QString& text) {
    // Runs on every keystroke, so a half-typed or empty name is stored as well.
    data_.font_family = text;
    if (editing_font_) editing_font_->setText(text);
}

void TextPropertiesDialog::on_font_size_changed(int size) {
    data_.font_size = size;
}

void TextPropertiesDialog::on_style_changed(int index) {
    data_.style_variant = index;
    if (index < 0 || index > 3) return;
    // Style 1 sets bold alone, 2 italic alone and 3 both; 0 clears the two flags.
    data_.bold = index == 1 || index == 3;
    data_.italic = index == 2 || index == 3;
}

void TextPropertiesDialog::on_weight_changed(int index) {
    // Weight is kept apart from the style: choosing 5 (Bold) here leaves data_.bold as it is.
    data_.weight = index;
}

bool TextPropertiesDialog::pick_color(QColor& colour, const QString& title) {
    const QColor chosen = QColorDialog::getColor(colour, this, title);
    // A cancelled colour dialog returns an invalid colour. The caller's colour then stays as it
    // was, and false tells the caller to skip its follow-up steps.
    if (!chosen.isValid()) return false;
    colour = chosen;
    return true;
}

void TextPropertiesDialog::on_text_color_clicked() {
    pick_color(data_.text_color, tr("Text Color"));
}

void TextPropertiesDialog::on_fill_color_clicked() {
    // The swatch is repainted only when a colour was really chosen.
    if (pick_color(data_.fill_color, tr("Fill Color"))) update_color_button(fill_button_, data_.fill_color);
}

void TextPropertiesDialog::on_stroke_color_clicked() {
    if (!pick_color(data_.stroke_color, tr("Stroke Color"))) return;
    // Confirming the colour already shown counts as a choice too, so even the default black can be
    // turned into a wanted stroke.
    data_.has_stroke = true;
    update_color_button(stroke_button_, data_.stroke_color);
}

void TextPropertiesDialog::update_color_button(QPushButton* button, const QColor& colour) {
    if (!button) return;
    // The picture covers the whole button: 60 by 22 pixels for the two colour buttons.
    QPixmap swatch(button->size());
    swatch.fill(colour);
    QPainter painter(&swatch);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the given width and
    // height. Passing 59 and 21 for a 60 by 22 picture keeps the black frame inside it.
    painter.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    // Painting has to be finished before the picture is handed to the icon.
    painter.end();
    button->setIcon(QIcon(swatch));
    // Without this the icon would be scaled down to the style's usual icon size.
    button->setIconSize(swatch.size());
    // The tooltip gives the colour as hex text, for example "#ff0000" for pure red.
    button->setToolTip(colour.name(QColor::HexRgb));
}

}  // namespace pelmar::ui::dialogs
