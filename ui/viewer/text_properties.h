#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "ui/dialogs/text_properties_data.h"

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::viewer {

class TextLayer;
struct AnnotationView;
struct TextCursor;

// The font facts the viewer hands to the text properties dialog, for the selected text (or the character at
// the caret) or for one annotation, and the ANNOTATION_TEXT_PROPERTIES payloads it sends back when the dialog
// is closed with its Close button. The record is the dialog's own.
using TextProperties = dialogs::TextPropertiesData;

// Facts of the selection (trimmed of white space) or of the caret's character, from the text of the caret's
// page (`layer`, read beforehand the way every text action reads it); nothing without a caret, for a layer of
// another page, or without any content.
std::optional<TextProperties> selection_text_properties(const TextCursor& cursor, const TextLayer& layer);
// Facts of an annotation's text.
TextProperties annotation_text_properties(const AnnotationView& view);
// 0 thin, 1 light, 3 medium, 4 semibold, 5 bold, 6 black, else 2, from the family's name.
int weight_for_family(const QString& family);

// The payload for the selection ("id" -1, with "style_variant" and "weight").
QVariantMap selection_payload(const TextProperties& data);
// The payload for an annotation.
QVariantMap annotation_payload(int id, const TextProperties& data);

}  // namespace pelmar::ui::viewer
