/*
 * Routes text commands by id to two kinds of work: edits of the document and choices for typing.
 * Delete, replace and character input are announced as signals, without this class changing the
 * page itself, and the document is then marked modified. TEXT_EDIT has to come before character
 * input: it stores the page and character index and sets editing_, which handle_insert_char()
 * needs. Font, size, style and colour commands need no document, and a refused value leaves the
 * stored one as it was.
 */
#include "handlers/text_edit_handler.h"

#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {

namespace {

constexpr CommandId kEditUnlisted = 549;  // same as TEXT_EDIT; no table row

const QString kStart = QStringLiteral("start");
const QString kLength = QStringLiteral("length");

HandlerResult not_supported() {
    return error_result(QStringLiteral("Not supported"));
}

}  // namespace

TextEditHandler::TextEditHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString TextEditHandler::name() const {
    return QStringLiteral("text_edit");
}

// handle_style() and handle_color() get the member to change by reference, so one body serves the
// four flags and another the two colours.
HandlerResult TextEditHandler::dispatch(const Signal& s) {
    switch (s.id) {
        case cmd::TEXT_ADD:
            return handle_add(s);
        case cmd::TEXT_EDIT:
        case kEditUnlisted:
            return handle_edit(s);
        case cmd::TEXT_DELETE:
            return handle_delete(s);
        case cmd::TEXT_REPLACE:
            return handle_replace(s);
        case cmd::TEXT_FONT:
            return handle_font(s);
        case cmd::TEXT_SIZE:
            return handle_size(s);
        case cmd::TEXT_BOLD:
            return handle_style(bold_);
        case cmd::TEXT_ITALIC:
            return handle_style(italic_);
        case cmd::TEXT_UNDERLINE:
            return handle_style(underline_);
        case cmd::TEXT_STRIKEOUT:
            return handle_style(strikeout_);
        case cmd::TEXT_COLOR:
            return handle_color(s, foreground_);
        case cmd::TEXT_BG_COLOR:
            return handle_color(s, background_);
        case cmd::TEXT_ALIGN_L:
            return ok_result({{QStringLiteral("align"), QStringLiteral("left")}});
        case cmd::TEXT_ALIGN_C:
            return ok_result({{QStringLiteral("align"), QStringLiteral("center")}});
        case cmd::TEXT_ALIGN_R:
            return ok_result({{QStringLiteral("align"), QStringLiteral("right")}});
        case cmd::TEXT_ALIGN_J:
            return ok_result({{QStringLiteral("align"), QStringLiteral("justify")}});
        case cmd::TEXT_COPY:
            return handle_insert_char(s);
        default:
            return ok_result();
    }
}

bool TextEditHandler::can_edit_text() const {
    return bridge() && bridge()->capabilities().edit;
}

HandlerResult TextEditHandler::handle_add(const Signal& s) {
    if (!has_document()) {
        emit text_edit_error(QStringLiteral("No document open"));
        return no_document();
    }
    if (!can_edit_text()) {
        return not_supported();
    }
    mark_modified();
    return ok_result({{payload_keys::kText, text(s, payload_keys::kText)}});
}

HandlerResult TextEditHandler::handle_edit(const Signal& s) {
    if (!has_document()) {
        emit text_edit_error(QStringLiteral("No document open"));
        return no_document();
    }
    const int requested = s.payload.value(payload_keys::kPage, -1).toInt();
    // A missing page reads as -1 and means the current page; 0 is a page of its own and is kept.
    page_ = requested < 0 ? current_page() : requested;
    char_index_ = s.payload.value(QStringLiteral("char_index"), 0).toInt();
    editing_ = true;
    // Emitted after the members are set, so a directly connected slot that calls edit_page() or
    // edit_char_index() sees the new values.
    emit edit_started(page_, char_index_);
    return ok_result({{payload_keys::kPage, page_}, {QStringLiteral("char_index"), char_index_}});
}

HandlerResult TextEditHandler::handle_delete(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    const int length = s.payload.value(kLength, 1).toInt();
    // A missing length means one character, but a length of 0, a negative one or a non-numeric one
    // is refused before anything is emitted.
    if (length < 1) {
        return error_result(QStringLiteral("Nothing to delete"));
    }
    if (!can_edit_text()) {
        return not_supported();
    }
    // A deletion is announced as a replacement by empty text: start 4 and length 3 go out as 4, 3
    // and an empty string, so receivers need one path for both.
    emit range_replaced(page(s), s.payload.value(kStart, 0).toInt(), length, QString());
    mark_modified();
    return ok_result();
}

HandlerResult TextEditHandler::handle_replace(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    if (!can_edit_text()) {
        return not_supported();
    }
    // Here a missing length is 0, unlike in handle_delete(): the range then covers no characters
    // and the text goes in at `start`.
    emit range_replaced(page(s), s.payload.value(kStart, 0).toInt(), s.payload.value(kLength, 0).toInt(),
                        text(s, payload_keys::kText));
    mark_modified();
    return ok_result();
}

HandlerResult TextEditHandler::handle_font(const Signal& s) {
    const QString family = text(s, QStringLiteral("family"));
    if (family.isEmpty()) {
        return error_result(QStringLiteral("No font family"));
    }
    font_family_ = family;
    emit font_changed(family);
    return ok_result({{QStringLiteral("family"), family}});
}

HandlerResult TextEditHandler::handle_size(const Signal& s) {
    const double size = number(s, QStringLiteral("size"));
    // Written as a negated test so that NaN is refused too; `size <= 0` is false for NaN and would
    // let it through.
    if (!(size > 0)) {
        return error_result(QStringLiteral("Invalid size"));
    }
    size_ = size;
    emit size_changed(size);
    return ok_result({{QStringLiteral("size"), size}});
}

HandlerResult TextEditHandler::handle_style(bool& flag) {
    // The command's payload is not read: each command flips its flag, so two TEXT_BOLD commands in
    // a row restore it. The signal carries all four flags, whichever changed.
    flag = !flag;
    emit style_changed(bold_, italic_, underline_, strikeout_);
    return ok_result();
}

HandlerResult TextEditHandler::handle_color(const Signal& s, QColor& target) {
    const QString name = text(s, payload_keys::kColor);
    const QColor color = QColor::fromString(name);
    if (!color.isValid()) {
        return error_result(QStringLiteral("Invalid color"));
    }
    target = color;
    emit color_changed(foreground_, background_);
    return ok_result({{payload_keys::kColor, name}});
}

HandlerResult TextEditHandler::handle_insert_char(const Signal& s) {
    // Only handle_edit() sets editing_, together with page_ and char_index_, so past this test
    // both hold a stored position and not their initial -1.
    if (!editing_) {
        return error_result(QStringLiteral("Not editing"));
    }
    if (!can_edit_text()) {
        return not_supported();
    }
    // The code is cut to 16 bits, one UTF-16 unit: 65 stays 65, and 65601 (65536 + 65) also
    // becomes 65.
    emit char_inserted(page_, char_index_,
                       static_cast<ushort>(s.payload.value(QStringLiteral("code")).toUInt()));
    mark_modified();
    return ok_result();
}

}  // namespace pelmar
