#pragma once

#include <QColor>
#include <QMap>
#include <QString>

namespace pelmar::ui::dialogs {

// The controls of the dialog whose value a caller may be unable to keep for its text.
enum class TextControl {
    CharacterSpacing,
    WordSpacing,
    HorizontalScaling,
    Stroke,
    StrokeWidth,
    BaselineOffset,
    Weight,
    Alignment,
    Border,
};

// The editable properties of one run of text (or of a text annotation), handed by the page viewer to the text
// properties dialog and back. A plain value; the defaults are those of a run with no facts.
struct TextPropertiesData {
    QString content;
    int char_start = -1;  // first character in the page's text; -1 when there is no run (an annotation)
    int char_count = 0;
    QString font_family = QStringLiteral("Helvetica");
    QString document_font;  // shown after "Original Font:"
    QString editing_font;   // shown after "Editing Font:"
    int font_size = 12;
    bool system_font_available = false;
    bool embedded = false;
    bool subset = false;
    int style_variant = 0;  // 0 Regular, 1 Bold, 2 Italic, 3 Bold Italic
    int weight = 2;         // 0 Thin, 1 Light, 2 Regular, 3 Medium, 4 SemiBold, 5 Bold, 6 Black
    bool bold = false;
    bool italic = false;
    QColor text_color{0, 0, 0};
    QColor fill_color{0, 0, 0};
    QColor stroke_color{0, 0, 0};
    bool has_stroke = false;  // set once the user has picked a stroke colour
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double horizontal_scaling = 100.0;  // percent
    double stroke_width = 0.0;
    double baseline_offset = 0.0;
    int alignment = 0;  // 0 Left, 1 Center, 2 Right, 3 Justify
    bool has_border = false;
    // Why a control's value cannot be kept for this text, shown on that control, which is disabled; a control
    // not named here is offered.
    QMap<TextControl, QString> unavailable;

    bool operator==(const TextPropertiesData&) const = default;
};

}  // namespace pelmar::ui::dialogs
