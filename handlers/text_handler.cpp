/*
 * Answers text commands for the tab each one resolves to. on_signal() builds one TabDocument and
 * hands it down, so the bridge, page and signals of a command all refer to the same tab. Style
 * commands, found by table or id range, are only announced as a property change for a text box,
 * while ANNOTATION_TEXT_PROPERTIES writes through the bridge before it announces. Extract, copy
 * and select-all work on a page and do not mark the document modified. The remaining commands just
 * return values to the caller.
 */
#include "handlers/text_handler.h"

#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/tab_document.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {
namespace {

// One text-box style command: the payload key it reads, its default, and the property key it announces.
struct StyleSetter {
    CommandId id;
    const char* payload_key;
    // Used when the payload key is missing; its type is also the type the announced value gets.
    QVariant fallback;
    const char* property;
};

// Returns a row of the static table, so the pointer stays valid, or null when `id` is not in it;
// on_signal() uses that null to tell style commands from the rest.
const StyleSetter* setter_for(CommandId id) {
    static const StyleSetter setters[] = {
        {cmd::TEXT_FONT, "font", QStringLiteral("Helvetica"), "font_family"},
        {cmd::TEXT_SIZE, "size", 12, "font_size"},
        {cmd::TEXT_BOLD, "bold", false, "bold"},
        {cmd::TEXT_ITALIC, "italic", false, "italic"},
        {cmd::TEXT_UNDERLINE, "underline", false, "underline"},
        {cmd::TEXT_COLOR, "color", QStringLiteral("#000000"), "text_color"},
        {cmd::TEXT_BG_COLOR, "color", QStringLiteral("#FFFF00"), "fill_color"},
    };
    for (const StyleSetter& s : setters) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

// Needs the alignment ids to be one unbroken run from TEXT_ALIGN_L to TEXT_ALIGN_J; handle_style()
// relies on the same run when it subtracts.
bool is_alignment(CommandId id) {
    return id >= cmd::TEXT_ALIGN_L && id <= cmd::TEXT_ALIGN_J;
}

// The colour a text names, or `fallback` when it names none.
QColor colour_or(const QString& text, const QColor& fallback) {
    const QColor c = QColor::fromString(text);
    return c.isValid() ? c : fallback;
}

}  // namespace

TextHandler::TextHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {
    // Makes the type known to Qt's meta-type system, which queued delivery of
    // text_properties_changed uses to copy its argument.
    qRegisterMetaType<TextProperties>();
}

QString TextHandler::name() const {
    return QStringLiteral("TextHandler");
}

HandlerResult TextHandler::on_signal(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (setter_for(s.id) || is_alignment(s.id)) return handle_style(s, doc);
    switch (s.id) {
        case cmd::EDIT_SELECT_ALL:
            return handle_select_all(s, doc);
        case cmd::EDIT_COPY_TEXT:
        case cmd::TEXT_COPY:
            return handle_copy(s, doc);
        case cmd::TEXT_OCR:
            return ok_result({{QStringLiteral("delegate"), QStringLiteral("ocr")}});
        case cmd::TEXT_EXTRACT:
            return handle_extract(s, doc);
        case cmd::TEXT_WRAP:
            return ok_result({{QStringLiteral("on"), s.payload.value(QStringLiteral("on"), true).toBool()}});
        case cmd::TEXT_ROTATE:
            return ok_result(
                {{QStringLiteral("degrees"), s.payload.value(QStringLiteral("degrees"), 90).toInt()}});
        case cmd::ANNOTATION_TEXT_PROPERTIES:
            return handle_annot_properties(s, doc);
        default:
            return ok_result();
    }
}

// A missing or negative page means the tab's current page, which is 0 without a state store.
// handle_extract() checks the range after calling this.
int TextHandler::chosen_page(const Signal& s, const TabDocument& doc) const {
    const int page = s.payload.value(QStringLiteral("page"), -1).toInt();
    return page < 0 ? doc.current_page() : page;
}

HandlerResult TextHandler::handle_extract(const Signal& s, const TabDocument& doc) {
    if (!doc.has_document()) {
        emit text_error(QStringLiteral("No document open"), doc.tab());
        return error_result(QStringLiteral("No document"));
    }
    const int page = chosen_page(s, doc);
    // Pages count from 0: in a document of 5 pages, 4 passes and 5 is refused.
    if (page < 0 || page >= doc.page_count()) {
        emit text_error(QStringLiteral("Page out of range"), doc.tab());
        return error_result(QStringLiteral("Page out of range"));
    }
    const QString text = doc.bridge()->extract_text(page);
    // The count is in UTF-16 code units, so a character stored as a surrogate pair counts as 2.
    emit text_extracted(page, text, int(text.size()), doc.tab());
    return ok_result({{QStringLiteral("page"), page},
                      {QStringLiteral("text"), text},
                      {QStringLiteral("char_count"), int(text.size())}});
}

HandlerResult TextHandler::handle_copy(const Signal& s, const TabDocument& doc) {
    QString text = s.payload.value(QStringLiteral("text")).toString();
    // Text in the payload wins and needs no document; without it the whole page's text is taken.
    if (text.isEmpty() && doc.has_document()) text = doc.bridge()->extract_text(chosen_page(s, doc));
    if (text.isEmpty()) {
        emit text_error(QStringLiteral("No text to copy"), doc.tab());
        return error_result(QStringLiteral("No text"));
    }
    const int n = int(text.size());
    // The clipboard is not touched here; the text leaves through this signal.
    emit text_copied(text, n, doc.tab());
    emit selection_changed(n, doc.tab());
    return ok_result({{QStringLiteral("char_count"), n}});
}

HandlerResult TextHandler::handle_select_all(const Signal& s, const TabDocument& doc) {
    if (!doc.has_document()) return error_result(QStringLiteral("No document"));
    const int page = chosen_page(s, doc);
    emit select_all_requested(page, doc.tab());
    return ok_result({{QStringLiteral("page"), page}});
}

HandlerResult TextHandler::handle_style(const Signal& s, const TabDocument& doc) {
    const int id = s.payload.value(QStringLiteral("id"), -1).toInt();
    if (id < 0) return error_result(QStringLiteral("Invalid id"));
    QString key;
    QVariant value;
    if (const StyleSetter* setter = setter_for(s.id)) {
        key = QString::fromLatin1(setter->property);
        value = s.payload.value(QString::fromLatin1(setter->payload_key), setter->fallback);
        // Converts to the fallback's type so that receivers get one type per property: a size sent
        // as the string "14" goes out as the int 14.
        value.convert(setter->fallback.metaType());
    } else {
        key = QStringLiteral("alignment");
        // Counted from the left alignment's id, so left is 0.
        value = int(s.id - cmd::TEXT_ALIGN_L);
    }
    emit text_property_changed(id, key, value, doc.tab());
    return ok_result({{QStringLiteral("id"), id}, {key, value}});
}

HandlerResult TextHandler::handle_annot_properties(const Signal& s, const TabDocument& doc) {
    const QVariantMap& p = s.payload;
    TextProperties props;
    // Keys left out do not keep the text box's present style: id, font and size take the defaults
    // of TextProperties, and a missing flag reads as false.
    props.id = p.value(QStringLiteral("id"), props.id).toInt();
    props.font_family = p.value(QStringLiteral("font_family"), props.font_family).toString();
    props.font_size = p.value(QStringLiteral("font_size"), props.font_size).toInt();
    props.bold = p.value(QStringLiteral("bold")).toBool();
    props.italic = p.value(QStringLiteral("italic")).toBool();
    props.underline = p.value(QStringLiteral("underline")).toBool();
    props.alignment = p.value(QStringLiteral("alignment")).toInt();
    props.has_border = p.value(QStringLiteral("has_border")).toBool();
    // There are two fallbacks: the string covers a missing key, the QColor a text that names no
    // colour.
    props.text_color = colour_or(p.value(QStringLiteral("text_color"), QStringLiteral("#000000")).toString(),
                                 QColor(0, 0, 0));
    props.fill_color = colour_or(p.value(QStringLiteral("fill_color"), QStringLiteral("#FFFF00")).toString(),
                                 QColor(255, 255, 0));
    if (props.id < 0) {
        // The engine cannot restyle the page's own text: say so rather than show a change that is not kept.
        emit text_error(QStringLiteral("The page's own text cannot be restyled"), doc.tab());
        return error_result(QStringLiteral("Invalid annotation id"));
    }
    // The text box is the document's annotation the viewer names by its document id, and its default
    // appearance is written there; only then does the view change, so what is shown is what a save keeps.
    if (!doc.has_document()) {
        return error_result(QStringLiteral("No document"));
    }
    const int page = p.value(payload_keys::kPage, -1).toInt();
    const int named = p.value(payload_keys::kDocumentId, -1).toInt();
    int found = -1;
    // Both id and type must match, so an id that belongs to another kind of annotation leaves
    // `found` at -1.
    for (const Annotation& a : doc.bridge()->get_annotations(page))
        if (a.id == named && a.type == QLatin1String("FreeText")) found = a.id;
    AnnotationChange change;
    change.text_style = TextStyle{props.font_family, double(props.font_size), props.bold, props.italic,
                                  props.text_color};
    // The -1 test runs first, so the bridge is asked to write only to an annotation just found. A
    // missing document id cannot pass, since it reads as -1 itself.
    if (found < 0 || !doc.bridge()->update_annotation(page, found, change)) {
        emit text_error(QStringLiteral("The text box could not be changed in the document"), doc.tab());
        return error_result(QStringLiteral("Not written"));
    }
    // Comes after the failure returns, so a failed write does not mark the tab modified.
    doc.mark_modified();
    emit text_properties_changed(props, doc.tab());
    return ok_result({{QStringLiteral("id"), props.id},
                      {QStringLiteral("font"), props.font_family},
                      {QStringLiteral("size"), props.font_size}});
}

}  // namespace pelmar
