/*
 * Answers the Edit menu's commands: on_signal picks a method by command id, and that method
 * replies through its HandlerResult and, on success, a signal. Copying text, an image or a
 * rendered page ends in clipboard_changed, with images going through one helper that owns the
 * clipboard check. Cut reuses copy and turns its success into a refusal. Select-all and page copy
 * first resolve the tab's document from the signal, while the find commands are only passed on as
 * signals.
 */
#include "handlers/edit_handler.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <climits>

#include "support/ui_state/state_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/payload_keys.h"
#include "handlers/tab_document.h"

namespace pelmar {

namespace {

const QString kNoDocument = QStringLiteral("No document open");

// Puts `image` on the system clipboard; false when the process has no GUI application (and so no clipboard).
bool put_on_clipboard(const QImage& image) {
    // The cast also gives null when no application object exists, so this covers a console process
    // and one not yet started; QGuiApplication::clipboard() needs a live GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    return true;
}

}  // namespace

EditHandler::EditHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString EditHandler::name() const {
    return QStringLiteral("EditHandler");
}

HandlerResult EditHandler::on_signal(const Signal& s) {
    switch (s.id) {
        case cmd::EDIT_UNDO:
        case cmd::EDIT_REDO:
            update_undo_redo_state();
            return HandlerResult{};
        case cmd::EDIT_COPY:
            return handle_copy(s);
        case cmd::EDIT_CUT:
            return handle_cut(s);
        case cmd::EDIT_SELECT_ALL:
            return handle_select_all(s);
        case cmd::EDIT_FIND_REPLACE:
            emit find_replace_requested();
            return ok_result();
        case cmd::EDIT_COPY_TEXT:
            return handle_copy_text(s);
        case cmd::EDIT_COPY_PAGE:
            return handle_copy_page(s);
        case cmd::EDIT_FIND_NEXT:
            emit find_next_requested();
            return ok_result();
        case cmd::EDIT_FIND_PREV:
            emit find_prev_requested();
            return ok_result();
        default:
            return ok_result();
    }
}

// Only checks and reports the text; the clipboard itself is not written here. "chars" counts
// UTF-16 units, so a letter followed by an emoji outside the basic plane reports 3, not 2.
HandlerResult EditHandler::handle_copy_text(const Signal& s) {
    const QString text = s.payload.value(payload_keys::kText).toString();
    if (text.isEmpty()) {
        return error_result(QStringLiteral("No text to copy"));
    }
    emit clipboard_changed();
    return ok_result({{QStringLiteral("chars"), qint64(text.size())}});
}

// Text wins: when the payload holds both text and an image, the image is ignored.
HandlerResult EditHandler::handle_copy(const Signal& s) {
    if (!s.payload.value(payload_keys::kText).toString().isEmpty()) {
        return handle_copy_text(s);
    }
    // A missing "image" entry, or one of another type, converts to a null QImage and is refused
    // below.
    const QImage image = s.payload.value(QStringLiteral("image")).value<QImage>();
    if (image.isNull()) {
        return error_result(QStringLiteral("Nothing to copy"));
    }
    if (!put_on_clipboard(image)) {
        return error_result(QStringLiteral("No clipboard"));
    }
    emit clipboard_changed();
    return ok_result({{payload_keys::kType, QStringLiteral("image")}});
}

// The copy runs first and keeps its effects, clipboard_changed included, even though the final
// answer is a failure. A failed copy is returned as it stands, with its own reason.
HandlerResult EditHandler::handle_cut(const Signal& s) {
    HandlerResult copied = handle_copy(s);
    if (!copied.ok) {
        return copied;
    }
    // The copy happened, but nothing is removed from any document or view: never answer as a cut.
    HandlerResult r = error_result(QStringLiteral("Not implemented"));
    r.data = copied.data;
    return r;
}

HandlerResult EditHandler::handle_select_all(const Signal& s) {
    if (!TabDocument::resolve(s, state_, bridge_).has_document()) {
        return error_result(kNoDocument);
    }
    // No text is counted here, so INT_MAX stands in place of a length; a receiver that adds to it
    // would overflow.
    emit selection_changed(INT_MAX);
    return ok_result();
}

HandlerResult EditHandler::handle_copy_page(const Signal& s) {
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (!doc.has_document()) {
        return error_result(kNoDocument);
    }
    // contains() tells an explicit page 0 from an absent entry, since toInt() gives 0 for both.
    const int page = s.payload.contains(payload_keys::kPage) ? s.payload.value(payload_keys::kPage).toInt()
                                                             : doc.current_page();
    const QImage image = doc.bridge()->render_page(page, 1.0f);
    // Returning before the clipboard is touched leaves its earlier contents in place.
    if (image.isNull()) {
        return error_result(QStringLiteral("Page render failed"));
    }
    if (!put_on_clipboard(image)) {
        return error_result(QStringLiteral("No clipboard"));
    }
    emit clipboard_changed();
    return ok_result({{payload_keys::kPage, page}});
}

void EditHandler::update_undo_redo_state() {
    if (!state_) {
        return;
    }
    ui_state::UIStatePatch patch;
    patch.can_undo = false;
    patch.can_redo = false;
    // The store is updated before the signals go out, so a directly connected slot that reads it
    // finds the new values.
    state_->update(patch);
    emit undo_available_changed(false);
    emit redo_available_changed(false);
}

}  // namespace pelmar
