#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::viewer {

class TextLayerManager;
struct AnnotationView;
struct TextCursor;

// The font facts the viewer hands to the text properties dialog, for the selected text (or the character at
// the caret) or for one annotation, and the ANNOTATION_TEXT_PROPERTIES payloads it sends back when the dialog
// is closed with its Close button. Field meanings and defaults follow the dialog's record, which the dialog
// fills from this one. Plain value.
struct TextProperties {
    QString content;
    int start = -1;  // first character; -1 for an annotation
    int count = 0;
    QString font_family = QStringLiteral("Helvetica");
    QString original_font;
    QString editing_font;
    int font_size = 12;
    bool system_font_available = false;
    bool embed = false;
    bool subset = true;
    int style = 0;   // 0 regular, 1 bold, 2 italic, 3 bold italic
    int weight = 2;  // 0 thin .. 6 black
    bool bold = false;
    bool italic = false;
    QColor text_color{Qt::black};
    QColor fill_color{Qt::black};
    QColor stroke_color{Qt::black};
    double char_spacing = 0;
    double word_spacing = 0;
    double horizontal_scaling = 100;
    double stroke_width = 0;
    double baseline_offset = 0;
    int alignment = 0;  // 0 left, 1 center, 2 right, 3 justify
    bool border = false;

    // Facts of the selection (trimmed of white space) or of the caret's character; nothing without a caret,
    // a layer for its page, or any content.
    static std::optional<TextProperties> for_selection(const TextCursor& cursor, TextLayerManager* layers);
    // Facts of an annotation's text.
    static TextProperties for_annotation(const AnnotationView& view);
    // 0 thin, 1 light, 3 medium, 4 semibold, 5 bold, 6 black, else 2, from the family's name.
    static int weight_for_family(const QString& family);

    // The payload for the selection ("id" -1, with "style_variant" and "weight").
    QVariantMap selection_payload() const;
    // The payload for an annotation.
    QVariantMap annotation_payload(int id) const;
};

}  // namespace pelmar::ui::viewer
