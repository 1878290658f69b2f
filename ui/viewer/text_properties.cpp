/*
 * Fills the dialog's record from one of two sources, a character range of a page's text layer or
 * an annotation's view, and flattens a record into the key and value map a command carries.
 * Nothing here keeps state or changes the document: the functions read their arguments and return
 * new values. Both sources replace a missing family, a missing size and an invalid colour with the
 * same defaults (Helvetica, 12, black). The selection's payload is the annotation's payload with
 * two more entries, so a key added to the latter reaches both.
 */
#include "ui/viewer/text_properties.h"

#include <QCoreApplication>
#include <QFontDatabase>

#include <cmath>

#include "handlers/payload_keys.h"
#include "ui/viewer/annotation_view.h"
#include "ui/viewer/text_cursor.h"
#include "handlers/text_layer.h"

namespace pelmar::ui::viewer {

namespace {

// HexRgb gives "#rrggbb", so pure red becomes "#ff0000" and an alpha value is lost in the payload.
QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// The dialog's controls the engine cannot write into a text box, with what the user is told on each.
QMap<dialogs::TextControl, QString> withheld_for_text_boxes() {
    using dialogs::TextControl;
    // The table is built once, so it holds the untranslated texts: QT_TRANSLATE_NOOP only marks
    // them for extraction. Its context must stay the one passed to translate() below, or the
    // lookup finds no translation.
    static const struct {
        TextControl control;
        const char* reason;
    } kWithheld[] = {
        {TextControl::CharacterSpacing,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a text box's character spacing into the file")},
        {TextControl::WordSpacing,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a text box's word spacing into the file")},
        {TextControl::HorizontalScaling,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a text box's scaling into the file")},
        {TextControl::Stroke,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a stroke of a text box's letters into the file")},
        {TextControl::StrokeWidth,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a stroke of a text box's letters into the file")},
        {TextControl::BaselineOffset,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a text box's baseline offset into the file")},
        {TextControl::Weight,
         QT_TRANSLATE_NOOP("TextProperties",
                           "A text box's text is written regular or bold only: choose Bold under Style")},
        {TextControl::Alignment,
         QT_TRANSLATE_NOOP("TextProperties",
                           "The PDF engine cannot write a text box's alignment into the file")},
        {TextControl::Border,
         QT_TRANSLATE_NOOP("TextProperties", "The PDF engine cannot change a text box's border in the file")},
    };
    QMap<TextControl, QString> out;
    // Translating on each call makes the reasons follow a translator installed after the table was
    // built.
    for (const auto& w : kWithheld)
        out.insert(w.control, QCoreApplication::translate("TextProperties", w.reason));
    return out;
}

}  // namespace

// The first match wins, so the longer names must come before the ones they contain: "Inter
// SemiBold" gives 4, but would give 5 if plain "bold" were tested first. "ExtraLight" likewise
// falls under "light" and gives 1.
int weight_for_family(const QString& family) {
    const QString f = family.toLower();
    if (f.contains(u"thin")) return 0;
    if (f.contains(u"light")) return 1;
    if (f.contains(u"medium")) return 3;
    if (f.contains(u"semibold") || f.contains(u"semi-bold") || f.contains(u"demibold")) return 4;
    if (f.contains(u"bold")) return 5;
    if (f.contains(u"black") || f.contains(u"heavy")) return 6;
    return 2;
}

std::optional<TextProperties> selection_text_properties(const TextCursor& cursor, const TextLayer& layer) {
    // The cursor's indexes count characters of its own page and would pick unrelated text in
    // another page's layer.
    if (!cursor.has_caret() || layer.page() != cursor.page) return std::nullopt;
    const bool selection = cursor.has_selection();
    int start = selection ? cursor.start_index() : cursor.position;
    int count = selection ? cursor.selection_count() : 1;
    if (layer.char_count() == 0) return std::nullopt;
    // A caret behind the last character describes that character: with 10 characters, position 10
    // becomes 9.
    if (start >= layer.char_count()) start = layer.char_count() - 1;

    TextProperties p;
    const QString& text = layer.full_text();
    if (selection) {
        // Trims both ends while keeping start and count in step. In "go now ", a selection with
        // start 2 and count 5 becomes start 3 and count 4, then count 3, which is "now". The size
        // checks keep at() within the text.
        while (count > 0 && start < text.size() && text.at(start).isSpace()) {
            ++start;
            --count;
        }
        while (count > 0 && start + count - 1 < text.size() && text.at(start + count - 1).isSpace()) --count;
        if (count > 0) {
            p.content = layer.text_in_range(start, count);
        } else {
            count = 1;
            p.content = layer.text_in_range(start, 1);
        }
    } else {
        p.content = layer.text_in_range(start, 1);
    }
    if (p.content.isEmpty()) return std::nullopt;
    p.char_start = start;
    p.char_count = count;

    // The first character of the trimmed range speaks for all of it, so a selection of mixed
    // styles shows only that character's font, size, style and colour.
    const QString family = layer.char_font_family(start);
    p.font_family = family.isEmpty() ? QStringLiteral("Helvetica") : family;
    p.document_font = p.editing_font = p.font_family;
    const double size = layer.char_font_size(start);
    // Rounds to whole points: 11.5 gives 12 and 10.4 gives 10.
    p.font_size = size > 0 ? int(std::lround(size)) : 12;
    p.system_font_available = QFontDatabase::families().contains(p.font_family, Qt::CaseInsensitive);
    p.subset = true;
    p.bold = layer.char_is_bold(start);
    p.italic = layer.char_is_italic(start);
    p.style_variant = p.bold && p.italic ? 3 : p.bold ? 1 : p.italic ? 2 : 0;
    // Taken from the family's name alone, apart from the bold flag: a bold character whose family
    // is "Helvetica" has style variant 1 and weight 2.
    p.weight = weight_for_family(p.font_family);
    const QColor color = layer.char_color(start);
    p.text_color = p.fill_color = p.stroke_color = color.isValid() ? color : QColor(Qt::black);
    return p;
}

TextProperties annotation_text_properties(const AnnotationView& v) {
    TextProperties p;
    p.content = v.contents;
    // An annotation has no range in the page's text, which -1 and 0 stand for.
    p.char_start = -1;
    p.char_count = 0;
    p.font_family = v.font_family.isEmpty() ? QStringLiteral("Helvetica") : v.font_family;
    p.document_font = p.editing_font = p.font_family;
    p.font_size = v.font_size >= 1 ? v.font_size : 12;
    p.subset = true;
    p.bold = v.bold;
    p.italic = v.italic;
    p.text_color = v.color.isValid() ? v.color : QColor(Qt::black);
    // The dialog's fill colour is the colour the text is filled with: for an annotation, its text colour.
    p.fill_color = p.text_color;
    // Fixed values, not read from the annotation; the controls for both are among the withheld
    // ones.
    p.stroke_color = QColor(0xff, 0x00, 0x00);
    p.stroke_width = 1.0;
    // What a save keeps of a text box's text is its default appearance (font, size, style and colour, which
    // the engine writes); every other value of the dialog would show in it and be gone from the saved file.
    p.unavailable = withheld_for_text_boxes();
    return p;
}

QVariantMap annotation_payload(int id, const TextProperties& data) {
    return {{payload_keys::kId, id},
            {QStringLiteral("font_family"), data.font_family},
            {QStringLiteral("font_size"), data.font_size},
            {QStringLiteral("text_color"), hex(data.text_color)},
            {QStringLiteral("fill_color"), hex(data.fill_color)},
            {QStringLiteral("bold"), data.bold},
            {QStringLiteral("italic"), data.italic},
            {QStringLiteral("alignment"), data.alignment},
            {QStringLiteral("has_border"), data.has_border}};
}

QVariantMap selection_payload(const TextProperties& data) {
    // The id -1 marks the page's selection instead of an annotation.
    QVariantMap payload = annotation_payload(-1, data);
    payload.insert(QStringLiteral("style_variant"), data.style_variant);
    payload.insert(QStringLiteral("weight"), data.weight);
    return payload;
}

}  // namespace pelmar::ui::viewer
